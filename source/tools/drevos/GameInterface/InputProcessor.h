#ifndef INCLUDED_DREVOS_INPUTPROCESSOR
#define INCLUDED_DREVOS_INPUTPROCESSOR

// Applies the continuous camera input of the editor loop's state every frame:
// scroll speeds glide the game view's camera, the pending zoom is spent
// exponentially (each second the remainder shrinks to 2 % of itself, and it
// stops below 0.1 units).

class CCamera;
class CVector3D;
struct GameLoopState;

class InputProcessor
{
public:
	// Moves the game view's camera by one frame of the state's input; true
	// when it moved. Without a game nothing moves.
	static bool ProcessInput(GameLoopState* state);

	// Turns camera about the vertical axis through focus.
	static void Rotate(CCamera& camera, const CVector3D& focus, float angle);
};

#endif
