/*
 * Evaluates a smooth path through a list of nodes, one cubic Hermite piece per pair of neighbours.
 * Nodes are added first, BuildSpline then derives their velocities, and GetPosition reads both. A
 * node's Distance belongs to the segment that starts at it: RNSpline stores its length there,
 * TNSpline its duration, and the same evaluation serves both. NodeCount is kept by hand and has to
 * match the size of Nodes.
 */
#include "maths/NUSpline.h"

#include "lib/debug.h"

// Rows belong to P0, P1, V0 and V1, columns to s^3, s^2, s and 1; row 0 reads 2s^3 - 3s^2 + 1. The
// columns of the geometry matrix must keep that order.
const CMatrix3D HermiteSpline(
	2.0f, -3.0f, 0.0f, 1.0f,
	-2.0f, 3.0f, 0.0f, 0.0f,
	1.0f, -2.0f, 1.0f, 0.0f,
	1.0f, -1.0f, 0.0f, 0.0f);

namespace
{
	// The cubic Hermite curve P0 (2s^3 - 3s^2 + 1) + P1 (-2s^3 + 3s^2)
	// + V0 (s^3 - 2s^2 + s) + V1 (s^3 - s^2), through the geometry matrix.
	CVector3D GetPositionOnCubic(const CVector3D& p0, const CVector3D& v0, const CVector3D& p1, const CVector3D& v1, float s)
	{
		const CMatrix3D g(
			p0.X, p1.X, v0.X, v1.X,
			p0.Y, p1.Y, v0.Y, v1.Y,
			p0.Z, p1.Z, v0.Z, v1.Z,
			0.0f, 0.0f, 0.0f, 1.0f);
		const CMatrix3D c = g * HermiteSpline;
		const CVector3D c0(c(0, 0), c(1, 0), c(2, 0));
		const CVector3D c1(c(0, 1), c(1, 1), c(2, 1));
		const CVector3D c2(c(0, 2), c(1, 2), c(2, 2));
		const CVector3D c3(c(0, 3), c(1, 3), c(2, 3));
		return c0 * (s * s * s) + c1 * (s * s) + c2 * s + c3;
	}

	SplineData NewNode(const CVector3D& pos)
	{
		SplineData node;
		node.Position = pos;
		node.Distance = 0.0f;
		return node;
	}
}

void RNSpline::AddNode(const CVector3D& pos)
{
	if (NodeCount >= MAX_SPLINE_NODES)
		return;
	if (NodeCount == 0)
		TotalDistance = 0.0f;
	else
	{
		// The previous last node only now gains a segment, so its length is filled in here; the
		// new node keeps 0.
		Nodes[NodeCount - 1].Distance = (pos - Nodes[NodeCount - 1].Position).Length();
		TotalDistance += Nodes[NodeCount - 1].Distance;
	}
	Nodes.push_back(NewNode(pos));
	++NodeCount;
}

void RNSpline::BuildSpline()
{
	if (NodeCount < 2)
		return;

	// Inner velocities come first because the end formulas read the neighbour's. a - b points from
	// the previous node towards the next: on a straight line along X it is (2, 0, 0), normalised
	// to (1, 0, 0).
	for (int i = 1; i < NodeCount - 1; ++i)
	{
		const CVector3D a = (Nodes[i + 1].Position - Nodes[i].Position).Normalized();
		const CVector3D b = (Nodes[i - 1].Position - Nodes[i].Position).Normalized();
		Nodes[i].Velocity = (a - b).Normalized();
	}

	// For two nodes the end velocity is built from the start velocity just set.
	Nodes[0].Velocity = GetStartVelocity(0);
	Nodes[NodeCount - 1].Velocity = GetEndVelocity(NodeCount - 1);
}

CVector3D RNSpline::GetStartVelocity(int i) const
{
	if (i < 0 || i >= NodeCount - 1)
		return CVector3D();
	// Makes the curve's second derivative zero at the start of the segment, given the velocity at
	// its other end. GetEndVelocity mirrors this.
	const CVector3D temp = (Nodes[i + 1].Position - Nodes[i].Position) * 3.0f * (1.0f / Nodes[i].Distance);
	return (temp - Nodes[i + 1].Velocity) * 0.5f;
}

CVector3D RNSpline::GetEndVelocity(int i) const
{
	if (i <= 0 || i >= NodeCount)
		return CVector3D();
	const CVector3D temp = (Nodes[i].Position - Nodes[i - 1].Position) * 3.0f * (1.0f / Nodes[i - 1].Distance);
	return (temp - Nodes[i - 1].Velocity) * 0.5f;
}

