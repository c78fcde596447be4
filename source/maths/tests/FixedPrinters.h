/*
 * Supplies the PrintTo overloads that googletest finds by argument-dependent lookup, so a failed
 * comparison shows the raw integers that the expected values are written in; include it ahead of
 * any comparison of these types.
 */
#ifndef INCLUDED_MATHS_TESTS_FIXEDPRINTERS
#define INCLUDED_MATHS_TESTS_FIXEDPRINTERS

// Readable failure messages for fixed-point values: the raw value and its
// decimal text.

#include "maths/FixedVector2D.h"
#include "maths/FixedVector3D.h"

#include <ostream>

inline void PrintTo(const CFixed& f, std::ostream* os)
{
	*os << "raw " << f.GetInternalValue() << " (" << f.ToString() << ")";
}

inline void PrintTo(const CFixedVector2D& v, std::ostream* os)
{
	*os << "(" << v.X.GetInternalValue() << ", " << v.Y.GetInternalValue() << ") raw";
}

inline void PrintTo(const CFixedVector3D& v, std::ostream* os)
{
	*os << "(" << v.X.GetInternalValue() << ", " << v.Y.GetInternalValue() << ", " << v.Z.GetInternalValue() << ") raw";
}

#endif
