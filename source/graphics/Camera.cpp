/*
 * Computes the camera's matrices, its frustum and the conversions between pixels and world points.
 * The setters write orientation, viewport and projection; UpdateFrustum then derives the clip
 * planes from them, and has to be called again after a change. Picking runs the other way: a pixel
 * becomes a point on the far rectangle, then a world ray, which is intersected with a plane, the
 * terrain or the water. Pixel sizes come from one render size shared by all cameras, but the
 * aspect ratio comes from each camera's own viewport.
 */
#include "graphics/Camera.h"

#include <cmath>

#include <GL/gl.h>

#include "graphics/HFTracer.h"
#include "graphics/Terrain.h"
#include "maths/Vector4D.h"

namespace
{

// Borrowed, not owned; PixelWidth and PixelHeight test it for null on each call.
const IRenderSize* g_RenderSize = nullptr;

float Clamp(float v, float lo, float hi)
{
	return v < lo ? lo : (hi < v ? hi : v);
}

}	// namespace

void SetCameraRenderSize(const IRenderSize* size)
{
	g_RenderSize = size;
}

CCamera::CCamera() : m_NearPlane(0.f), m_FarPlane(0.f), m_FOV(0.f)
{
	m_Orientation.SetIdentity();
	m_ProjMat.SetIdentity();
	m_ViewPort.m_X = 0;
	m_ViewPort.m_Y = 0;
	m_ViewPort.m_Width = 800;
	m_ViewPort.m_Height = 600;
}

CCamera::~CCamera() = default;

float CCamera::PixelWidth() const
{
	return g_RenderSize ? (float)g_RenderSize->GetWidth() : (float)m_ViewPort.m_Width;
}

float CCamera::PixelHeight() const
{
	return g_RenderSize ? (float)g_RenderSize->GetHeight() : (float)m_ViewPort.m_Height;
}

// The casts come before the division: 800 by 600 gives 1.333, where integer division would give 1.
// The height must not be 0.
float CCamera::AspectRatio() const
{
	return (float)m_ViewPort.m_Width / (float)m_ViewPort.m_Height;
}

// The projection keeps the old aspect ratio, so call SetProjection after this.
void CCamera::SetViewPort(const SViewPort& viewport)
{
	m_ViewPort = viewport;
}

// The viewport must already be set, and nearp and farp must differ. Element 11 copies camera depth
// into w. With near 1 and far 3, elements 10 and 14 are 2 and -3: depth 1 gives (2 - 3) / 1 = -1
// and depth 3 gives (6 - 3) / 3 = 1.
void CCamera::SetProjection(float nearp, float farp, float fov)
{
	m_NearPlane = nearp;
	m_FarPlane = farp;
	m_FOV = fov;

	const float f = 1.f / std::tan(m_FOV / 2);
	m_ProjMat.SetZero();
	m_ProjMat[0] = f / AspectRatio();
	m_ProjMat[5] = f;
	m_ProjMat[10] = (m_FarPlane + m_NearPlane) / (m_FarPlane - m_NearPlane);
	m_ProjMat[11] = 1.f;
	m_ProjMat[14] = 2 * m_FarPlane * m_NearPlane / (m_NearPlane - m_FarPlane);
}

// Enlarges the picture by the tile count and shifts the wanted tile into the -1..1 range. For 2
// tiles and tileX 0 the offset is 1, so x' = 2x + 1 and the left half, -1..0, fills the tile.
// tileY counts from the bottom. Depth elements stay as SetProjection left them.
void CCamera::SetProjectionTile(int tiles, int tileX, int tileY)
{
	const float f = 1.f / std::tan(m_FOV / 2);
	m_ProjMat[0] = f * tiles / AspectRatio();
	m_ProjMat[5] = f * tiles;
	m_ProjMat[8] = (float)(tiles - 1 - 2 * tileX);
	m_ProjMat[9] = (float)(tiles - 1 - 2 * tileY);
}

void CCamera::LookAlong(CVector3D position, CVector3D direction, CVector3D up)
{
	direction.Normalize();
	up.Normalize();
	// For direction +Z and up +Y this gives +X. Its length is 1 only when the two are
	// perpendicular.
	const CVector3D s = -direction.Cross(up);

	const CVector3D columns[4] = { s, up, direction, position };
	for (int c = 0; c < 4; ++c)
	{
		m_Orientation(0, c) = columns[c].X;
		m_Orientation(1, c) = columns[c].Y;
		m_Orientation(2, c) = columns[c].Z;
		m_Orientation(3, c) = c == 3 ? 1.f : 0.f;
	}
}