CVector3D RNSpline::GetPosition(float t) const
{
	if (NodeCount < 2)
		return CVector3D();

	if (t > 1.0f)
		t = 1.0f;
	const float d = t * TotalDistance;

	int i = 0;
	float start = 0.0f;
	// With segments 2 and 6 and t = 0.5, d is 4, so the walk stops at i = 1 with start = 2 and s =
	// 2 / 6. The second condition keeps a following node available even if rounding pushes d past
	// the end.
	while (d > start + Nodes[i].Distance && i + 2 < NodeCount)
	{
		start += Nodes[i].Distance;
		++i;
	}
	ASSERT(i < NodeCount - 1);

	const float len = Nodes[i].Distance;
	// Velocities are per unit of Distance; the cubic runs over 0..1, so they are scaled by the
	// segment's extent.
	const CVector3D v0 = Nodes[i].Velocity * len;
	const CVector3D v1 = Nodes[i + 1].Velocity * len;
	return GetPositionOnCubic(Nodes[i].Position, v0, Nodes[i + 1].Position, v1, (d - start) / len);
}

void SNSpline::Smooth()
{
	if (NodeCount < 3)
		return;

	// Every new velocity depends on the old ones only.
	std::vector<CVector3D> velocities((size_t)NodeCount);
	velocities[0] = GetStartVelocity(0);
	for (int i = 1; i < NodeCount - 1; ++i)
	{
		const float d0 = Nodes[i - 1].Distance;
		const float d1 = Nodes[i].Distance;
		// The weights are crossed, so the shorter segment counts more: with d0 = 1 and d1 = 3 the
		// incoming one gets 3/4.
		velocities[i] = (GetStartVelocity(i) * d0 + GetEndVelocity(i) * d1) / (d0 + d1);
	}
	velocities[NodeCount - 1] = GetEndVelocity(NodeCount - 1);

	for (int i = 0; i < NodeCount; ++i)
		Nodes[i].Velocity = velocities[i];
}

void TNSpline::AddNode(const CVector3D& pos, const CVector3D& rotation, float timePeriod)
{
	if (NodeCount >= MAX_SPLINE_NODES)
		return;
	if (NodeCount == 0)
		TotalDistance = 0.0f;
	else
	{
		// timePeriod is the travel time from the previous node to this one, so the first node's
		// value is not used.
		Nodes[NodeCount - 1].Distance = timePeriod;
		TotalDistance += timePeriod;
	}
	SplineData node = NewNode(pos);
	node.Rotation = rotation;
	Nodes.push_back(node);
	++NodeCount;
}

void TNSpline::InsertNode(int index, const CVector3D& pos, const CVector3D& rotation, float timePeriod)
{
	if (NodeCount >= MAX_SPLINE_NODES || index < NodeCount - 1 || index > NodeCount)
		return;
	if (NodeCount == 0)
		TotalDistance = 0.0f;
	else
	{
		Nodes[NodeCount - 1].Distance = timePeriod;
		Nodes[NodeCount - 1].Rotation = rotation;
		TotalDistance += timePeriod;
	}
	Nodes.insert(Nodes.begin() + index, NewNode(pos));
	++NodeCount;
}

void TNSpline::RemoveNode(int index)
{
	if (index < 0 || index >= NodeCount)
		return;
	// Both segments touching the node leave the total, and the one that now joins its neighbours
	// is left with zero duration.
	TotalDistance -= Nodes[index].Distance;
	if (index > 0)
	{
		TotalDistance -= Nodes[index - 1].Distance;
		Nodes[index - 1].Distance = 0.0f;
	}
	Nodes.erase(Nodes.begin() + index);
	--NodeCount;
}

void TNSpline::UpdateNodePos(int index, const CVector3D& pos)
{
	if (index < 0 || index >= NodeCount)
		return;
	Nodes[index].Position = pos;
}

void TNSpline::UpdateNodeTime(int index, float time)
{
	if (index < 0 || index >= NodeCount)
		return;
	Nodes[index].Distance = time;
}

void TNSpline::Constrain()
{
	if (NodeCount < 3)
		return;
	for (int i = 1; i < NodeCount - 1; ++i)
	{
		const float sa = (Nodes[i].Position - Nodes[i - 1].Position).Length() / Nodes[i - 1].Distance;
		const float sb = (Nodes[i + 1].Position - Nodes[i].Position).Length() / Nodes[i].Distance;
		// The factor is 1 when the average speeds on both sides match and shrinks as they differ:
		// speeds 1 and 3 give 12 / 16 = 0.75.
		Nodes[i].Velocity *= 4.0f * sa * sb / ((sa + sb) * (sa + sb));
	}
}

void TNSpline::Smooth()
{
	// The qualified name is needed; a plain Smooth() would call this function again.
	for (int i = 0; i < 3; ++i)
		SNSpline::Smooth();
	Constrain();
}

void TNSpline::BuildSpline()
{
	RNSpline::BuildSpline();
	for (int i = 0; i < 3; ++i)
		Smooth();
}
