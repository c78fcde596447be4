#ifndef INCLUDED_DREVOS_INPUTPROCESSOR
#define INCLUDED_DREVOS_INPUTPROCESSOR

// Applies the continuous camera input of the editor loop's state every frame.

struct GameLoopState;

class InputProcessor
{
public:
	// Moves the game view's camera by the state's input; true when it moved.
	// Without a game view nothing moves.
	static bool ProcessInput(GameLoopState* state);
};

#endif
