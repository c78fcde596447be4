#ifndef INCLUDED_BRUSH
#define INCLUDED_BRUSH

// A convex polyhedron in single precision, used to clip a bounding box
// against a set of planes (a view frustum) so that culling and shadow code
// can take a conservative box of the visible part.
//
// Faces are one list of vertex indices: each face lists its vertices in
// order and closes by repeating its first index (a quad is a, b, c, d, a).
// Convexity is assumed, not checked.

#include <cstddef>
#include <vector>

#include "maths/Vector3D.h"

class CBound;
class CFrustum;
class CPlane;

class CBrush
{
public:
	// No vertices, no faces.
	CBrush();
	// The box as eight vertices (vertex i takes X from the maximum when bit 0
	// of i is set, Y by bit 1, Z by bit 2) and six quads: -Z, +Z, -X, +X, -Y,
	// +Y.
	explicit CBrush(const CBound& bounds);

	// The smallest box holding every vertex (empty without vertices).
	void Bounds(CBound& result) const;

	// The part on the non-negative side of the plane, the cut closed by a cap
	// face. result must not be this brush (the failed check "&result !=
	// this").
	void Slice(const CPlane& plane, CBrush& result) const;

	// The brush clipped by every plane of the frustum in order; a frustum
	// without planes gives a copy. result must not be this brush.
	void Intersect(const CFrustum& frustum, CBrush& result) const;

	// Debug drawing: each face as one GL_POLYGON (in BoundsRender.cpp).
	void Render() const;

	const std::vector<CVector3D>& GetVertices() const { return m_Vertices; }
	const std::vector<size_t>& GetFaces() const { return m_Faces; }

	// Marks an unset index.
	static const size_t no_vertex = 0xFFFFFFFF;

	struct Helper;

private:
	std::vector<CVector3D> m_Vertices;
	std::vector<size_t> m_Faces;
};

#endif
