#include "simulation2/helpers/Geometry.h"

namespace
{
	// s1*u*hx + s2*v*hy, each product rounded by itself and a minus sign
	// negating the rounded product.
	CFixedVector2D Corner(const CFixedVector2D& u, const CFixedVector2D& v, CFixed hx, CFixed hy, bool negU, bool negV)
	{
		CFixed ux = hx.Mul(u.X), uy = hx.Mul(u.Y);
		CFixed vx = hy.Mul(v.X), vy = hy.Mul(v.Y);
		if (negU)
		{
			ux = -ux;
			uy = -uy;
		}
		if (negV)
		{
			vx = -vx;
			vy = -vy;
		}
		return CFixedVector2D(ux + vx, uy + vy);
	}

	// Bits 16 to 47 of the 64-bit sum p*q + r*s of raw values, as a signed
	// 32-bit value: the side of a line on which a point lies. The sum is taken
	// modulo 2^64.
	i32 CrossSign(CFixed p, CFixed q, CFixed r, CFixed s)
	{
		const u64 a = (u64)((i64)p.GetInternalValue() * q.GetInternalValue());
		const u64 b = (u64)((i64)r.GetInternalValue() * s.GetInternalValue());
		return FixedDetail::Wrap32(FixedDetail::Asr64((i64)(a + b), 16));
	}

	bool InSquare(CFixed du, CFixed dv, CFixed hx, CFixed hy)
	{
		return -hx <= du && du <= hx && -hy <= dv && dv <= hy;
	}

	// Whether the line through a and b touches one of the four corners (taken
	// in the order C0..C3) or has corners on both of its sides.
	bool LineCrossesCorners(const CFixedVector2D& a, const CFixedVector2D& b, const CFixedVector2D corners[4])
	{
		const CFixed abX = a.X - b.X;
		const CFixed abY = b.Y - a.Y;
		bool positive = false, negative = false;
		for (int k = 0; k < 4; ++k)
		{
			const i32 s = CrossSign(corners[k].Y - a.Y, abX, corners[k].X - a.X, abY);
			if (s == 0)
				return true;	// the line touches a corner
			if (s > 0)
				positive = true;
			else
				negative = true;
		}
		return positive && negative;
	}

	// False if all four corners of the square (u, v, halfSize) centred at the
	// origin lie strictly on the outer side of the line through p along axis.
	bool SquareSAT(const CFixedVector2D& p, const CFixedVector2D& axis, const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize)
	{
		const CFixed hx = halfSize.X, hy = halfSize.Y;
		const CFixedVector2D corners[4] = {
			Corner(u, v, hx, hy, false, false),
			Corner(u, v, hx, hy, false, true),
			Corner(u, v, hx, hy, true, true),
			Corner(u, v, hx, hy, true, false)
		};
		for (int k = 0; k < 4; ++k)
			if (CrossSign(corners[k].X - p.X, axis.Y, corners[k].Y - p.Y, -axis.X) <= 0)
				return true;
		return false;
	}
}

