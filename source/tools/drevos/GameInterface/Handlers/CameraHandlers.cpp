#include <algorithm>
#include <cmath>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/Terrain.h"
#include "kt/CLogger.h"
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

// The largest map is 65,536 units a side: a camera coordinate, speed (units
// per second) or zoom beyond this is no place or motion that the editor's
// window can mean, and would leave the camera where nothing can be seen or
// its numbers not finite.
const float CAMERA_LIMIT = 100000.f;

bool IsSaneNumber(float value)
{
	return std::isfinite(value) && std::fabs(value) <= CAMERA_LIMIT;
}

// False, after an error naming the message and the field, when value is not
// a finite number within the limit.
bool CheckNumber(const char* message, const char* field, float value)
{
	if (IsSaneNumber(value))
		return true;
	LOGERROR(L"%hs: the %hs %g is refused: it must be a finite number of at most %g in size", message, field, value, CAMERA_LIMIT);
	return false;
}

bool CheckPoint(const char* message, const char* field, float x, float y, float z)
{
	if (IsSaneNumber(x) && IsSaneNumber(y) && IsSaneNumber(z))
		return true;
	LOGERROR(L"%hs: the %hs (%g, %g, %g) is refused: each coordinate must be a finite number of at most %g in size", message, field,
		x, y, z, CAMERA_LIMIT);
	return false;
}

// A pixel or the previous point of a drag is always sane; a world point is
// checked.
bool CheckPosition(const char* message, const char* field, const Position& position)
{
	if (position.type != Position::World)
		return true;
	return CheckPoint(message, field, position.c.world.x, position.c.world.y, position.c.world.z);
}

// The drags' type: false, after an error, for anything but 0 (from) and 1 (to).
bool CheckDragType(const char* message, int type)
{
	if (type == 0 || type == 1)
		return true;
	LOGERROR(L"%hs: %d is no type of drag (0 from, 1 to)", message, type);
	return false;
}

}	// namespace

MESSAGEHANDLER(ScrollConstant)
{
	if (IsCinemaPlaying())
		return;
	if (msg->dir < 0 || msg->dir > 5)
	{
		LOGERROR(L"ScrollConstant: %d is no direction (0 to 5)", msg->dir);
		return;
	}
	if (!CheckNumber("ScrollConstant", "speed", msg->speed))
		return;
	g_GameLoop->input.scrollSpeed[msg->dir] = msg->speed;
}

MESSAGEHANDLER(SmoothZoom)
{
	if (IsCinemaPlaying())
		return;
	if (!CheckNumber("SmoothZoom", "amount", msg->amount))
		return;
	// Many notches add up; their sum stays within the limit as each does.
	g_GameLoop->input.zoomDelta = std::max(-CAMERA_LIMIT, std::min(CAMERA_LIMIT, g_GameLoop->input.zoomDelta + msg->amount));
}

MESSAGEHANDLER(Scroll)
{
	CCamera* camera = FreeMapCamera();
	if (!camera || !CheckDragType("Scroll", msg->type) || !CheckPosition("Scroll", "point", msg->position))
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
	else
	{
		int x, y;
		ScreenPoint(msg->position, x, y);
		CVector3D origin, dir;
		camera->BuildCameraRay(x, y, origin, dir);
		camera->m_Orientation.Translate(targetPos - dir * targetDistance - origin);
		camera->UpdateFrustum();
	}

	lastCameraPos = camera->m_Orientation.GetTranslation();
}

MESSAGEHANDLER(RotateAround)
{
	CCamera* camera = FreeMapCamera();
	if (!camera || !CheckDragType("RotateAround", msg->type) || !CheckPosition("RotateAround", "point", msg->position))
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
	else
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
}

MESSAGEHANDLER(LookAt)
{
	if (!CheckPosition("LookAt", "eye", msg->position) || !CheckPosition("LookAt", "target", msg->target))
		return;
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
	// A focus that is no number (a camera lost in some way) fails these
	// comparisons too, so the reset looks at the map's centre.
	CVector3D target = c;
	if (!(c.X >= 0.f && c.X < extent && c.Z >= 0.f && c.Z < extent))
		target = CVector3D(extent / 2.f, c.Y, extent / 2.f);
	if (!IsSaneNumber(target.Y))
		target.Y = terrain ? terrain->GetExactGroundLevel(target.X, target.Z) : 0.f;
	// The reset's zoom is the default one: a zoom still pending would move
	// the camera away from it.
	g_GameLoop->input.zoomDelta = 0.f;
	session->ResetCameraTarget(target);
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
	if (!camera || !CheckPoint("SetView", "point", msg->info.posX, msg->info.posY, msg->info.posZ))
		return;
	IEditorSession* session = GetEditorSession();
	session->ResetCameraTarget(session->GetFocus(*camera));
	session->ResetCameraTarget(CVector3D(msg->info.posX, msg->info.posY, msg->info.posZ));
	camera->UpdateFrustum();
}

}	// namespace DrevosMessage
