#include "tools/drevos/GameInterface/EditorGame.h"

namespace DrevosMessage {

static IEditorGame* s_Game = nullptr;

void SetEditorGame(IEditorGame* game)
{
	s_Game = game;
}

IEditorGame* GetEditorGame()
{
	return s_Game;
}

CSimulation2* GetEditorSimulation()
{
	return s_Game ? s_Game->GetSimulation() : nullptr;
}

}	// namespace DrevosMessage
