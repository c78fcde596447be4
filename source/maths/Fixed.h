#ifndef INCLUDED_FIXED
#define INCLUDED_FIXED

// Deterministic fixed-point numbers.
//
// Everything the simulation computes must come out bit-identical on every
// machine of a networked game and in every replay, so simulation quantities
// never touch floating point. A CFixed is a 16.16 number held in one signed
// 32-bit raw value (65536 is 1.0). Every rounding step below is part of the
// contract: changing one of them changes simulation states and the state hash.
//
// No operation checks for overflow. Sums, differences and the 32-bit results
// of the 64-bit products wrap modulo 2^32 (two's complement); they are computed
// so that wrapping is well defined, never by signed overflow.

#include "lib/types.h"

#include <cmath>
#include <string>

namespace FixedDetail
{
	// Two's-complement wrap of a 64-bit value to its low 32 bits.
	inline i32 Wrap32(i64 v)
	{
		return (i32)(u32)(u64)v;
	}

	// Arithmetic right shift of a 64-bit value (floor division by 2^n).
	inline i64 Asr64(i64 v, int n)
	{
		return v >> n;	// GCC/Clang: arithmetic on signed operands
	}

	// Converts a scaled, already rounded floating-point value to a raw value:
	// truncates toward zero and saturates outside the 32-bit range, so no input
	// reaches the undefined float-to-int conversion.
	template<typename F>
	inline i32 SaturateToI32(F s)
	{
		if (s >= (F)2147483648.0)
			return (i32)0x7FFFFFFF;
		if (s <= (F)-2147483648.0)
			return (i32)(-0x7FFFFFFF - 1);
		return (i32)s;
	}

	// f * scale rounded half away from zero, all in F's own precision, then
	// saturated as above; NaN and infinities give 0.
	template<typename F>
	inline i32 RoundToI32(F f, F scale)
	{
		if (!std::isfinite(f))
			return 0;
		F s = f * scale;
		if (s >= (F)0)
			s = s + (F)0.5;
		else
			s = s - (F)0.5;
		return SaturateToI32(s);
	}
}

/**
 * A fixed-point number with fract_bits fraction bits in a raw integer of type
 * T. The engine uses exactly one instance, CFixed (16.16 in a 32-bit int);
 * the 64-bit intermediates below are sized for that instance.
 */
template<typename T, T max_t, int total_bits, int int_bits, int fract_bits_, int fract_pow2>
class CFixedT
{
	static_assert(int_bits + fract_bits_ + 1 == total_bits, "sign + integer + fraction bits must fill the raw type");
	static_assert((1 << fract_bits_) == fract_pow2, "fract_pow2 must be 2^fract_bits");
	static_assert(total_bits <= 32, "the arithmetic relies on 64-bit intermediates");

public:
	enum { fract_bits = fract_bits_ };

	/// Zero (raw 0).
	CFixedT() : value(0) { }

	/// The number with this raw value (raw / 2^fract_bits).
	static CFixedT FromInternalValue(T raw)
	{
		CFixedT f;
		f.value = raw;
		return f;
	}

	/// The raw value.
	T GetInternalValue() const { return value; }
	/// Replaces the raw value.
	void SetInternalValue(T raw) { value = raw; }

	/// n shifted into the integer bits; wraps outside the integer range.
	static CFixedT FromInt(int n)
	{
		return FromInternalValue((T)((u32)n << fract_bits));
	}

	/// f * 2^fract_bits in single precision, rounded half away from zero (the
	/// +-0.5 also in single precision), truncated. NaN and infinities give 0;
	/// finite values beyond the raw range saturate to the smallest or largest
	/// raw value.
	static CFixedT FromFloat(float f)
	{
		return FromInternalValue((T)FixedDetail::RoundToI32(f, (float)fract_pow2));
	}

	/// As FromFloat, in double precision.
	static CFixedT FromDouble(double d)
	{
		return FromInternalValue((T)FixedDetail::RoundToI32(d, (double)fract_pow2));
	}

	/// Decimal text: an optional single '+' or '-', integer digits, then '.'
	/// and at most five decimals (later digits are ignored, not rounded). The
	/// fraction rounds toward zero in magnitude; integer parts outside the range
	/// wrap; anything after the number is ignored. Text that is not a number
	/// gives its leading numeric prefix, or 0. Never fails.
	static CFixedT FromString(const std::string& s);
	/// The same for wide text (only ASCII characters can be part of a number).
	static CFixedT FromString(const std::wstring& s);

	/// The shortest decimal text that FromString reads back to this exact raw
	/// value: "-" for negatives, the integer part, and "." with up to five
	/// digits only when there is a fraction.
	std::string ToString() const;

	/// Pi (raw 205887, pi * 65536 truncated).
	static CFixedT Pi();

	/// (float)raw times the single-precision constant 2^-fract_bits.
	float ToFloat() const
	{
		return (float)value * (1.0f / (float)fract_pow2);
	}

