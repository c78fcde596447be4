/*
 * Checks the three spline classes, whose nodes are joined by cubic Hermite curves. A node's
 * Distance belongs to the segment that starts at it: a length in RNSpline and SNSpline, a time in
 * TNSpline. GetPosition takes a fraction of TotalDistance, finds the segment and scales the node
 * velocities by its Distance. Nodes are therefore added first, BuildSpline then sets the
 * velocities, and positions are read last; the Hermite helper recomputes them independently.
 */
#include <gtest/gtest.h>

#include "maths/NUSpline.h"

namespace
{
	void ExpectNear(const CVector3D& expected, const CVector3D& actual, float eps, const char* what)
	{
		EXPECT_NEAR(expected.X, actual.X, eps) << what;
		EXPECT_NEAR(expected.Y, actual.Y, eps) << what;
		EXPECT_NEAR(expected.Z, actual.Z, eps) << what;
	}

	// The cubic Hermite curve written out.
	CVector3D Hermite(const CVector3D& p0, const CVector3D& v0, const CVector3D& p1, const CVector3D& v1, float s)
	{
		// At s = 0 the factors leave p0 and at s = 1 they leave p1. The velocities must already be
		// multiplied by the Distance of the segment.
		const float s2 = s * s, s3 = s2 * s;
		return p0 * (2 * s3 - 3 * s2 + 1) + p1 * (-2 * s3 + 3 * s2) + v0 * (s3 - 2 * s2 + s) + v1 * (s3 - s2);
	}
}

TEST(NUSpline, HermiteBasisInElementOrder)
{
	// Each group of four holds the factors of p0, p1, v0 and v1, first for s cubed, then for s
	// squared, s and 1. Read down the groups, p0 gets 2, -3, 0, 1, as in Hermite above.
	const float expected[16] = { 2, -2, 1, 1, -3, 3, -2, -1, 0, 0, 1, 0, 1, 0, 0, 0 };
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(expected[i], HermiteSpline[i]) << i;
}

TEST(NUSpline, FewerThanTwoNodesGiveTheOrigin)
{
	RNSpline spline;
	EXPECT_EQ(CVector3D(), spline.GetPosition(0.5f));
	spline.AddNode(CVector3D(1, 2, 3));
	spline.BuildSpline();
	// A single node has no segment, so the answer is the origin and not the node's own position.
	EXPECT_EQ(CVector3D(), spline.GetPosition(0.0f));
	EXPECT_EQ(0.0f, spline.TotalDistance);
}

TEST(NUSpline, TwoNodesUseTheEndFormulas)
{
	RNSpline spline;
	spline.AddNode(CVector3D(0, 0, 0));
	spline.AddNode(CVector3D(4, 0, 3));
	EXPECT_EQ(5.0f, spline.TotalDistance);
	EXPECT_EQ(5.0f, spline.Nodes[0].Distance);
	spline.BuildSpline();

	// start: (P1 - P0) * 3 / 5 * 0.5 (node 1's velocity is still zero); end
	// from the start velocity just set.
	const CVector3D start = CVector3D(4, 0, 3) * 0.3f;
	// The order matters: the start velocity comes out as (1.2, 0, 0.9), and the end formula then
	// uses it to give (0.6, 0, 0.45).
	ExpectNear(start, spline.Nodes[0].Velocity, 1e-6f, "start velocity");
	ExpectNear((CVector3D(4, 0, 3) * 0.6f - start) * 0.5f, spline.Nodes[1].Velocity, 1e-6f, "end velocity");

	ExpectNear(CVector3D(0, 0, 0), spline.GetPosition(0.0f), 1e-6f, "t = 0");
	ExpectNear(CVector3D(4, 0, 3), spline.GetPosition(1.0f), 1e-5f, "t = 1");
	ExpectNear(CVector3D(4, 0, 3), spline.GetPosition(7.0f), 1e-5f, "t > 1 is clamped");
	// The segment is 5 long, so the velocities become (6, 0, 4.5) and (3, 0, 2.25). With one
	// segment, t is also the position within it.
	const CVector3D v0 = spline.Nodes[0].Velocity * 5.0f, v1 = spline.Nodes[1].Velocity * 5.0f;
	ExpectNear(Hermite(CVector3D(0, 0, 0), v0, CVector3D(4, 0, 3), v1, 0.3f), spline.GetPosition(0.3f), 1e-5f, "t = 0.3");
	// Below 0 the first segment is extrapolated.
	ExpectNear(Hermite(CVector3D(0, 0, 0), v0, CVector3D(4, 0, 3), v1, -0.5f), spline.GetPosition(-0.5f), 1e-5f, "t < 0");
}

