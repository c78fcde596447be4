/*
 * Builds overlay lines that follow the ground. Circles, rotated rectangles and caller-supplied
 * pairs are first reduced to flat x, z points, and one shared step then looks up the height under
 * each point and replaces the overlay's coordinates with x, y, z triples. The two smoothing
 * functions work only on flat points, in place and without the simulation context, so they have to
 * run before the points are laid on the ground.
 */
#include "simulation2/helpers/Render.h"

#include <algorithm>
#include <cmath>

#include "kt/Profile.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "graphics/Overlay.h"
#include "simulation2/system/CmpPtr.h"

namespace
{
	// Lays (px, pz) pairs onto the ground, or leaves the line empty without a
	// terrain. waterX, waterZ: where the water level is read, once per line.
	template<typename Points>
	void LayOnGround(const CSimContext& context, const Points& points, size_t count, float waterX, float waterZ,
		SOverlayLine& overlay, bool floating, float heightOffset)
	{
		// Cleared before the terrain check, so that a failed lookup leaves no old line behind.
		overlay.m_Coords.clear();

		CmpPtr<ICmpTerrain> cmpTerrain(context, SYSTEM_ENTITY);
		if (!cmpTerrain)
			return;

		// Stays 0 when not floating or without a water manager, so ground below 0 is then drawn at
		// 0 plus heightOffset.
		float water = 0.f;
		if (floating)
		{
			CmpPtr<ICmpWaterManager> cmpWaterManager(context, SYSTEM_ENTITY);
			if (cmpWaterManager)
				water = cmpWaterManager->GetExactWaterLevel(waterX, waterZ);
		}

		overlay.m_Coords.reserve(count * 3);
		for (size_t i = 0; i < count; ++i)
		{
			const float px = points.X(i);
			const float pz = points.Z(i);
			const float ground = cmpTerrain->GetExactGroundLevel(px, pz);
			const float py = std::max(water, ground) + heightOffset;
			overlay.m_Coords.push_back(px);
			overlay.m_Coords.push_back(py);
			overlay.m_Coords.push_back(pz);
		}
	}

	// These two adapters give LayOnGround one way to read either layout. They hold references, so
	// the vector must outlive the call.
	struct Vector2DPoints
	{
		const std::vector<CVector2D>& v;
		float X(size_t i) const { return v[i].X; }
		float Z(size_t i) const { return v[i].Y; }
	};

	struct PairPoints
	{
		const std::vector<float>& xz;
		float X(size_t i) const { return xz[2 * i]; }
		float Z(size_t i) const { return xz[2 * i + 1]; }
	};

	// Appends the points after the start, which the caller must already have added. A length of 10
	// gives 2 pieces, so the midpoint and the end; below 8 only the end is added, and the division
	// by pieces is never reached with 0.
	void SplitLine(std::vector<CVector2D>& coords, float x1, float z1, float x2, float z2)
	{
		const int length = (int)std::sqrt((x1 - x2) * (x1 - x2) + (z1 - z2) * (z1 - z2));
		const int pieces = length / 4;
		for (int i = 1; i < pieces; ++i)
			coords.emplace_back(x1 - (x1 - x2) / pieces * i, z1 - (z1 - z2) / pieces * i);
		coords.emplace_back(x2, z2);
	}

	// Evaluates the cubic a*t^3 + b*t^2 + c*t + d and moves the result sideways by offset. The
	// normal is the tangent turned a quarter: direction (1, 0) shifts towards (0, 1), and a
	// negative offset shifts the other way.
	CVector2D EvaluateSpline(float t, const CVector2D& a, const CVector2D& b, const CVector2D& c,
		const CVector2D& d, float offset)
	{
		const CVector2D p = d + c * t + b * (t * t) + a * (t * t * t);
		const CVector2D dp = c + b * (2 * t) + a * (3 * t * t);
		const CVector2D m = dp.Normalized();
		return p + CVector2D(-m.Y, m.X) * offset;
	}
}

void SimRender::ConstructCircleOnGround(const CSimContext& context, float x, float z, float radius,
	SOverlayLine& overlay, bool floating, float heightOffset)
{
	// Truncated towards zero as an unsigned count; a negative or NaN radius
	// gives the minimum.
	const float segments = radius * 4.f;
	// A radius of 5 gives 20 segments; the count stops at 12 for radii up to 3 and at 48 from 12
	// upwards.
	const unsigned int numPoints = segments >= 48.f ? 48u : (segments > 12.f ? (unsigned int)segments : 12u);

	std::vector<CVector2D> points;
	points.reserve(numPoints + 1);
	// The extra step at i == numPoints comes back to the starting angle and closes the circle.
	for (unsigned int i = 0; i <= numPoints; ++i)
	{
		const float a = (float)(i + i) * 3.1415927f / (float)numPoints;
		points.emplace_back(x + radius * std::sin(a), z + radius * std::cos(a));
	}
	LayOnGround(context, Vector2DPoints{ points }, points.size(), x, z, overlay, floating, heightOffset);
}

