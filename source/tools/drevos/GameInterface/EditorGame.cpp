/*
 * Keeps a borrowed session pointer and a count that only NewEditorGame moves; installing another
 * session leaves the count unchanged.
 */
#include "tools/drevos/GameInterface/EditorGame.h"

namespace DrevosMessage {

static IEditorGame* s_Game = nullptr;
static unsigned int s_Generation = 0;

void SetEditorGame(IEditorGame* game)
{
	s_Game = game;
}

IEditorGame* GetEditorGame()
{
	return s_Game;
}

bool NewEditorGame()
{
	if (!s_Game)
		return false;
	// Moves first, so NewGame already runs under the new count.
	++s_Generation;
	s_Game->NewGame();
	return true;
}

unsigned int GetEditorGameGeneration()
{
	return s_Generation;
}

CSimulation2* GetEditorSimulation()
{
	return s_Game ? s_Game->GetSimulation() : nullptr;
}

}	// namespace DrevosMessage
