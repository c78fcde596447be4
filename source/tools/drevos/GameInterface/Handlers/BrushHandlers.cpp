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

void FitBrushToMap()
{
	// The map the brush was last checked against: its game and its size.
	static unsigned int checkedGeneration = 0;
	static long checkedSize = -1;
	CTerrain* terrain = GetEditorTerrain();
	if (!terrain)
		return;
	const long size = (long)terrain->GetVerticesPerSide();
	if (GetEditorGeneration() == checkedGeneration && size == checkedSize)
		return;
	checkedGeneration = GetEditorGeneration();
	checkedSize = size;
	if (g_CurrentBrush.m_Width <= size && g_CurrentBrush.m_Height <= size)
		return;
	LOGERROR(L"The brush of %ld x %ld is larger than the map now loaded (%ld vertices per side): it is dropped, and the terrain tools "
		L"change nothing until a new brush is sent", g_CurrentBrush.m_Width, g_CurrentBrush.m_Height, size);
	g_CurrentBrush.SetData(0, 0, std::vector<float>());
}

MESSAGEHANDLER(BrushPreview)
{
	g_CurrentBrush.SetRenderEnabled(msg->enable);
	g_CurrentBrush.m_Centre = msg->position.GetWorldSpace(false);
}

}	// namespace DrevosMessage
