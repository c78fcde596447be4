/*
 * Moves the editor camera by one frame of input: scrolling first, then turning about the focus,
 * then zooming. Speeds are multiplied by the frame length, and the unspent zoom is written back to
 * the state for the next frame.
 */
#include "tools/drevos/GameInterface/InputProcessor.h"

#include <cmath>

#include "graphics/Camera.h"
#include "maths/Quaternion.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/GameLoop.h"

using DrevosMessage::GetEditorSession;

void InputProcessor::Rotate(CCamera& camera, const CVector3D& focus, float angle)
{
	CMatrix3D& orient = camera.m_Orientation;
	const CVector3D origin = orient.GetTranslation();
	CQuaternion q;
	q.FromAxisAngle(CVector3D(0.f, 1.f, 0.f), angle);
	const CVector3D offset = q.Rotate(origin - focus);

	// The position is taken out first because the rotation would otherwise swing it about the
	// world's origin.
	orient.Translate(-origin);
	orient.Rotate(q);
	orient.Translate(focus + offset);
}

bool InputProcessor::ProcessInput(GameLoopState* state)
{
	DrevosMessage::IEditorSession* session = GetEditorSession();
	CCamera* camera = session ? session->GetCamera() : nullptr;
	if (!camera)
		return false;

	GameLoopState::Input& input = state->input;
	const float l = state->frameLength;
	CMatrix3D& orient = camera->m_Orientation;

	// Taken once: a turn earlier in the frame does not bend this frame's
	// scrolling.
	const CVector3D left = orient.GetLeft();
	const CVector3D in = orient.GetIn();
	// Dropping the height keeps forward scrolling level, and normalising makes its speed
	// independent of the camera's tilt.
	CVector3D forwards(in.X, 0.f, in.Z);
	if (forwards.Length() < 0.001f)
		forwards = CVector3D(1.f, 0.f, 0.f);	// looking straight down
	else
		forwards.Normalize();

	bool moved = false;
	if (input.scrollSpeed[0] != 0.f)
	{
		orient.Translate(forwards * (input.scrollSpeed[0] * l));
		moved = true;
	}
	if (input.scrollSpeed[1] != 0.f)
	{
		orient.Translate(forwards * (-input.scrollSpeed[1] * l));
		moved = true;
	}
	if (input.scrollSpeed[2] != 0.f)
	{
		orient.Translate(left * (input.scrollSpeed[2] * l));
		moved = true;
	}
	if (input.scrollSpeed[3] != 0.f)
	{
		orient.Translate(left * (-input.scrollSpeed[3] * l));
		moved = true;
	}
	if (input.scrollSpeed[4] != 0.f)
	{
		Rotate(*camera, session->GetFocus(*camera), input.scrollSpeed[4] * l * 0.02f);
		moved = true;
	}
	if (input.scrollSpeed[5] != 0.f)
	{
		Rotate(*camera, session->GetFocus(*camera), -input.scrollSpeed[5] * l * 0.02f);
		moved = true;
	}
	if (input.zoomDelta != 0.f)
	{
		// With l = 0.5, m is about 0.141: a pending 100 moves the camera 85.9 and leaves 14.1. A
		// second such frame leaves 2, just as a single one-second frame would.
		const float m = std::pow(0.02f, l);
		orient.Translate(in * ((1.f - m) * input.zoomDelta));
		input.zoomDelta *= m;
		if (std::fabs(input.zoomDelta) < 0.1f)
			input.zoomDelta = 0.f;
		moved = true;
	}

	if (moved)
		camera->UpdateFrustum();
	return moved;
}