namespace Geometry
{

bool PointIsInSquare(const CFixedVector2D& point, const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize)
{
	return InSquare(point.Dot(u), point.Dot(v), halfSize.X, halfSize.Y);
}

CFixedVector2D GetHalfBoundingBox(const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize)
{
	return CFixedVector2D(
		u.X.Mul(halfSize.X).Abs() + v.X.Mul(halfSize.Y).Abs(),
		u.Y.Mul(halfSize.X).Abs() + v.Y.Mul(halfSize.Y).Abs());
}

CFixed DistanceToSquare(const CFixedVector2D& point, const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize)
{
	const CFixed du = point.Dot(u), dv = point.Dot(v);
	const CFixed hx = halfSize.X, hy = halfSize.Y;

	if (-hx < du && du < hx)
	{
		const CFixed toV = (dv.Abs() - hy).Abs();
		if (-hy < dv && dv < hy)
		{
			const CFixed toU = (du.Abs() - hx).Abs();
			return toV < toU ? toV : toU;
		}
		return toV;
	}
	if (-hy < dv && dv < hy)
		return (du.Abs() - hx).Abs();

	const CFixedVector2D corner = Corner(u, v, hx, hy, du < CFixed(), dv < CFixed());
	return (corner - point).Length();
}

CFixedVector2D NearestPointOnSquare(const CFixedVector2D& point, const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize)
{
	const CFixed du = point.Dot(u), dv = point.Dot(v);
	const CFixed hx = halfSize.X, hy = halfSize.Y;
	const bool negU = du < CFixed();
	const bool negV = dv < CFixed();

	// Snap onto the side facing along +-v (keeping the u coordinate) or
	// along +-u (keeping the v coordinate).
	auto snapToVSide = [&]()
	{
		CFixed sx = hy.Mul(v.X), sy = hy.Mul(v.Y);
		if (negV)
		{
			sx = -sx;
			sy = -sy;
		}
		return CFixedVector2D(du.Mul(u.X) + sx, du.Mul(u.Y) + sy);
	};
	auto snapToUSide = [&]()
	{
		CFixed sx = hx.Mul(u.X), sy = hx.Mul(u.Y);
		if (negU)
		{
			sx = -sx;
			sy = -sy;
		}
		return CFixedVector2D(dv.Mul(v.X) + sx, dv.Mul(v.Y) + sy);
	};

	const bool outsideV = (dv <= -hy || dv >= hy);
	if (-hx < du && du < hx)
	{
		if (outsideV || (dv.Abs() - hy).Abs() <= (du.Abs() - hx).Abs())
			return snapToVSide();
		return snapToUSide();
	}
	if (outsideV)
		return Corner(u, v, hx, hy, negU, negV);
	return snapToUSide();
}

bool TestRaySquare(const CFixedVector2D& a, const CFixedVector2D& b, const CFixedVector2D& u, const CFixedVector2D& v, const CFixedVector2D& halfSize)
{
	const CFixed hx = halfSize.X, hy = halfSize.Y;
	const CFixed au = a.Dot(u), av = a.Dot(v);
	if (InSquare(au, av, hx, hy))
		return false;

	const CFixed bu = b.Dot(u), bv = b.Dot(v);
	if (InSquare(bu, bv, hx, hy))
		return true;

	if ((au < -hx && bu < -hx) || (au > hx && bu > hx) || (av < -hy && bv < -hy) || (av > hy && bv > hy))
		return false;

	const CFixedVector2D corners[4] = {
		Corner(u, v, hx, hy, false, false),
		Corner(u, v, hx, hy, false, true),
		Corner(u, v, hx, hy, true, true),
		Corner(u, v, hx, hy, true, false)
	};
	return LineCrossesCorners(a, b, corners);
}

bool TestRayAASquare(const CFixedVector2D& a, const CFixedVector2D& b, const CFixedVector2D& halfSize)
{
	const CFixed hx = halfSize.X, hy = halfSize.Y;
	if (InSquare(a.X, a.Y, hx, hy))
		return false;
	if (InSquare(b.X, b.Y, hx, hy))
		return true;

	if ((a.X < -hx && b.X < -hx) || (a.X > hx && b.X > hx) || (a.Y < -hy && b.Y < -hy) || (a.Y > hy && b.Y > hy))
		return false;

	const CFixedVector2D corners[4] = {
		CFixedVector2D(hx, hy),
		CFixedVector2D(hx, -hy),
		CFixedVector2D(-hx, -hy),
		CFixedVector2D(-hx, hy)
	};
	return LineCrossesCorners(a, b, corners);
}

bool TestSquareSquare(
	const CFixedVector2D& ca, const CFixedVector2D& ua, const CFixedVector2D& va, const CFixedVector2D& halfSizeA,
	const CFixedVector2D& cb, const CFixedVector2D& ub, const CFixedVector2D& vb, const CFixedVector2D& halfSizeB)
{
	// Separating axes: the edges of each square through two opposite corners,
	// tested against every corner of the other square, in a fixed order.
	const CFixedVector2D A = ca + Corner(ua, va, halfSizeA.X, halfSizeA.Y, false, false) - cb;
	if (!SquareSAT(A, -ua, ub, vb, halfSizeB) || !SquareSAT(A, va, ub, vb, halfSizeB))
		return false;

	const CFixedVector2D B = ca + Corner(ua, va, halfSizeA.X, halfSizeA.Y, true, true) - cb;
	if (!SquareSAT(B, ua, ub, vb, halfSizeB) || !SquareSAT(B, -va, ub, vb, halfSizeB))
		return false;

	const CFixedVector2D J = cb + Corner(ub, vb, halfSizeB.X, halfSizeB.Y, false, false) - ca;
	if (!SquareSAT(J, -ub, ua, va, halfSizeA) || !SquareSAT(J, vb, ua, va, halfSizeA))
		return false;

	const CFixedVector2D K = cb + Corner(ub, vb, halfSizeB.X, halfSizeB.Y, true, true) - ca;
	return SquareSAT(K, ub, ua, va, halfSizeA) && SquareSAT(K, -vb, ua, va, halfSizeA);
}

} // namespace Geometry
