/*
 * Turns patch samples into water quads and works out what the reflection and refraction pictures
 * need to show. BuildWaterStrips produces vertices, indices and bounds for a patch; such bounds go
 * to ComputeWaterScissor, whose rectangle in turn limits the camera frustums and selects texture
 * pixels. The camera builders copy the view camera and leave the original alone. The only state
 * kept here is the water level source pointer; everything else works on its arguments.
 */
#include "renderer/WaterSurface.h"

#include <algorithm>
#include <cmath>

#include "graphics/Camera.h"
#include "maths/Matrix3D.h"
#include "maths/Plane.h"
#include "maths/Vector4D.h"
#include "renderer/WaterManager.h"

namespace
{
	u8 ToByte(float value)
	{
		// Clamped first, because converting a float outside the range of u8 is undefined. The
		// fraction is cut off, not rounded.
		return (u8)std::clamp(value, 0.f, 255.f);
	}

	const u16 NO_VERTEX = 0xFFFF;

	IWaterLevelSource* g_WaterLevelSource = nullptr;
}

void SetWaterLevelSource(IWaterLevelSource* source)
{
	g_WaterLevelSource = source;
}

IWaterLevelSource* GetWaterLevelSource()
{
	return g_WaterLevelSource;
}

void ComputeWaterDepthData(float depth, const WaterManager& water, u8 out[4])
{
	// The floor keeps the fraction positive on both sides of the surface. Depth 2.25 gives 2, 0,
	// 63; depth -1.5 has the floor -2 and gives 0, 2, 127, read back as -2 + 0.5.
	const float whole = std::floor(depth);
	out[0] = ToByte(whole);
	out[1] = ToByte(-whole);
	out[2] = ToByte(255.f * (depth - whole));
	out[3] = ToByte(255.f * water.ComputeAlpha(depth));
}

void BuildWaterStrips(const SWaterPatchSamples& samples, const WaterManager& water, SWaterStrips& strips)
{
	strips.m_Vertices.clear();
	strips.m_Indices.clear();
	strips.m_Bounds.SetEmpty();

	// Maps each patch vertex to its place in m_Vertices, so that quads and rows that meet share
	// it.
	u16 map[WATER_PATCH_VERTICES][WATER_PATCH_VERTICES];
	std::fill(&map[0][0], &map[0][0] + WATER_PATCH_VERTICES * WATER_PATCH_VERTICES, NO_VERTEX);

	auto vertexAt = [&](int x, int z) {
		u16& index = map[z][x];
		// The reference into the map lets the new index be stored there for the next caller.
		if (index != NO_VERTEX)
			return index;
		const SWaterPatchSample& sample = samples.m_Samples[z][x];
		SWaterVertex vertex;
		vertex.m_Position = CVector3D(sample.m_Position.X, sample.m_Water, sample.m_Position.Z);
		ComputeWaterDepthData(sample.m_Water - sample.m_Ground, water, vertex.m_DepthData);
		strips.m_Bounds += vertex.m_Position;
		index = (u16)strips.m_Vertices.size();
		strips.m_Vertices.push_back(vertex);
		return index;
	};

	for (int z = 0; z < PATCH_SIZE; ++z)
	{
		// A column of this row counts as dry only when both its upper and lower vertex are at or
		// above the water.
		auto dry = [&](int x) {
			const SWaterPatchSample& a = samples.m_Samples[z][x];
			const SWaterPatchSample& b = samples.m_Samples[z + 1][x];
			return a.m_Ground >= a.m_Water && b.m_Ground >= b.m_Water;
		};

		int x = 0;
		while (x <= PATCH_SIZE)
		{
			if (dry(x))
			{
				++x;
				continue;
			}

			// Steps back to take in the dry column before the run, unless the run begins at the
			// patch edge. previousWet starts true so that this column does not end the strip at
			// once.
			const int start = std::max(x - 1, 0);
			bool previousWet = true;
			int c = start;
			for (; c <= PATCH_SIZE; ++c)
			{
				const bool isDry = dry(c);
				// With columns 2 and 3 wet and the others dry, the strip covers 1 to 4 and stops
				// at 5. A single dry column between wet ones does not split it.
				if (isDry && !previousWet)
					break;
				previousWet = !isDry;

				vertexAt(c, z);
				vertexAt(c, z + 1);
				if (c > start)
				{
					// The vertices of column c - 1 were added on the previous pass, so their map
					// entries are valid.
					strips.m_Indices.push_back(map[z + 1][c - 1]);
					strips.m_Indices.push_back(map[z][c - 1]);
					strips.m_Indices.push_back(map[z][c]);
					strips.m_Indices.push_back(map[z + 1][c]);
				}
			}
			// Column c is known to be dry, so the search resumes after it. If c + 1 is wet, the
			// step back takes c in again.
			x = c + 1;
		}
	}
}

