/*
 * Evaluates gradient noise by finding the lattice cell around a point, taking the dot product of
 * each corner's gradient with the offset from that corner, and blending the results along one axis
 * after another. The constructors fill the gradient tables once from the generator shared here,
 * and the call operators only read them, so the order of construction decides the gradients while
 * the order of sampling has no effect. Both dimensions share the helpers for wrapping, fading and
 * size checks.
 */
#include "maths/Noise.h"

#include "lib/debug.h"

#include <boost/random/mersenne_twister.hpp>

#include <cmath>

namespace
{
	// Default-seeded (5489); see the header on why it is never reseeded.
	boost::random::mt19937 rng;

	const float TWO_PI = 6.28318530717958647692f;
	const float INV_2_32 = 1.0f / 4294967296.0f;

	// The polynomial 6t^5 - 15t^4 + 10t^3 goes from 0 to 1 with zero first and second derivatives
	// at both ends, so neighbouring cells join smoothly. At t = 0.5 it gives 0.125 * (0.5 * (3 -
	// 15) + 10) = 0.5.
	inline float Fade(float t)
	{
		return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
	}

	inline float Lerp(float a, float b, float t)
	{
		return a + (b - a) * t;
	}

	// Floor of v and its non-negative remainder modulo n.
	inline void Lattice(float v, int n, int& cell, int& index, float& frac)
	{
		cell = (int)std::floor(v);
		frac = v - (float)cell;
		// The remainder takes the sign of cell: cell -1 with n = 4 gives -1, which the correction
		// turns into 3, so the pattern repeats unbroken across zero.
		index = cell % n;
		if (index < 0)
			index += n;
	}

	// A lattice size below 1 would leave nothing to wrap into (and divide by
	// zero): it is reported and taken as 1.
	inline int CheckedSize(int size)
	{
		ENSURE(size >= 1);
		return size < 1 ? 1 : size;
	}
}

// The table size is computed from the checked member, not the parameter, so freq must stay
// declared before grads.
Noise2D::Noise2D(int f)
	: freq(CheckedSize(f)), grads((size_t)freq * freq)
{
	for (int j = 0; j < freq; ++j)
	{
		for (int i = 0; i < freq; ++i)
		{
			const float a = (float)(u32)rng() * INV_2_32 * TWO_PI;
			grads[(size_t)j * freq + i] = CVector2D(std::cos(a), std::sin(a));
		}
	}
}

float Noise2D::operator()(float x, float y) const
{
	int ix, iy, i0, j0;
	float tx, ty;
	Lattice(x * freq, freq, ix, i0, tx);
	Lattice(y * freq, freq, iy, j0, ty);
	const int i1 = (i0 + 1) % freq;
	const int j1 = (j0 + 1) % freq;

	const CVector2D& g00 = grads[(size_t)j0 * freq + i0];
	const CVector2D& g10 = grads[(size_t)j0 * freq + i1];
	const CVector2D& g01 = grads[(size_t)j1 * freq + i0];
	const CVector2D& g11 = grads[(size_t)j1 * freq + i1];

	const float n00 = g00.X * tx + g00.Y * ty;
	const float n10 = g10.X * (tx - 1.0f) + g10.Y * ty;
	const float n01 = g01.X * tx + g01.Y * (ty - 1.0f);
	const float n11 = g11.X * (tx - 1.0f) + g11.Y * (ty - 1.0f);

	const float fx = Fade(tx);
	const float fy = Fade(ty);
	const float n0 = Lerp(n00, n10, fx);
	const float n1 = Lerp(n01, n11, fx);
	const float n = Lerp(n0, n1, fy);
	return (float)(n * 0.5 + 0.5);
}

Noise3D::Noise3D(int f, int vf)
	: freq(CheckedSize(f)), vfreq(CheckedSize(vf)), grads((size_t)freq * freq * vfreq)
{
	for (int i = 0; i < freq; ++i)
	{
		for (int j = 0; j < freq; ++j)
		{
			for (int k = 0; k < vfreq; ++k)
			{
				// Points outside the unit ball are redrawn so that directions do not crowd towards
				// the cube's corners, and short ones so that Normalize does not divide by a length
				// near zero. Each retry uses three more draws, which shifts all later gradients.
				CVector3D v;
				do
				{
					// Drawn in the order Z, Y, X.
					v.Z = (float)(u32)rng() * INV_2_32 * 2.0f - 1.0f;
					v.Y = (float)(u32)rng() * INV_2_32 * 2.0f - 1.0f;
					v.X = (float)(u32)rng() * INV_2_32 * 2.0f - 1.0f;
				}
				while (v.LengthSquared() > 1.0f || v.LengthSquared() < 0.1f);
				v.Normalize();
				grads[((size_t)i * freq + j) * vfreq + k] = v;
			}
		}
	}
}

float Noise3D::operator()(float x, float y, float z) const
{
	int ix, iy, iz, i0, j0, k0;
	float tx, ty, tz;
	Lattice(x * freq, freq, ix, i0, tx);
	Lattice(y * freq, freq, iy, j0, ty);
	Lattice(z * vfreq, vfreq, iz, k0, tz);
	const int i1 = (i0 + 1) % freq;
	const int j1 = (j0 + 1) % freq;
	const int k1 = (k0 + 1) % vfreq;

	auto corner = [&](int i, int j, int k, float dx, float dy, float dz)
	{
		return grads[((size_t)i * freq + j) * vfreq + k].Dot(CVector3D(dx, dy, dz));
	};

	const float n000 = corner(i0, j0, k0, tx, ty, tz);
	const float n100 = corner(i1, j0, k0, tx - 1.0f, ty, tz);
	const float n010 = corner(i0, j1, k0, tx, ty - 1.0f, tz);
	const float n110 = corner(i1, j1, k0, tx - 1.0f, ty - 1.0f, tz);
	const float n001 = corner(i0, j0, k1, tx, ty, tz - 1.0f);
	const float n101 = corner(i1, j0, k1, tx - 1.0f, ty, tz - 1.0f);
	const float n011 = corner(i0, j1, k1, tx, ty - 1.0f, tz - 1.0f);
	const float n111 = corner(i1, j1, k1, tx - 1.0f, ty - 1.0f, tz - 1.0f);

	const float fx = Fade(tx);
	const float fy = Fade(ty);
	const float fz = Fade(tz);

	const float n00 = Lerp(n000, n100, fx);
	const float n10 = Lerp(n010, n110, fx);
	const float n01 = Lerp(n001, n101, fx);
	const float n11 = Lerp(n011, n111, fx);
	const float n0 = Lerp(n00, n10, fy);
	const float n1 = Lerp(n01, n11, fy);
	const float n = Lerp(n0, n1, fz);
	return (float)(n * 0.5 + 0.5);
}
