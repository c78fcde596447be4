#include "tools/drevos/GameInterface/Position.h"

#include "graphics/Camera.h"
#include "lib/debug.h"
#include "maths/Vector3D.h"
#include "tools/drevos/GameInterface/PositionSpace.h"

namespace DrevosMessage {

static const PositionSpace* s_Space = nullptr;

void SetPositionSpace(const PositionSpace* space)
{
	s_Space = space;
}

static const PositionSpace* Space()
{
	if (!s_Space || !s_Space->camera)
	{
		debug_warn(L"Invalid Position acquisition (no game view)");
		return nullptr;
	}
	return s_Space;
}

CVector3D Position::GetWorldSpace(bool floating) const
{
	switch (type)
	{
	case World:
		return CVector3D(c.world.x, c.world.y, c.world.z);
	case Screen:
	{
		const PositionSpace* space = Space();
		if (!space)
			return CVector3D(0.f, 0.f, 0.f);
		if (!space->terrain)
		{
			debug_warn(L"Invalid Position acquisition (no terrain)");
			return CVector3D(0.f, 0.f, 0.f);
		}
		return space->camera->GetWorldCoordinates(c.screen.x, c.screen.y, floating, *space->terrain, space->waterHeight);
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
	const PositionSpace* space = Space();
	if (!space)
		return CVector3D(0.f, 0.f, 0.f);
	return space->camera->GetWorldCoordinates(c.screen.x, c.screen.y, h);
}

void Position::GetScreenSpace(float& x, float& y) const
{
	switch (type)
	{
	case World:
		if (const PositionSpace* space = Space())
		{
			space->camera->GetScreenCoordinates(CVector3D(c.world.x, c.world.y, c.world.z), x, y);
			return;
		}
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