void SimRender::ConstructSquareOnGround(const CSimContext& context, float x, float z, float w, float h, float a,
	SOverlayLine& overlay, bool floating, float heightOffset)
{
	const float c = std::cos(a);
	const float s = std::sin(a);
	// Rotates an offset from the centre by a: at a quarter turn (0, h / 2) lands at (h / 2, 0).
	auto corner = [&](float dx, float dz) { return CVector2D(x + dx * c + dz * s, z - dx * s + dz * c); };

	const CVector2D p0 = corner(-w / 2, h / 2);
	const CVector2D p1 = corner(-w / 2, -h / 2);
	const CVector2D p2 = corner(w / 2, -h / 2);
	const CVector2D p3 = corner(w / 2, h / 2);

	std::vector<CVector2D> points;
	// Only the first corner is added by hand; each side appends its own end, and the last one
	// closes the outline at p0.
	points.push_back(p0);
	SplitLine(points, p0.X, p0.Y, p1.X, p1.Y);
	SplitLine(points, p1.X, p1.Y, p2.X, p2.Y);
	SplitLine(points, p2.X, p2.Y, p3.X, p3.Y);
	SplitLine(points, p3.X, p3.Y, p0.X, p0.Y);
	LayOnGround(context, Vector2DPoints{ points }, points.size(), x, z, overlay, floating, heightOffset);
}

void SimRender::ConstructLineOnGround(const CSimContext& context, const std::vector<float>& xz,
	SOverlayLine& overlay, bool floating, float heightOffset)
{
	PROFILE("ConstructLineOnGround");

	// Needed here too, because the early return below skips LayOnGround. An odd trailing value in
	// xz is ignored.
	overlay.m_Coords.clear();
	if (xz.size() < 2)
		return;
	LayOnGround(context, PairPoints{ xz }, xz.size() / 2, xz[0], xz[1], overlay, floating, heightOffset);
}

void SimRender::SmoothPointsAverage(std::vector<CVector2D>& points, bool closed)
{
	PROFILE("SmoothPointsAverage");

	const size_t n = points.size();
	if (n < 2)
		return;

	const float third = 0.33333334f;
	// A separate output keeps each average on the original neighbours rather than on ones already
	// smoothed.
	std::vector<CVector2D> out(n);
	if (closed)
	{
		out[0] = (points[n - 1] + points[0] + points[1]) * third;
		out[n - 1] = (points[n - 2] + points[n - 1] + points[0]) * third;
	}
	else
	{
		// An open line keeps its ends in place: x values 0, 3, 0 become 0, 1, 0.
		out[0] = points[0];
		out[n - 1] = points[n - 1];
	}
	for (size_t i = 1; i + 1 < n; ++i)
		out[i] = (points[i - 1] + points[i] + points[i + 1]) * third;
	points.swap(out);
}

void SimRender::InterpolatePointsRNS(std::vector<CVector2D>& points, bool closed, float offset)
{
	PROFILE("InterpolatePointsRNS");

	const size_t n = points.size();
	if (n == 0)
		return;
	// The empty case has returned already, so n - 1 cannot wrap. A single open point has no
	// segments and leaves the list empty.
	const size_t segments = closed ? n : n - 1;

	std::vector<CVector2D> out;
	out.reserve(4 * segments);
	for (size_t i = 0; i < segments; ++i)
	{
		const CVector2D& p0 = points[i];
		const CVector2D& p1 = points[(i + 1) % n];
		const CVector2D& p2 = points[(i + 2) % n];
		// Adding n first keeps the unsigned index from wrapping at i = 0.
		const CVector2D& pPrev = points[(i + n - 1) % n];

		const CVector2D d = p1 - p0;
		const float len = std::sqrt(d.X * d.X + d.Y * d.Y);
		const CVector2D a = (p0 - pPrev).Normalized();
		const CVector2D b = (p1 - p0).Normalized();
		const CVector2D c = (p2 - p1).Normalized();
		// The tangent at a point halves the angle between its two segments. Neighbouring pieces
		// thus share a direction where they meet, and scaling by len fits the curve to the
		// segment's size.
		const CVector2D t0 = (a + b).Normalized() * len;
		const CVector2D t1 = (b + c).Normalized() * len;

		// Hermite coefficients: the curve is at p0 with slope t0 for t = 0, and at p1 with slope
		// t1 for t = 1.
		const CVector2D A = p0 * 2 - p1 * 2 + t0 + t1;
		const CVector2D B = p1 * 3 - p0 * 3 - t0 * 2 - t1;
		const CVector2D C = t0;
		const CVector2D D = p0;

		// t = 1 is left out because the next segment's t = 0 would repeat it; 5 closed points
		// become 20.
		out.push_back(EvaluateSpline(0.00f, A, B, C, D, offset));
		out.push_back(EvaluateSpline(0.25f, A, B, C, D, offset));
		out.push_back(EvaluateSpline(0.50f, A, B, C, D, offset));
		out.push_back(EvaluateSpline(0.75f, A, B, C, D, offset));
	}
	points.swap(out);
}
