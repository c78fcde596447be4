/*
 * Keeps an axis-aligned box as a minimum and a maximum corner and grows, transforms and ray-tests
 * it. A default box starts inverted, so points or boxes can be merged in straight away without a
 * special first case.
 */
#include "maths/Bound.h"

#include <algorithm>
#include <cfloat>

#include "lib/debug.h"
#include "maths/Brush.h"
#include "maths/Matrix3D.h"

CBound::CBound()
{
	SetEmpty();
}

CBound::CBound(const CVector3D& min, const CVector3D& max)
{
	m_Data[0] = min;
	m_Data[1] = max;
}

void CBound::SetEmpty()
{
	// Minimum above maximum: the first point merged wins both comparisons on each axis and becomes
	// both corners.
	m_Data[0] = CVector3D(FLT_MAX, FLT_MAX, FLT_MAX);
	m_Data[1] = CVector3D(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

bool CBound::IsEmpty() const
{
	return m_Data[0] == CVector3D(FLT_MAX, FLT_MAX, FLT_MAX) && m_Data[1] == CVector3D(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

CBound& CBound::operator+=(const CVector3D& pt)
{
	for (int i = 0; i < 3; ++i)
	{
		m_Data[0][i] = std::min(m_Data[0][i], pt[i]);
		m_Data[1][i] = std::max(m_Data[1][i], pt[i]);
	}
	return *this;
}

CBound& CBound::operator+=(const CBound& b)
{
	for (int i = 0; i < 3; ++i)
	{
		m_Data[0][i] = std::min(m_Data[0][i], b.m_Data[0][i]);
		m_Data[1][i] = std::max(m_Data[1][i], b.m_Data[1][i]);
	}
	return *this;
}

void CBound::Expand(float amount)
{
	m_Data[0] -= CVector3D(amount, amount, amount);
	m_Data[1] += CVector3D(amount, amount, amount);
}

CVector3D CBound::GetCentre() const
{
	return (m_Data[0] + m_Data[1]) * 0.5f;
}

void CBound::Transform(const CMatrix3D& m, CBound& result) const
{
	// The result is written while the source corners are still being read, so they must be
	// different boxes.
	ENSURE(this!=&result);
	for (int i = 0; i < 3; ++i)
	{
		result.m_Data[0][i] = result.m_Data[1][i] = m(i, 3);
		for (int j = 0; j < 3; ++j)
		{
			// A negative coefficient swaps the ends: -2 over the extent 1 to 3 gives -2 and -6, so
			// -6 goes to the minimum.
			const float a = m(i, j) * m_Data[0][j];
			const float b = m(i, j) * m_Data[1][j];
			result.m_Data[0][i] += std::min(a, b);
			result.m_Data[1][i] += std::max(a, b);
		}
	}
}

// Narrows the ray's parameter interval axis by axis. An origin inside gives a negative tmin: x
// from 0 to 10, origin 4, direction 1 yields -4 and 6. On a miss, tmin and tmax stay untouched.
bool CBound::RayIntersect(const CVector3D& origin, const CVector3D& dir, float& tmin, float& tmax) const
{
	float entry, exit;

	if (dir.X == 0)
	{
		// A ray parallel to these faces never crosses them, and dividing by zero is avoided.
		if (origin.X < m_Data[0].X || origin.X > m_Data[1].X)
			return false;
		entry = -FLT_MAX;
		exit = FLT_MAX;
	}
	else
	{
		const float t1 = (m_Data[0].X - origin.X) / dir.X;
		const float t2 = (m_Data[1].X - origin.X) / dir.X;
		if (dir.X < 0)
		{
			entry = t2;
			exit = t1;
		}
		else
		{
			entry = t1;
			exit = t2;
		}
		if (exit < 0)
			return false;
	}

	for (int axis = 1; axis < 3; ++axis)
	{
		if (dir[axis] == 0)
		{
			if (origin[axis] < m_Data[0][axis] || origin[axis] > m_Data[1][axis])
				return false;
			continue;
		}
		const float t1 = (m_Data[0][axis] - origin[axis]) / dir[axis];
		const float t2 = (m_Data[1][axis] - origin[axis]) / dir[axis];
		if (dir[axis] < 0)
		{
			entry = std::max(entry, t2);
			exit = std::min(exit, t1);
		}
		else
		{
			entry = std::max(entry, t1);
			exit = std::min(exit, t2);
		}
		if (entry > exit || exit < 0)
			return false;
	}

	tmin = entry;
	tmax = exit;
	return true;
}

void CBound::IntersectFrustumConservative(const CFrustum& frustum)
{
	// The clipped shape need not be a box, so its bounds may reach outside the frustum.
	CBrush brush(*this);
	CBrush clipped;
	brush.Intersect(frustum, clipped);
	clipped.Bounds(*this);
}