CBound ComputeWaterScissor(const std::vector<CBound>& waterBounds, const CMatrix3D& viewproj)
{
	CBound total;
	total.SetEmpty();

	for (const CBound& bounds : waterBounds)
	{
		if (bounds.IsEmpty())
			continue;

		// The rectangle at the highest water level stands for the whole bounds.
		const float y = bounds[1].Y;
		const CVector4D corners[4] = {
			CVector4D(bounds[0].X, y, bounds[0].Z, 1.f), CVector4D(bounds[1].X, y, bounds[0].Z, 1.f),
			CVector4D(bounds[0].X, y, bounds[1].Z, 1.f), CVector4D(bounds[1].X, y, bounds[1].Z, 1.f)
		};
		CVector4D clip[4];
		for (int i = 0; i < 4; ++i)
			viewproj.Transform(corners[i], clip[i]);

		CBound screen;
		screen.SetEmpty();
		auto project = [&screen](const CVector4D& p) { screen += CVector3D(p.X / p.W, p.Y / p.W, 0.f); };
		for (int i = 0; i < 4; ++i)
		{
			if (clip[i].Z >= -clip[i].W)
				project(clip[i]);
			else
			{
				// Behind the near plane: where the edges to the corners in
				// front cross it.
				for (int j = 0; j < 4; ++j)
				{
					if (j == i || clip[j].Z <= -clip[j].W)
						continue;
					const float di = clip[i].Z + clip[i].W, dj = clip[j].Z + clip[j].W;
					// The sum Z + W is zero on the near plane. With di = -1 and dj = 3, t = -1 /
					// -4 = 0.25, a quarter of the way to corner j.
					const float t = di / (di - dj);
					project(clip[i] + (clip[j] - clip[i]) * t);
				}
			}
		}

		// Bounds wholly off one side of the screen must not stretch the total.
		if (screen.IsEmpty() || screen[0].X >= 1.f || screen[1].X <= -1.f || screen[0].Y >= 1.f || screen[1].Y <= -1.f)
			continue;
		total += screen;
	}

	// If nothing was added, the inverted X and Y limits stay inverted through this clamping.
	total[0].X = std::max(total[0].X, -1.f);
	total[0].Y = std::max(total[0].Y, -1.f);
	total[1].X = std::min(total[1].X, 1.f);
	total[1].Y = std::min(total[1].Y, 1.f);
	total[0].Z = -1.f;
	total[1].Z = 1.f;
	return total;
}

SScreenRect ComputeWaterTextureRect(const CBound& scissor, size_t size)
{
	const float n = (float)size;
	SScreenRect rect;
	// Maps -1..1 to 0..size. For size 512, X from -0.5 to 0.3 gives 128 to 332.8, widened to 333.
	rect.x1 = (int)std::floor((0.5f * scissor[0].X + 0.5f) * n);
	rect.y1 = (int)std::floor((0.5f * scissor[0].Y + 0.5f) * n);
	rect.x2 = (int)std::ceil((0.5f * scissor[1].X + 0.5f) * n);
	rect.y2 = (int)std::ceil((0.5f * scissor[1].Y + 0.5f) * n);
	return rect;
}

SScreenRect UniteScreenRects(const SScreenRect& a, const SScreenRect& b)
{
	return SScreenRect{ std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2) };
}

