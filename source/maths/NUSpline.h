#ifndef INCLUDED_NUSPLINE
#define INCLUDED_NUSPLINE

// Non-uniform cubic Hermite splines through a list of nodes, for the camera
// paths of cinematics.
//
// RNSpline (rounded): node tangents from the neighbouring nodes, segments
// parameterised by their lengths. SNSpline (smoothed): tangents averaged
// across each node. TNSpline (timed): each segment has a duration instead of a
// length, and the tangents are constrained by the speeds of the two segments.
//
// Nothing rebuilds the velocities implicitly: after adding or changing nodes,
// call BuildSpline. A spline holds at most MAX_SPLINE_NODES nodes; further
// additions are ignored.

#include "maths/Matrix3D.h"
#include "maths/Vector3D.h"

#include <vector>

const int MAX_SPLINE_NODES = 40;

/// The cubic Hermite basis (element order 2, -2, 1, 1, -3, 3, -2, -1, 0, 0,
/// 1, 0, 1, 0, 0, 0).
extern const CMatrix3D HermiteSpline;

struct SplineData
{
	CVector3D Position;
	CVector3D Velocity;
	CVector3D Rotation;
	/// RNSpline and SNSpline: length of the segment to the next node.
	/// TNSpline: time to reach the next node. Unused on the last node.
	float Distance;
};

class RNSpline
{
public:
	RNSpline() : TotalDistance(0.0f), NodeCount(0) { }
	virtual ~RNSpline() { }

	/// Appends a node at pos; the previous last node's Distance becomes the
	/// length to it.
	void AddNode(const CVector3D& pos);
	/// Computes the node velocities (does nothing with fewer than 2 nodes).
	void BuildSpline();
	/// The point at the fraction t of the whole spline (t above 1 is taken as
	/// 1; below 0 it extrapolates along the first segment). The zero vector
	/// with fewer than 2 nodes.
	CVector3D GetPosition(float t) const;
	/// The natural tangent at the start of segment i (zero outside 0..n-2).
	CVector3D GetStartVelocity(int i) const;
	/// The natural tangent at the end of the segment ending at node i (zero
	/// outside 1..n-1).
	CVector3D GetEndVelocity(int i) const;

	float TotalDistance;
	int NodeCount;
	std::vector<SplineData> Nodes;
};

class SNSpline : public RNSpline
{
public:
	/// One smoothing pass over the velocities (needs at least 3 nodes); every
	/// new velocity is computed from those of before the pass.
	void Smooth();
};

class TNSpline : public SNSpline
{
public:
	/// Appends a node; timePeriod is the time to reach it from the previous
	/// node (unused for the first node).
	void AddNode(const CVector3D& pos, const CVector3D& rotation, float timePeriod);
	/// Inserts a node at index (only NodeCount - 1 or NodeCount); the current
	/// last node takes timePeriod and rotation.
	void InsertNode(int index, const CVector3D& pos, const CVector3D& rotation, float timePeriod);
	/// Removes a node, taking its time and its predecessor's out of the total.
	void RemoveNode(int index);
	/// Sets a node's position, or its time (the total is not changed).
	void UpdateNodePos(int index, const CVector3D& pos);
	void UpdateNodeTime(int index, float time);

	/// Scales each interior velocity by 4 sa sb / (sa + sb)^2 of its two
	/// segment speeds (1 when they are equal).
	void Constrain();
	/// Three smoothing passes, then Constrain.
	void Smooth();
	/// RNSpline::BuildSpline, then Smooth three times.
	void BuildSpline();
};

#endif // INCLUDED_NUSPLINE
