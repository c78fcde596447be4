#ifndef INCLUDED_VECTOR2D
#define INCLUDED_VECTOR2D

// A 2D vector of floats, for rendering and interface code (never simulation
// state). Results may differ in the last bits between machines.

#include <cmath>

class CVector2D
{
public:
	float X, Y;

	CVector2D() : X(0.0f), Y(0.0f) { }
	CVector2D(float x, float y) : X(x), Y(y) { }

	bool operator==(const CVector2D& v) const { return X == v.X && Y == v.Y; }
	bool operator!=(const CVector2D& v) const { return !(*this == v); }

	CVector2D operator+(const CVector2D& v) const { return CVector2D(X + v.X, Y + v.Y); }
	CVector2D operator-(const CVector2D& v) const { return CVector2D(X - v.X, Y - v.Y); }
	CVector2D operator-() const { return CVector2D(-X, -Y); }
	CVector2D operator*(float f) const { return CVector2D(X * f, Y * f); }
	CVector2D operator/(float f) const { return CVector2D(X / f, Y / f); }

	CVector2D& operator+=(const CVector2D& v) { X += v.X; Y += v.Y; return *this; }
	CVector2D& operator-=(const CVector2D& v) { X -= v.X; Y -= v.Y; return *this; }
	CVector2D& operator*=(float f) { X *= f; Y *= f; return *this; }
	CVector2D& operator/=(float f) { X /= f; Y /= f; return *this; }

	/// (X / len, Y / len) with len = sqrt(X*X + Y*Y). No zero test: the zero
	/// vector gives NaN components.
	CVector2D Normalized() const
	{
		const float len = std::sqrt(X * X + Y * Y);
		return CVector2D(X / len, Y / len);
	}
};

#endif // INCLUDED_VECTOR2D
