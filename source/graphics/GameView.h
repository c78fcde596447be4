#ifndef INCLUDED_GAMEVIEW
#define INCLUDED_GAMEVIEW

// CGameView: the in-game view of a running game. It owns the view camera and
// the cinematic path manager, and places the camera where the map readers,
// the minimap and the GUI ask.
//
// Main thread only.

#include <memory>

class CCamera;
class CCinemaManager;
class CGame;
class CGameViewImpl;
class CVector3D;

class CGameView
{
public:
	explicit CGameView(CGame* game);
	~CGameView();

	CGameView(const CGameView&) = delete;
	CGameView& operator=(const CGameView&) = delete;

	CCamera* GetCamera();
	CCinemaManager* GetCinema();

	// Looks at the target from the default angles and distance, without
	// smoothing.
	void ResetCameraTarget(const CVector3D& target);

private:
	std::unique_ptr<CGameViewImpl> m;
};

#endif
