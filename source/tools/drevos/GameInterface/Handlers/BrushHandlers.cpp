#include "tools/drevos/GameInterface/Brushes.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/EditingMessages.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

#include "graphics/Terrain.h"
#include "kt/CLogger.h"

namespace DrevosMessage {

// A brush wider than the map would only cost memory and time; it is refused
// by its size before its weights are read, and the current brush stays.
MESSAGEHANDLER(Brush)
{
	CTerrain* terrain = GetEditorTerrain();
	const long limit = terrain ? (long)terrain->GetVerticesPerSide() : 0;
	if (msg->width < 0 || msg->height < 0 || (terrain && (msg->width > limit || msg->height > limit)))
	{
		LOGERROR(L"Refused a brush of %d x %d: it is larger than the map (%ld vertices per side)", msg->width, msg->height, limit);
		return;
	}
	if (msg->data.count != (size_t)msg->width * (size_t)msg->height)
	{
		LOGERROR(L"Refused a brush of %d x %d with %lu weights", msg->width, msg->height, (unsigned long)msg->data.count);
		return;
	}
	g_CurrentBrush.SetData(msg->width, msg->height, msg->data.Unwrap());
}

MESSAGEHANDLER(BrushPreview)
{
	g_CurrentBrush.SetRenderEnabled(msg->enable);
	g_CurrentBrush.m_Centre = msg->position.GetWorldSpace(false);
}

}	// namespace DrevosMessage
