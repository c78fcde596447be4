#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

#include "maths/Vector3D.h"

// The engine keeps no triggers: these answer so that the UI's trigger editor
// works, and leave its records as they came.

namespace DrevosMessage {

QUERYHANDLER(GetTriggerData)
{
	(void)msg;
}

QUERYHANDLER(GetTriggerChoices)
{
	(void)msg;
}

MESSAGEHANDLER(TriggerToggleSelector)
{
	(void)msg;
}

QUERYHANDLER(GetWorldPosition)
{
	const Position point(float(msg->x), float(msg->y), 0.f);
	const CVector3D world = point.GetWorldSpace(false);
	msg->position = Position(world.X, world.Y, world.Z);
}

}	// namespace DrevosMessage

// Its whole worth is that the history owns, and in the end frees, the tree.
BEGIN_COMMAND(SetAllTriggers)
{
public:
	void Do() override {}
	void Undo() override {}
	void Redo() override {}
};
END_COMMAND(SetAllTriggers)
