#include "tools/drevos/GameInterface/Brushes.h"
#include "tools/drevos/GameInterface/EditingMessages.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

namespace DrevosMessage {

MESSAGEHANDLER(Brush)
{
	g_CurrentBrush.SetData(msg->width, msg->height, msg->data.Unwrap());
}

MESSAGEHANDLER(BrushPreview)
{
	g_CurrentBrush.SetRenderEnabled(msg->enable);
	g_CurrentBrush.m_Centre = msg->position.GetWorldSpace(false);
}

}	// namespace DrevosMessage
