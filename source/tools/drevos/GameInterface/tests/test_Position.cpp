/*
 * Checks how a position message becomes a world point or a screen point. The fixture builds a real
 * camera and installs an editor session pointing at it, and the conversions read that session
 * instead of taking a camera argument. World and unchanged positions need no view, while pixel
 * positions cast through the camera. Failed conversions report through the display hook, so tests
 * clear the collected errors between steps.
 */
#include <gtest/gtest.h>

#include "graphics/Camera.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Vector3D.h"
#include "tools/drevos/GameInterface/Position.h"
#include "tools/drevos/GameInterface/tests/support/NullEditorSession.h"

using namespace DrevosMessage;

namespace {

void ExpectPoint(const CVector3D& expected, const CVector3D& actual, const char* what)
{
	EXPECT_FLOAT_EQ(expected.X, actual.X) << what;
	EXPECT_FLOAT_EQ(expected.Y, actual.Y) << what;
	EXPECT_FLOAT_EQ(expected.Z, actual.Z) << what;
}

class PositionTest : public testing::Test
{
protected:
	void SetUp() override
	{
		m_Camera.SetProjection(1.f, 1000.f, 0.8f);
		m_Camera.LookAt(CVector3D(10.f, 80.f, -40.f), CVector3D(10.f, 0.f, 20.f), CVector3D(0.f, 1.f, 0.f));
		// The session keeps a bare pointer to a fixture member, so TearDown has to uninstall the
		// session before the fixture is destroyed.
		m_Session.camera = &m_Camera;
		SetEditorSession(&m_Session);
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		SetEditorSession(nullptr);
		test_ClearDisplayedErrors();
	}

	CCamera m_Camera;
	WorldEditorSession m_Session;
};

}	// namespace

TEST_F(PositionTest, WorldAndUnchangedPositions)
{
	const Position world(1.5f, 2.f, -3.f);
	const CVector3D point(1.5f, 2.f, -3.f);
	ExpectPoint(point, world.GetWorldSpace(false), "world, not floating");
	ExpectPoint(point, world.GetWorldSpace(true), "world, floating");
	ExpectPoint(point, world.GetWorldSpace(CVector3D(9.f, 9.f, 9.f)), "world with a previous point");
	ExpectPoint(point, world.GetWorldSpace(50.f), "world with a height");

	const Position unchanged = Position::UnchangedPosition();
	// The unchanged kind holds no point of its own and hands back the previous one passed in.
	ExpectPoint(CVector3D(4.f, 5.f, 6.f), unchanged.GetWorldSpace(CVector3D(4.f, 5.f, 6.f)), "unchanged with a previous point");
	EXPECT_TRUE(test_DisplayedErrors().empty());

	ExpectPoint(CVector3D(0.f, 0.f, 0.f), unchanged.GetWorldSpace(), "unchanged alone");
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Invalid Position acquisition (unchanged without previous)"));
	test_ClearDisplayedErrors();

	// Starting from 1 proves that the failing call writes zeros rather than leaving the outputs
	// alone.
	float x = 1.f, y = 1.f;
	unchanged.GetScreenSpace(x, y);
	EXPECT_EQ(0.f, x);
	EXPECT_EQ(0.f, y);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Invalid Position type"));
}

TEST_F(PositionTest, ScreenPositionsGoThroughTheCamera)
{
	const Position pixel = Position::ScreenPixel(400, 250);
	const CVector3D onPlane = pixel.GetWorldSpace(7.f);
	EXPECT_FLOAT_EQ(7.f, onPlane.Y) << "the plane at the given height";
	ExpectPoint(m_Camera.GetWorldCoordinates(400, 250, 7.f), onPlane, "the camera's ray against the plane");

	float x, y;
	pixel.GetScreenSpace(x, y);
	EXPECT_EQ(400.f, x);
	EXPECT_EQ(250.f, y);

	float px, py, cx, cy;
	Position(12.f, 3.f, 30.f).GetScreenSpace(px, py);
	// The expected pixel comes from the same camera, so the check holds for any projection chosen
	// in SetUp.
	m_Camera.GetScreenCoordinates(CVector3D(12.f, 3.f, 30.f), cx, cy);
	EXPECT_FLOAT_EQ(cx, px);
	EXPECT_FLOAT_EQ(cy, py);
	EXPECT_TRUE(test_DisplayedErrors().empty());

	// No game view: reported, and the origin.
	SetEditorSession(nullptr);
	ExpectPoint(CVector3D(0.f, 0.f, 0.f), pixel.GetWorldSpace(7.f), "without a game view");
	EXPECT_TRUE(test_DisplayedErrorsContain(L"no game view"));
}
