#include "graphics/GameView.h"

#include <cmath>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "kt/ConfigDB.h"
#include "maths/Matrix3D.h"
#include "maths/Vector3D.h"

namespace
{
// The defaults of the configuration keys when a key has no value.
const float DEFAULT_ROTATE_X_DEGREES = 35.f;
const float DEFAULT_ROTATE_Y_DEGREES = 0.f;
const float DEFAULT_ZOOM = 120.f;

float ConfigFloat(const char* key, float fallback)
{
	float value = fallback;
	if (CConfigDB::IsInitialised())
		if (CConfigValue* configValue = CConfigDB::GetSingleton().GetValue(CFG_SYSTEM, key))
			configValue->GetFloat(value);
	return value;
}
}

class CGameViewImpl
{
public:
	explicit CGameViewImpl(CGame* game) : m_Game(game), m_Cinema(&m_ViewCamera) {}

	CGame* m_Game;
	CCamera m_ViewCamera;
	CCinemaManager m_Cinema;
};

CGameView::CGameView(CGame* game) : m(new CGameViewImpl(game))
{
}

CGameView::~CGameView() = default;

CCamera* CGameView::GetCamera()
{
	return &m->m_ViewCamera;
}

CCinemaManager* CGameView::GetCinema()
{
	return &m->m_Cinema;
}

void CGameView::ResetCameraTarget(const CVector3D& target)
{
	const float pitch = ConfigFloat("view.rotate.x.default", DEFAULT_ROTATE_X_DEGREES) * (float)M_PI / 180.f;
	const float yaw = ConfigFloat("view.rotate.y.default", DEFAULT_ROTATE_Y_DEGREES) * (float)M_PI / 180.f;
	const float zoom = ConfigFloat("view.zoom.default", DEFAULT_ZOOM);

	CMatrix3D orientation;
	orientation.SetIdentity();
	orientation.RotateX(pitch);
	orientation.RotateY(yaw);
	const CVector3D position = target - orientation.GetIn() * zoom;
	orientation.Translate(position);
	m->m_ViewCamera.m_Orientation = orientation;
	m->m_ViewCamera.UpdateFrustum();
}
