#include "tools/drevos/GameInterface/InputProcessor.h"

#include "tools/drevos/GameInterface/GameLoop.h"

bool InputProcessor::ProcessInput(GameLoopState* /*state*/)
{
	// The camera belongs to the game view, which the editor does not have yet.
	return false;
}