	/// raw / 2^fract_bits, exact.
	double ToDouble() const
	{
		return (double)value * (1.0 / (double)fract_pow2);
	}

	/// Rounded toward minus infinity.
	int ToIntFloor() const
	{
		return (int)FixedDetail::Asr64((i64)value, fract_bits);
	}

	/// Rounded toward plus infinity.
	int ToIntCeiling() const
	{
		return (int)FixedDetail::Asr64((i64)value + (fract_pow2 - 1), fract_bits);
	}

	/// Rounded toward zero.
	int ToIntTowardZero() const
	{
		if (value > 0)
			return (int)FixedDetail::Asr64((i64)value, fract_bits);
		return (int)FixedDetail::Asr64((i64)value + (fract_pow2 - 1), fract_bits);
	}

	/// Rounded to nearest; halves go toward plus infinity.
	int ToIntNearest() const
	{
		return (int)FixedDetail::Asr64((i64)value + (fract_pow2 >> 1), fract_bits);
	}

	/// Whether the value is exactly zero.
	bool IsZero() const { return value == 0; }

	bool operator==(CFixedT n) const { return value == n.value; }
	bool operator!=(CFixedT n) const { return value != n.value; }
	bool operator<(CFixedT n) const { return value < n.value; }
	bool operator<=(CFixedT n) const { return value <= n.value; }
	bool operator>(CFixedT n) const { return value > n.value; }
	bool operator>=(CFixedT n) const { return value >= n.value; }

	/// Wrapping sum.
	CFixedT operator+(CFixedT n) const
	{
		return FromInternalValue((T)((u32)value + (u32)n.value));
	}

	/// Wrapping difference.
	CFixedT operator-(CFixedT n) const
	{
		return FromInternalValue((T)((u32)value - (u32)n.value));
	}

	/// Wrapping negation (the smallest value stays itself).
	CFixedT operator-() const
	{
		return FromInternalValue((T)(0u - (u32)value));
	}

	CFixedT& operator+=(CFixedT n) { *this = *this + n; return *this; }
	CFixedT& operator-=(CFixedT n) { *this = *this - n; return *this; }

	/// The 64-bit product of the raw values shifted right arithmetically by
	/// fract_bits (the floor of a*b / 2^fract_bits), low 32 bits.
	CFixedT Mul(CFixedT n) const
	{
		return FromInternalValue((T)FixedDetail::Wrap32(FixedDetail::Asr64((i64)value * (i64)n.value, fract_bits)));
	}

	/// Same as Mul.
	CFixedT operator*(CFixedT n) const { return Mul(n); }

	/// Raw value times an integer, wrapping.
	CFixedT operator*(int n) const
	{
		return FromInternalValue((T)FixedDetail::Wrap32((i64)value * (i64)n));
	}

	/// Raw value divided by an integer, truncated toward zero. n must not be 0.
	/// (The smallest value divided by -1 wraps to itself.)
	CFixedT operator/(int n) const
	{
		return FromInternalValue((T)FixedDetail::Wrap32((i64)value / (i64)n));
	}

	/// (a * 2^fract_bits) / b in 64-bit signed division, truncated, low 32
	/// bits. n must not be zero.
	CFixedT operator/(CFixedT n) const
	{
		return FromInternalValue((T)FixedDetail::Wrap32(((i64)value * (i64)fract_pow2) / (i64)n.value));
	}

	// A floating-point factor or divisor would silently truncate to an int.
	CFixedT operator*(float) const = delete;
	CFixedT operator*(double) const = delete;
	CFixedT operator/(float) const = delete;
	CFixedT operator/(double) const = delete;

	/// Absolute value, wrapping (the smallest value stays itself).
	CFixedT Abs() const
	{
		return value < 0 ? -*this : *this;
	}

private:
	T value;
};

/// The engine's one fixed-point type: 16.16 in a signed 32-bit int.
typedef CFixedT<int, 2147483647, 32, 15, 16, 65536> CFixed;

template<> CFixed CFixed::FromString(const std::string& s);
template<> CFixed CFixed::FromString(const std::wstring& s);
template<> std::string CFixed::ToString() const;
template<> CFixed CFixed::Pi();

/**
 * Deterministic sine and cosine of the angle a in radians: the angle is
 * reduced to quarter turns (scaled by 41721, about 2/pi), folded into one
 * quadrant and evaluated by a fixed odd polynomial. Largest error about
 * 0.00045; angle 0 gives exactly (0, 1.0). Writes both outputs, reads neither.
 */
void sincos_approx(CFixed a, CFixed& sin_out, CFixed& cos_out);

/**
 * Deterministic angle in radians of the vector (x, y), in -pi..pi; 0 for
 * (0, 0). A first-order approximation, exact at multiples of pi/4, with
 * errors up to about 0.07 in between. Arguments must keep |x| + |y| below
 * 32768.0 for a meaningful result (their 32-bit sums wrap).
 */
CFixed atan2_approx(CFixed y, CFixed x);

#endif // INCLUDED_FIXED