void CCamera::LookAt(const CVector3D& position, const CVector3D& target, const CVector3D& up)
{
	LookAlong(position, target - position, up);
}

CMatrix3D CCamera::GetViewProjection() const
{
	// Nothing is cached, so direct writes to the public matrices take effect at once. The inverse
	// turns camera-to-world into world-to-camera.
	return m_ProjMat * m_Orientation.GetInverse();
}

void CCamera::UpdateFrustum(const CBound& scissor)
{
	const CMatrix3D m = GetViewProjection();
	const float minX = scissor[0].X, minY = scissor[0].Y, minZ = scissor[0].Z;
	const float maxX = scissor[1].X, maxY = scissor[1].Y, maxZ = scissor[1].Z;

	// Each plane is a clip-space inequality on (x, y, z, w) = M p, written as
	// a combination of M's rows: normal from columns 0-2, distance from 3.
	struct Row { float a, b, c, d; };
	const auto row = [&m](int r) { return Row{ m(r, 0), m(r, 1), m(r, 2), m(r, 3) }; };
	const Row r1 = row(0), r2 = row(1), r3 = row(2), r4 = row(3);
	// The weights make the plane's value non-negative for points inside. With maxX = 1, plane 0 is
	// r4 - r1, which evaluates to w - x.
	const auto combine = [](const Row& p, float sp, const Row& q, float sq) {
		CPlane plane;
		plane.m_Norm = CVector3D(sp * p.a + sq * q.a, sp * p.b + sq * q.b, sp * p.c + sq * q.c);
		plane.m_Dist = sp * p.d + sq * q.d;
		return plane;
	};

	m_ViewFrustum.SetNumPlanes(6);
	m_ViewFrustum[0] = combine(r4, maxX, r1, -1.f);	// x <= maxX w
	m_ViewFrustum[1] = combine(r1, 1.f, r4, -minX);	// x >= minX w
	m_ViewFrustum[2] = combine(r2, 1.f, r4, -minY);	// y >= minY w
	m_ViewFrustum[3] = combine(r4, maxY, r2, -1.f);	// y <= maxY w
	m_ViewFrustum[4] = combine(r4, maxZ, r3, -1.f);	// z <= maxZ w
	m_ViewFrustum[5] = combine(r3, 1.f, r4, -minZ);	// z >= minZ w
}

void CCamera::ClipFrustum(const CPlane& clipPlane)
{
	m_ViewFrustum.AddPlane(clipPlane);
}

void CCamera::GetCameraPlanePoints(float distance, CVector3D pts[4]) const
{
	// The projection scales x by the aspect ratio times the tangent of half
	// the field of view; the corners must follow it exactly, or rays through
	// pixels near the sides of a wide view miss what those pixels show.
	const double y = (double)distance * std::tan((double)m_FOV * 0.5);
	// At distance 10 with a 90 degree field of view y is 10, and an 800 by 600 viewport makes x
	// about 13.33.
	const double x = y * (double)AspectRatio();
	pts[0] = CVector3D((float)-x, (float)-y, distance);
	pts[1] = CVector3D((float)x, (float)-y, distance);
	pts[2] = CVector3D((float)x, (float)y, distance);
	pts[3] = CVector3D((float)-x, (float)y, distance);
}

void CCamera::BuildCameraRay(int px, int py, CVector3D& origin, CVector3D& dir) const
{
	CVector3D corners[4];
	// Needs a far plane set by SetProjection; at distance 0 all corners fall on the camera
	// position and leave no direction.
	GetCameraPlanePoints(m_FarPlane, corners);
	for (CVector3D& corner : corners)
		corner = m_Orientation.Transform(corner);

	// Fractions across the far rectangle from its bottom-left corner. In an 800 pixel wide picture
	// px 400 gives u = 0.5; py 0 gives v = 1, the top edge.
	const float u = (float)px / PixelWidth();
	const float v = 1.f - (float)py / PixelHeight();
	const CVector3D target = corners[0] + (corners[1] - corners[0]) * u + (corners[3] - corners[0]) * v;

	origin = m_Orientation.GetTranslation();
	dir = target - origin;
	dir.Normalize();
}

void CCamera::GetScreenCoordinates(const CVector3D& world, float& x, float& y) const
{
	CVector4D v;
	GetViewProjection().Transform(CVector4D(world.X, world.Y, world.Z, 1.f), v);
	// W is the point's depth along the camera's forward axis, so it must not be 0. The result
	// -1..1 is then scaled to pixels, with y turned over: (0, 0) lands at (400, 300) in an 800 by
	// 600 picture.
	x = v.X / v.W;
	y = v.Y / v.W;
	x = (x + 1.f) * 0.5f * PixelWidth();
	y = (1.f - y) * 0.5f * PixelHeight();
}

