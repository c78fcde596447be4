/*
 * Turns a position sent with an editor message into a world point or a pixel. The type field
 * decides which half of the union is read, and the conversions between pixels and the world use
 * the camera that the editor session has at the time of the call. The overloads that take a
 * previous point or a height settle their own case and leave the rest to the plain GetWorldSpace.
 */
#include "tools/drevos/GameInterface/Position.h"

#include "graphics/Camera.h"
#include "lib/debug.h"
#include "maths/Vector3D.h"
#include "tools/drevos/GameInterface/EditorSession.h"

namespace DrevosMessage {

// The game view's camera; without it the screen conversions are failed
// checks that give the origin.
static const CCamera* Camera()
{
	IEditorSession* session = GetEditorSession();
	const CCamera* camera = session ? session->GetCamera() : nullptr;
	if (!camera)
		debug_warn(L"Invalid Position acquisition (no game view)");
	return camera;
}

CVector3D Position::GetWorldSpace(bool floating) const
{
	switch (type)
	{
	case World:
		return CVector3D(c.world.x, c.world.y, c.world.z);
	case Screen:
	{
		const CCamera* camera = Camera();
		if (!camera)
			return CVector3D(0.f, 0.f, 0.f);
		CTerrain* terrain = GetEditorTerrain();
		if (!terrain)
		{
			debug_warn(L"Invalid Position acquisition (no terrain)");
			return CVector3D(0.f, 0.f, 0.f);
		}
		// The camera came from the session, so the session is used here without a null test of its
		// own.
		return camera->GetWorldCoordinates(c.screen.x, c.screen.y, floating, *terrain, GetEditorSession()->GetWaterHeight());
	}
	case Unchanged:
		debug_warn(L"Invalid Position acquisition (unchanged without previous)");
		return CVector3D(0.f, 0.f, 0.f);
	default:
		debug_warn(L"Invalid Position type");
		return CVector3D(0.f, 0.f, 0.f);
	}
}

CVector3D Position::GetWorldSpace(const CVector3D& previous, bool floating) const
{
	if (type == Unchanged)
		return previous;
	return GetWorldSpace(floating);
}

CVector3D Position::GetWorldSpace(float h, bool floating) const
{
	if (type != Screen)
		return GetWorldSpace(floating);
	const CCamera* camera = Camera();
	if (!camera)
		return CVector3D(0.f, 0.f, 0.f);
	// A plane needs no terrain, so this gives a point even where the plain overload would stop for
	// want of one.
	return camera->GetWorldCoordinates(c.screen.x, c.screen.y, h);
}

void Position::GetScreenSpace(float& x, float& y) const
{
	switch (type)
	{
	case World:
		if (const CCamera* camera = Camera())
		{
			camera->GetScreenCoordinates(CVector3D(c.world.x, c.world.y, c.world.z), x, y);
			return;
		}
		// Without a camera the outputs still have to be set, so this goes on to the zeros below.
		break;
	case Screen:
		x = (float)c.screen.x;
		y = (float)c.screen.y;
		return;
	default:
		debug_warn(L"Invalid Position type");
		break;
	}
	x = y = 0.f;
}

}	// namespace DrevosMessage
