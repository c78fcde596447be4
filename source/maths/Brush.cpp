#include "maths/Brush.h"

#include "lib/debug.h"
#include "maths/Bound.h"
#include "maths/Frustum.h"
#include "maths/Plane.h"

namespace
{
	struct SliceVertexInfo
	{
		float d;	// signed distance to the plane
		size_t res;	// index in the result, or no_vertex when cut off
	};

	// A vertex made where a cut edge crosses the plane. Each one ends with
	// two neighbours: the new vertices of the two faces that share its edge,
	// which chains them around the cap.
	struct NewVertexInfo
	{
		size_t edge1, edge2;	// the source vertices of the edge
		size_t res;
		size_t neighb1, neighb2;	// into newv
	};

	struct SliceInfo
	{
		std::vector<SliceVertexInfo> v;
		std::vector<NewVertexInfo> newv;
		size_t thisFaceNewVertex;	// into newv; the first new vertex of the face being walked
		const std::vector<CVector3D>* invertices;
		std::vector<CVector3D>* resvertices;
	};
}

struct CBrush::Helper
{
	static size_t SliceNewVertex(SliceInfo& si, size_t u, size_t w);
};

size_t CBrush::Helper::SliceNewVertex(SliceInfo& si, size_t u, size_t w)
{
	size_t i;
	for (i = 0; i < si.newv.size(); ++i)
	{
		if ((si.newv[i].edge1 == u && si.newv[i].edge2 == w) || (si.newv[i].edge1 == w && si.newv[i].edge2 == u))
			break;
	}

	if (i >= si.newv.size())
	{
		const float du = si.v[u].d;
		const float dw = si.v[w].d;
		const CVector3D& pu = (*si.invertices)[u];
		const CVector3D& pw = (*si.invertices)[w];

		NewVertexInfo nvi;
		nvi.edge1 = u;
		nvi.edge2 = w;
		nvi.res = si.resvertices->size();
		nvi.neighb1 = no_vertex;
		nvi.neighb2 = no_vertex;
		si.resvertices->push_back(pu * (-dw / (du - dw)) + pw * (du / (du - dw)));
		si.newv.push_back(nvi);
	}

	if (si.thisFaceNewVertex == no_vertex)
	{
		si.thisFaceNewVertex = i;
	}
	else
	{
		const size_t j = si.thisFaceNewVertex;
		if (si.newv[i].neighb1 == no_vertex)
			si.newv[i].neighb1 = j;
		else
			si.newv[i].neighb2 = j;
		if (si.newv[j].neighb1 == no_vertex)
			si.newv[j].neighb1 = i;
		else
			si.newv[j].neighb2 = i;
		si.thisFaceNewVertex = no_vertex;
	}

	return si.newv[i].res;
}

CBrush::CBrush()
{
}

CBrush::CBrush(const CBound& bounds)
{
	m_Vertices.resize(8);
	for (size_t i = 0; i < 8; ++i)
	{
		m_Vertices[i].X = bounds[(i & 1) ? 1 : 0].X;
		m_Vertices[i].Y = bounds[(i & 2) ? 1 : 0].Y;
		m_Vertices[i].Z = bounds[(i & 4) ? 1 : 0].Z;
	}
	m_Faces = {
		0, 1, 3, 2, 0,
		4, 5, 7, 6, 4,
		0, 2, 6, 4, 0,
		1, 3, 7, 5, 1,
		0, 1, 5, 4, 0,
		2, 3, 7, 6, 2
	};
}

void CBrush::Bounds(CBound& result) const
{
	result.SetEmpty();
	for (const CVector3D& v : m_Vertices)
		result += v;
}

void CBrush::Slice(const CPlane& plane, CBrush& result) const
{
	ENSURE(&result != this);

	SliceInfo si;
	si.invertices = &m_Vertices;
	si.resvertices = &result.m_Vertices;
	si.thisFaceNewVertex = no_vertex;

	result.m_Vertices.clear();
	result.m_Faces.clear();

	si.v.resize(m_Vertices.size());
	for (size_t i = 0; i < m_Vertices.size(); ++i)
	{
		si.v[i].d = plane.DistanceToPlane(m_Vertices[i]);
		if (si.v[i].d >= 0.0f)
		{
			si.v[i].res = result.m_Vertices.size();
			result.m_Vertices.push_back(m_Vertices[i]);
		}
		else
			si.v[i].res = no_vertex;
	}

	size_t firstInFace = no_vertex;
	size_t startInResultFaceArray = 0;
	for (size_t i = 0; i < m_Faces.size(); ++i)
	{
		if (firstInFace == no_vertex)
		{
			ENSURE(si.thisFaceNewVertex == no_vertex);
			firstInFace = m_Faces[i];
			startInResultFaceArray = result.m_Faces.size();
			continue;
		}

		const size_t prev = m_Faces[i - 1];
		const size_t cur = m_Faces[i];
		const bool prevKept = si.v[prev].res != no_vertex;
		const bool curKept = si.v[cur].res != no_vertex;

		if (prevKept && curKept)
			result.m_Faces.push_back(si.v[cur].res);
		else if (prevKept)
			result.m_Faces.push_back(Helper::SliceNewVertex(si, prev, cur));
		else if (curKept)
		{
			result.m_Faces.push_back(Helper::SliceNewVertex(si, prev, cur));
			result.m_Faces.push_back(si.v[cur].res);
		}

		if (cur == firstInFace)
		{
			if (result.m_Faces.size() > startInResultFaceArray)
				result.m_Faces.push_back(result.m_Faces[startInResultFaceArray]);
			firstInFace = no_vertex;
		}
	}

	ENSURE(firstInFace == no_vertex);

	if (si.newv.empty())
		return;

	// The cap: walk the chain of new vertices from the first one around to
	// it again. A broken chain (only possible for a non-convex brush) stops
	// the walk rather than reading outside newv; the partial cap is still
	// closed.
	result.m_Faces.push_back(si.newv[0].res);
	size_t idx = si.newv[0].neighb2;
	si.newv[0].neighb2 = no_vertex;
	size_t prev = 0;
	while (idx != 0)
	{
		ENSURE(idx < si.newv.size());
		if (idx >= si.newv.size())
			break;

		if (si.newv[idx].neighb1 == prev)
		{
			si.newv[idx].neighb1 = si.newv[idx].neighb2;
			si.newv[idx].neighb2 = no_vertex;
		}
		else
		{
			ENSURE(si.newv[idx].neighb2 == prev);
			if (si.newv[idx].neighb2 != prev)
				break;
			si.newv[idx].neighb2 = no_vertex;
		}

		result.m_Faces.push_back(si.newv[idx].res);

		prev = idx;
		idx = si.newv[idx].neighb1;
		si.newv[prev].neighb1 = no_vertex;
	}
	result.m_Faces.push_back(si.newv[0].res);
}

void CBrush::Intersect(const CFrustum& frustum, CBrush& result) const
{
	ENSURE(&result != this);

	if (!frustum.GetNumPlanes())
	{
		result = *this;
		return;
	}

	CBrush buf;
	const CBrush* prev = this;
	CBrush* next = (frustum.GetNumPlanes() & 1) ? &result : &buf;

	for (size_t i = 0; i < frustum.GetNumPlanes(); ++i)
	{
		prev->Slice(frustum[i], *next);
		prev = next;
		next = (next == &buf) ? &result : &buf;
	}

	ENSURE(prev == &result);
}
