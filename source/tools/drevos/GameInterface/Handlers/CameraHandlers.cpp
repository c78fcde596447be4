#include <cmath>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/Terrain.h"
#include "kt/Globals.h"
#include "maths/Quaternion.h"
#include "renderer/Renderer.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/GameLoop.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/View.h"

namespace DrevosMessage {

namespace {

// A playing cinematic path owns the camera.
bool IsCinemaPlaying()
{
	const CCinemaManager* cinema = GetEditorCinema();
	return cinema && cinema->IsPlaying();
}

// The map camera, or null without a game view or while a cinematic path
// plays (the camera is then the cinema manager's).
CCamera* FreeMapCamera()
{
	IEditorSession* session = GetEditorSession();
	if (!session || IsCinemaPlaying())
		return nullptr;
	return session->GetCamera();
}

void ScreenPoint(const Position& position, int& x, int& y)
{
	float fx, fy;
	position.GetScreenSpace(fx, fy);
	x = (int)fx;
	y = (int)fy;
}

// The renderer's size, or the window's before graphics start.
int RendererWidth()
{
	return CRenderer::IsInitialised() ? g_Renderer.m_Width : g_xres;
}

int RendererHeight()
{
	return CRenderer::IsInitialised() ? g_Renderer.m_Height : g_yres;
}

}	// namespace

MESSAGEHANDLER(ScrollConstant)
{
	if (IsCinemaPlaying())
		return;
	if (msg->dir < 0 || msg->dir > 5)
	{
		debug_warn(L"ScrollConstant: invalid direction");
		return;
	}
	g_GameLoop->input.scrollSpeed[msg->dir] = msg->speed;
}

MESSAGEHANDLER(SmoothZoom)
{
	if (IsCinemaPlaying())
		return;
	g_GameLoop->input.zoomDelta += msg->amount;
}

MESSAGEHANDLER(Scroll)
{
	CCamera* camera = FreeMapCamera();
	if (!camera)
		return;

	static CVector3D targetPos;
	static CVector3D lastCameraPos = camera->m_Orientation.GetTranslation();
	static float targetDistance = 0.f;

	const CVector3D p = camera->m_Orientation.GetTranslation();
	// Moved by other means since the last drag step: the dragged point
	// moves with it.
	if (p.X != lastCameraPos.X || p.Y != lastCameraPos.Y || p.Z != lastCameraPos.Z)
		targetPos += p - lastCameraPos;

	if (msg->type == 0)
	{
		targetPos = msg->position.GetWorldSpace(false);
		targetDistance = (targetPos - p).Length();
	}
	else if (msg->type == 1)
	{
		int x, y;
		ScreenPoint(msg->position, x, y);
		CVector3D origin, dir;
		camera->BuildCameraRay(x, y, origin, dir);
		camera->m_Orientation.Translate(targetPos - dir * targetDistance - origin);
		camera->UpdateFrustum();
	}
	else
		debug_warn(L"Scroll: Invalid type");

	lastCameraPos = camera->m_Orientation.GetTranslation();
}

MESSAGEHANDLER(RotateAround)
{
	CCamera* camera = FreeMapCamera();
	if (!camera)
		return;

	static CVector3D focusPos;
	static int lastX = 0, lastY = 0;

	int x, y;
	ScreenPoint(msg->position, x, y);
	if (msg->type == 0)
	{
		lastX = x;
		lastY = y;
		focusPos = msg->position.GetWorldSpace(false);
	}
	else if (msg->type == 1)
	{
		// Dragging across the whole screen turns by 6 radians.
		const float a = 6.f * (y - lastY) / (float)RendererHeight();
		const float b = 6.f * (x - lastX) / (float)RendererWidth();
		CQuaternion q1, q2;
		q1.FromAxisAngle(camera->m_Orientation.GetLeft(), -a);
		q2.FromAxisAngle(CVector3D(0.f, 1.f, 0.f), b);
		CQuaternion q = q1 * q2;
		const CVector3D offset = q.Rotate(camera->m_Orientation.GetTranslation() - focusPos);
		q = q * camera->m_Orientation.GetRotation();
		q.Normalize();
		camera->m_Orientation = q.ToMatrix();
		// Keep the side axis level, so the horizon never tilts.
		camera->m_Orientation[1] = 0.f;
		camera->m_Orientation.Translate(focusPos + offset);
		camera->UpdateFrustum();
		lastX = x;
		lastY = y;
	}
	else
		debug_warn(L"RotateAround: Invalid type");
}

MESSAGEHANDLER(LookAt)
{
	CCamera* camera = View::GetView_Actor()->GetCamera();
	const CVector3D t = msg->target.GetWorldSpace(false);
	const CVector3D p = msg->position.GetWorldSpace(false);

	CVector3D f(t.X - p.X, p.Y - t.Y, t.Z - p.Z);
	f.Normalize();
	CVector3D s = f.Cross(CVector3D(0.f, 1.f, 0.f));
	CVector3D u = s.Cross(f);
	s.Normalize();
	u.Normalize();

	CMatrix3D& m = camera->m_Orientation;
	m.SetIdentity();
	m[0] = s.X; m[1] = s.Y; m[2] = s.Z;
	m[4] = u.X; m[5] = u.Y; m[6] = u.Z;
	m[8] = -f.X; m[9] = -f.Y; m[10] = -f.Z;
	m.Translate(-p.X, p.Y, -p.Z);
	camera->UpdateFrustum();
}

MESSAGEHANDLER(CameraReset)
{
	(void)msg;
	CCamera* camera = FreeMapCamera();
	if (!camera)
		return;
	IEditorSession* session = GetEditorSession();
	const CVector3D c = session->GetFocus(*camera);
	const CTerrain* terrain = session->GetTerrain();
	const float extent = terrain ? (float)((terrain->GetVerticesPerSide() - 1) * 4) : 0.f;
	if (c.X >= 0.f && c.X < extent && c.Z >= 0.f && c.Z < extent)
		session->ResetCameraTarget(c);
	else
		session->ResetCameraTarget(CVector3D(extent / 2.f, c.Y, extent / 2.f));
	camera->UpdateFrustum();
}

QUERYHANDLER(GetView)
{
	IEditorSession* session = GetEditorSession();
	CCamera* camera = session ? session->GetCamera() : nullptr;
	if (!camera)
		return;
	const CVector3D focus = session->GetFocus(*camera);
	msg->info.posX = focus.X;
	msg->info.posY = focus.Y;
	msg->info.posZ = focus.Z;
	CQuaternion q = camera->m_Orientation.GetRotation();
	q.Normalize();
	const CVector3D rot = q.ToEulerAngles();
	const float degrees = 57.295776f;
	msg->info.rotX = rot.X * degrees;
	msg->info.rotY = rot.Y * degrees;
	msg->info.rotZ = rot.Z * degrees;
}

MESSAGEHANDLER(SetView)
{
	CCamera* camera = FreeMapCamera();
	if (!camera)
		return;
	IEditorSession* session = GetEditorSession();
	session->ResetCameraTarget(session->GetFocus(*camera));
	session->ResetCameraTarget(CVector3D(msg->info.posX, msg->info.posY, msg->info.posZ));
	camera->UpdateFrustum();
}

}	// namespace DrevosMessage