TEST(NUSpline, InteriorVelocitiesAndSegmentLookup)
{
	SNSpline spline;
	spline.AddNode(CVector3D(0, 0, 0));
	spline.AddNode(CVector3D(1, 0, 0));
	spline.AddNode(CVector3D(1, 0, 2));
	spline.BuildSpline();
	// The segments are 1 and 2 long. Unequal lengths make a mix-up between them visible below.
	EXPECT_EQ(3.0f, spline.TotalDistance);
	// Unit vector of (a - b) with a = (0,0,1) and b = (-1,0,0).
	ExpectNear(CVector3D(1, 0, 1).Normalized(), spline.Nodes[1].Velocity, 1e-6f, "interior velocity");

	// d = 2.0 lies in the second segment at a third of it.
	const CVector3D v0 = spline.Nodes[1].Velocity * 2.0f, v1 = spline.Nodes[2].Velocity * 2.0f;
	// The fraction 2/3 of the total 3 is d = 2. Less the first segment's 1, that leaves 1 of the
	// second segment's 2, hence 0.5.
	ExpectNear(Hermite(CVector3D(1, 0, 0), v0, CVector3D(1, 0, 2), v1, 0.5f), spline.GetPosition(2.0f / 3.0f), 1e-5f, "second segment");
	ExpectNear(CVector3D(1, 0, 0), spline.GetPosition(1.0f / 3.0f), 1e-5f, "the node between");

	// One smoothing pass computes every velocity from the old ones.
	SNSpline reference = spline;
	// The copy keeps the velocities from before Smooth. At the interior node the start velocity is
	// weighted with the length before it, 1, and the end velocity with the length after it, 2.
	const CVector3D v[3] = { reference.GetStartVelocity(0),
		(reference.GetStartVelocity(1) * 1.0f + reference.GetEndVelocity(1) * 2.0f) / 3.0f,
		reference.GetEndVelocity(2) };
	spline.Smooth();
	for (int i = 0; i < 3; ++i)
		ExpectNear(v[i], spline.Nodes[i].Velocity, 1e-6f, "Smooth");

	// A start velocity needs a segment after the node and an end velocity one before it; without
	// it the result is zero.
	EXPECT_EQ(CVector3D(), spline.GetStartVelocity(2));
	EXPECT_EQ(CVector3D(), spline.GetEndVelocity(0));
}

TEST(NUSpline, AtMostFortyNodes)
{
	RNSpline spline;
	for (int i = 0; i < 41; ++i)
		spline.AddNode(CVector3D((float)i, 0, 0));
	EXPECT_EQ(40, spline.NodeCount);
	EXPECT_EQ(40u, spline.Nodes.size());
	// Forty nodes one apart span 39, so the refused node must not add its distance either.
	EXPECT_EQ(39.0f, spline.TotalDistance);

	TNSpline timed;
	for (int i = 0; i < 41; ++i)
		timed.AddNode(CVector3D((float)i, 0, 0), CVector3D(), 1.0f);
	EXPECT_EQ(40, timed.NodeCount);
	// Index 40 is the end, a valid place to insert, so it is the full spline that refuses here.
	timed.InsertNode(40, CVector3D(), CVector3D(), 1.0f);
	EXPECT_EQ(40, timed.NodeCount);
}

