/*
 * Provides component-wise arithmetic on four floats, treating W like the other three: nothing here
 * divides by W or tells points from directions.
 */
#ifndef INCLUDED_VECTOR4D
#define INCLUDED_VECTOR4D

// A 4D vector of floats (homogeneous coordinates, colours for the renderer).

class CVector4D
{
public:
	// The index operators count from the address of X, so these must stay in this order with
	// nothing between them. The index is not checked.
	float X, Y, Z, W;

	CVector4D() : X(0.0f), Y(0.0f), Z(0.0f), W(0.0f) { }
	CVector4D(float x, float y, float z, float w) : X(x), Y(y), Z(z), W(w) { }

	// Compares exactly, without a tolerance: 0 equals -0, and a vector with a NaN component does
	// not even equal itself.
	bool operator==(const CVector4D& v) const { return X == v.X && Y == v.Y && Z == v.Z && W == v.W; }
	bool operator!=(const CVector4D& v) const { return !(*this == v); }

	/// Component i: 0 X, 1 Y, 2 Z, 3 W.
	float& operator[](int i) { return (&X)[i]; }
	const float& operator[](int i) const { return (&X)[i]; }

	CVector4D operator+(const CVector4D& v) const { return CVector4D(X + v.X, Y + v.Y, Z + v.Z, W + v.W); }
	CVector4D operator-(const CVector4D& v) const { return CVector4D(X - v.X, Y - v.Y, Z - v.Z, W - v.W); }
	CVector4D operator-() const { return CVector4D(-X, -Y, -Z, -W); }
	CVector4D operator*(float f) const { return CVector4D(X * f, Y * f, Z * f, W * f); }
	// There is no zero test: dividing by 0 gives infinities, or NaN for components that are 0.
	CVector4D operator/(float f) const { return CVector4D(X / f, Y / f, Z / f, W / f); }

	CVector4D& operator+=(const CVector4D& v) { X += v.X; Y += v.Y; Z += v.Z; W += v.W; return *this; }
	CVector4D& operator-=(const CVector4D& v) { X -= v.X; Y -= v.Y; Z -= v.Z; W -= v.W; return *this; }
	CVector4D& operator*=(float f) { X *= f; Y *= f; Z *= f; W *= f; return *this; }
	CVector4D& operator/=(float f) { X /= f; Y /= f; Z /= f; W /= f; return *this; }
};

#endif // INCLUDED_VECTOR4D