void ComputeObliqueProjection(float P[16], const CMatrix3D& orientation, const CVector4D& clipPlane)
{
	CVector4D c;
	// Planes transform by the inverse transpose of a point's matrix. The orientation maps camera
	// to world, so its transpose brings the world plane into camera space.
	orientation.GetTranspose().Transform(clipPlane, c);

	auto sgn = [](float v) { return v > 0.f ? 1.f : (v < 0.f ? -1.f : 0.f); };
	// The camera-space point that P projects to the far corner (sgn X, sgn Y, 1, 1) on the plane's
	// inner side.
	const CVector4D q((sgn(c.X) - P[8] / P[11]) / P[0], (sgn(c.Y) - P[9] / P[11]) / P[5], 1.f / P[11],
		(1.f - P[10] / P[11]) / P[14]);
	// Scales the plane so that the new far plane still passes through q: for P[11] = 1, the depth
	// there is 2 - 1 = 1.
	const float s = 2.f * P[11] / (q.X * c.X + q.Y * c.Y + q.Z * c.Z + q.W * c.W);

	// Only the depth row changes, so screen positions stay the same. GL's near plane is the depth
	// row plus the W row, hence P[11] is subtracted to leave the clip plane itself.
	P[2] = c.X * s;
	P[6] = c.Y * s;
	P[10] = c.Z * s - P[11];
	P[14] = c.W * s;
}

namespace
{
	// The game view's default near and far planes and field of view, so
	// that a zoomed view camera does not change the water pictures.
	const float WATER_NEAR = 16.f;
	const float WATER_FAR = 4096.f;
	// 20 * 1.05 = 21 degrees, in radians about 0.3665.
	const float WATER_FOV = 20.f * 1.05f * 0.017453292519943f;

	void SetWaterProjection(CCamera& camera, size_t size, int windowWidth, int windowHeight)
	{
		camera.SetViewPort(SViewPort{ 0, 0, size, size });
		camera.SetProjection(WATER_NEAR, WATER_FAR, WATER_FOV);
		CMatrix3D squeeze;
		// The viewport is square, so X is scaled in clip space to fit the window's shape: 0.75 for
		// 1024 x 768. The lower limit of 1 avoids dividing by a zero width.
		squeeze.SetScaling((float)windowHeight / (float)std::max(windowWidth, 1), 1.f, 1.f);
		camera.m_ProjMat = squeeze * camera.m_ProjMat;
	}

	CPlane MakePlane(const CVector3D& normal, float distance)
	{
		CPlane plane;
		plane.m_Norm = normal;
		plane.m_Dist = distance;
		return plane;
	}
}

CCamera BuildReflectionCamera(const CCamera& view, float waterHeight, const CBound& scissor, size_t size,
	int windowWidth, int windowHeight)
{
	CCamera camera = view;
	// Flipping Y and then moving up by twice the water height maps y to 2 * waterHeight - y. With
	// water at 5, a camera at 30 goes to -20, as far below the surface as it was above.
	camera.m_Orientation.Scale(1.f, -1.f, 1.f);
	camera.m_Orientation.Translate(0.f, 2.f * waterHeight, 0.f);
	// The frustum is set up while the camera still has the view's projection; the fixed water
	// projection replaces it afterwards.
	camera.UpdateFrustum(scissor);
	// The plane y - waterHeight >= 0 keeps what stands above the water.
	camera.ClipFrustum(MakePlane(CVector3D(0.f, 1.f, 0.f), -waterHeight));
	SetWaterProjection(camera, size, windowWidth, windowHeight);
	return camera;
}

CCamera BuildRefractionCamera(const CCamera& view, float waterHeight, const CBound& scissor, size_t size,
	int windowWidth, int windowHeight)
{
	CCamera camera = view;
	camera.UpdateFrustum(scissor);
	// The opposite plane, waterHeight - y >= 0, keeps what lies under the surface.
	camera.ClipFrustum(MakePlane(CVector3D(0.f, -1.f, 0.f), waterHeight));
	SetWaterProjection(camera, size, windowWidth, windowHeight);
	return camera;
}