TEST(NUSpline, TimedNodesTakeTheTimeToReachThem)
{
	TNSpline spline;
	spline.AddNode(CVector3D(0, 0, 0), CVector3D(1, 0, 0), 9.0f);	// first time unused
	spline.AddNode(CVector3D(2, 0, 0), CVector3D(0, 1, 0), 2.0f);
	spline.AddNode(CVector3D(5, 0, 0), CVector3D(0, 0, 1), 3.0f);
	// The times 2 and 3 are stored in nodes 0 and 1, the starts of their segments, and the 9 of
	// the first node does not enter the total.
	EXPECT_EQ(5.0f, spline.TotalDistance);
	EXPECT_EQ(2.0f, spline.Nodes[0].Distance);
	EXPECT_EQ(3.0f, spline.Nodes[1].Distance);
	EXPECT_EQ(0.0f, spline.Nodes[2].Distance);
	EXPECT_EQ(CVector3D(0, 1, 0), spline.Nodes[1].Rotation);

	// Insertion only at the end or before the last node.
	spline.InsertNode(1, CVector3D(), CVector3D(), 1.0f);
	// Index 1 of three nodes is neither the end nor directly followed by it, so the call changes
	// nothing.
	EXPECT_EQ(3, spline.NodeCount);
	spline.InsertNode(3, CVector3D(9, 0, 0), CVector3D(7, 7, 7), 4.0f);
	EXPECT_EQ(4, spline.NodeCount);
	EXPECT_EQ(9.0f, spline.TotalDistance);
	// Inserting at the end puts both the time and the rotation into the node before, whereas
	// AddNode keeps the rotation in the new node.
	EXPECT_EQ(4.0f, spline.Nodes[2].Distance);
	EXPECT_EQ(CVector3D(7, 7, 7), spline.Nodes[2].Rotation);
	EXPECT_EQ(CVector3D(), spline.Nodes[3].Rotation);

	// Removing a node takes its own and its predecessor's time out.
	spline.RemoveNode(3);
	EXPECT_EQ(3, spline.NodeCount);
	// The total falls from 9 to 5, and node 2, now the last, has its time set back to zero.
	EXPECT_EQ(5.0f, spline.TotalDistance);
	EXPECT_EQ(0.0f, spline.Nodes[2].Distance);
	// Indices outside the list are ignored.
	spline.RemoveNode(-1);
	spline.RemoveNode(3);
	EXPECT_EQ(3, spline.NodeCount);

	spline.UpdateNodeTime(0, 8.0f);
	EXPECT_EQ(8.0f, spline.Nodes[0].Distance);
	EXPECT_EQ(5.0f, spline.TotalDistance);	// not recomputed
	spline.UpdateNodePos(1, CVector3D(1, 1, 1));
	EXPECT_EQ(CVector3D(1, 1, 1), spline.Nodes[1].Position);
	spline.UpdateNodePos(5, CVector3D(1, 1, 1));
}

TEST(NUSpline, ConstrainScalesByTheSegmentSpeeds)
{
	TNSpline spline;
	spline.AddNode(CVector3D(0, 0, 0), CVector3D(), 0.0f);
	spline.AddNode(CVector3D(2, 0, 0), CVector3D(), 1.0f);
	spline.AddNode(CVector3D(6, 0, 0), CVector3D(), 2.0f);	// equal speeds: factor 1
	// Set by hand, since Constrain scales the velocity that is there.
	spline.Nodes[1].Velocity = CVector3D(1, 2, 3);
	spline.Constrain();
	EXPECT_EQ(CVector3D(1, 2, 3), spline.Nodes[1].Velocity);

	spline.UpdateNodeTime(1, 4.0f);	// speeds 2 and 1: 4 * 2 / 9
	// The factor is 4ab / (a + b)^2 for the speeds a and b. Here the second segment covers 4 in a
	// time of 4, so the factor is 4 * 2 * 1 / 9; equal speeds give 1.
	spline.Constrain();
	ExpectNear(CVector3D(1, 2, 3) * (8.0f / 9.0f), spline.Nodes[1].Velocity, 1e-6f, "unequal speeds");
}

TEST(NUSpline, TimedBuildPassesThroughItsNodes)
{
	TNSpline spline;
	spline.AddNode(CVector3D(0, 0, 0), CVector3D(), 0.0f);
	spline.AddNode(CVector3D(10, 0, 0), CVector3D(), 2.0f);
	spline.AddNode(CVector3D(10, 0, 10), CVector3D(), 2.0f);
	spline.AddNode(CVector3D(0, 5, 10), CVector3D(), 4.0f);
	spline.BuildSpline();

	ExpectNear(CVector3D(0, 0, 0), spline.GetPosition(0.0f), 1e-5f, "start");
	// Positions run by time and not by length: the times 2, 2 and 4 add up to 8, so node 1 lies at
	// 2 / 8.
	ExpectNear(CVector3D(10, 0, 0), spline.GetPosition(0.25f), 1e-4f, "node 1 at time 2 of 8");
	ExpectNear(CVector3D(10, 0, 10), spline.GetPosition(0.5f), 1e-4f, "node 2 at time 4 of 8");
	ExpectNear(CVector3D(0, 5, 10), spline.GetPosition(1.0f), 1e-4f, "end");
	for (int i = 0; i < 4; ++i)
		EXPECT_FALSE(!spline.Nodes[i].Velocity) << "node " << i;
}