CVector3D CCamera::GetWorldCoordinates(int px, int py, float height) const
{
	CVector3D origin, dir;
	BuildCameraRay(px, py, origin, dir);

	CPlane plane;
	plane.Set(CVector3D(0.f, 1.f, 0.f), CVector3D(0.f, height, 0.f));
	CVector3D hit;
	if (!plane.FindRayIntersection(origin, dir, &hit))
		return CVector3D(0.f, height, 0.f);
	return hit;
}

CVector3D CCamera::GetWorldCoordinates(int px, int py, bool aboveWater, CTerrain& terrain, float waterHeight) const
{
	CVector3D origin, dir;
	BuildCameraRay(px, py, origin, dir);
	return FindGround(origin, dir, aboveWater, px, py, terrain, waterHeight);
}

CVector3D CCamera::GetFocus(CTerrain& terrain, float waterHeight) const
{
	// The two zeros stand in for a pixel, which FindGround reads only when aboveWater is false.
	return FindGround(m_Orientation.GetTranslation(), m_Orientation.GetIn(), true, 0, 0, terrain, waterHeight);
}

CVector3D CCamera::FindGround(const CVector3D& origin, const CVector3D& dir, bool aboveWater, int px, int py,
	CTerrain& terrain, float waterHeight) const
{
	CHFTracer tracer(&terrain);
	int x, z;
	CVector3D terrainPoint;
	const bool terrainHit = tracer.RayIntersect(origin, dir, x, z, terrainPoint);

	if (!aboveWater)
		return terrainHit ? terrainPoint : GetWorldCoordinates(px, py, 50.0f);

	CPlane plane;
	plane.Set(CVector3D(0.f, 1.f, 0.f), CVector3D(0.f, waterHeight, 0.f));
	CVector3D waterPoint;
	const bool waterHit = plane.FindRayIntersection(origin, dir, &waterPoint);
	if (waterHit)
	{
		// The water plane is endless; a point off the map would send the
		// camera focus away from the world.
		const float extent = (float)((terrain.GetVerticesPerSide() - 1) * TERRAIN_TILE_SIZE);
		// One less than the vertex count is the number of tiles: 129 vertices bound 128 tiles.
		// Clamping happens before the distance comparison below, so that comparison measures the
		// point that would be returned.
		waterPoint.X = Clamp(waterPoint.X, 0.f, extent);
		waterPoint.Z = Clamp(waterPoint.Z, 0.f, extent);
	}

	if (terrainHit && waterHit)
	{
		// Squared lengths order the same way as lengths and save two square roots.
		if ((waterPoint - origin).LengthSquared() > (terrainPoint - origin).LengthSquared())
			return terrainPoint;
		return waterPoint;
	}
	if (terrainHit)
		return terrainPoint;
	if (waterHit)
		return waterPoint;
	return CVector3D(0.f, 0.f, 0.f);
}

void CCamera::Render(int intermediates) const
{
	CVector3D nearPts[4], farPts[4];
	GetCameraPlanePoints(m_NearPlane, nearPts);
	GetCameraPlanePoints(m_FarPlane, farPts);
	for (int i = 0; i < 4; ++i)
	{
		nearPts[i] = m_Orientation.Transform(nearPts[i]);
		farPts[i] = m_Orientation.Transform(farPts[i]);
	}

	glBegin(GL_POLYGON);
	// Passing the address of X relies on X, Y and Z being adjacent floats.
	for (const CVector3D& p : nearPts)
		glVertex3fv(&p.X);
	glEnd();

	glBegin(GL_POLYGON);
	for (const CVector3D& p : farPts)
		glVertex3fv(&p.X);
	glEnd();

	glBegin(GL_QUAD_STRIP);
	// The fifth pass repeats corner 0 to close the strip, giving four side faces.
	for (int i = 0; i <= 4; ++i)
	{
		glVertex3fv(&nearPts[i % 4].X);
		glVertex3fv(&farPts[i % 4].X);
	}
	glEnd();

	for (int i = 0; i < intermediates; ++i)
	{
		// Three intermediates give 0.25, 0.5 and 0.75, so none coincides with the near or far
		// rectangle.
		const float t = (i + 1) / (float)(intermediates + 1);
		glBegin(GL_POLYGON);
		for (int j = 0; j < 4; ++j)
		{
			const CVector3D p = nearPts[j] + (farPts[j] - nearPts[j]) * t;
			glVertex3fv(&p.X);
		}
		glEnd();
	}
}
