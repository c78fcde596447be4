#ifndef INCLUDED_NOISE
#define INCLUDED_NOISE

// Periodic gradient noise over a lattice of random unit gradients, in two and
// three dimensions, with values in 0..1 and a period of 1 along every axis.
//
// All generators draw from one Mersenne Twister shared by this unit, seeded
// with its default seed once at start-up and never reseeded: the gradients of
// a generator depend on how many were drawn before it.

#include "lib/types.h"
#include "maths/Vector2D.h"
#include "maths/Vector3D.h"

#include <vector>

class Noise2D
{
public:
	/// A freq x freq lattice of gradients (cos a, sin a) of random angles a,
	/// drawn in row-major order. A freq below 1 is reported and taken as 1.
	Noise2D(int freq);
	NONCOPYABLE(Noise2D);

	/// The noise at (x, y), in 0..1; exactly 0.5 at lattice points. x * freq
	/// and y * freq must fit in an int.
	float operator()(float x, float y) const;

private:
	int freq;
	std::vector<CVector2D> grads;	// row-major: (x, y) at y * freq + x
};

class Noise3D
{
public:
	/// A freq x freq x vfreq lattice of random unit gradients, drawn with x
	/// outermost and z innermost. Sizes below 1 are reported and taken as 1.
	Noise3D(int freq, int vfreq);
	NONCOPYABLE(Noise3D);

	/// The noise at (x, y, z), in 0..1; x and y are scaled by freq, z by
	/// vfreq (each product must fit in an int).
	float operator()(float x, float y, float z) const;

private:
	int freq;
	int vfreq;
	std::vector<CVector3D> grads;	// (x, y, z) at (x * freq + y) * vfreq + z
};

#endif // INCLUDED_NOISE
