#ifndef INCLUDED_GAMEVIEW
#define INCLUDED_GAMEVIEW

/*
CGameView: the in-game view of a running game. It owns the view camera the
player sees through and the cull camera whose frustum decides what is drawn,
and steers them every frame from the held hotkeys, edge scrolling, mouse
dragging, the wheel hotkeys, a followed entity or a playing cinematic path;
it is the renderer's Scene for the game (the visible terrain patches and the
simulation's render submission); it owns the cinematic path manager and the
line-of-sight and territory textures; it re-lights the world when the light
environment changes; and it is the script object "GameView" with the
read-write flags "culling", "lockCullCamera" and "constrainCamera".

Camera control works on damped values (position x, y, z, zoom, pitch, yaw):
each has a target that input moves and a current value that follows it by
(1 - smoothness^(10 dt)) of the distance per frame, and stays put when the
distance is below its minimum step. While constrained, pitch, distance to
the focus and the map's bounds are clamped; the yaw stays in [-pi, pi).

While a cinematic path plays, manual control, following, smoothing and
constraints are suspended. Main thread only.
*/

#include <memory>

#include "graphics/LOSTexture.h"
#include "graphics/TerritoryTexture.h"
#include "lib/input.h"
#include "renderer/Scene.h"
#include "simulation2/system/Entity.h"

class CCamera;
class CCinemaManager;
class CGame;
class CGameViewImpl;
class CJoystick;
class CObjectManager;
class CVector3D;
class IJSObject;
class JSObject;
struct SViewPort;

class CGameView : public Scene
{
public:
	explicit CGameView(CGame* game);
	~CGameView() override;

	CGameView(const CGameView&) = delete;
	CGameView& operator=(const CGameView&) = delete;

	// The view camera's projection: near and far planes, vertical field of
	// view in radians (20 degrees).
	static constexpr float defaultNear = 16.f, defaultFar = 4096.f;
	static constexpr float defaultFOV = 0.34906584f;

	// The view camera's viewport, and its projection again.
	void SetViewport(const SViewPort& viewport);

	// Registers the view's load tasks: "CGameView init" (Initialize),
	// "LoadTerrainTextures", "LoadAlphaMaps" (the renderer's blend masks) and
	// "LoadWaterTextures" (until which no water is drawn).
	void RegisterInit();
	// Reads the camera configuration and takes the default angles. 0.
	int Initialize();

	// The frame's camera control (dt seconds).
	void Update(float dt);
	// The cull camera follows the view camera unless locked; both go to the
	// renderer; the light environment and player colours are checked.
	void BeginFrame();
	void Render();

	// Drops what the load tasks loaded: the terrain textures, the blend
	// masks and the water's animated textures. The destructor calls it,
	// unless told to keep them: they are shared by every game, so a view
	// that goes while another game goes on with them leaves them loaded.
	void UnloadResources();
	void KeepResourcesWhenDestroyed() { m_KeepsResources = true; }

	// The hotkeys the view answers: "wireframe", the wheel zoom and rotation
	// and "camera.reset"; every other event passes.
	InReaction HandleEvent(const SDL_Event* ev);

	void EnumerateObjects(const CFrustum& frustum, SceneCollector* collector) override;
	CLOSTexture& GetLOSTexture() override;
	CTerritoryTexture& GetTerritoryTexture() override;

	// The actor cache of the game's units.
	CObjectManager& GetObjectManager();

	CCamera* GetCamera();
	CCamera* GetCullCamera();
	CCinemaManager* GetCinema();

	// Moves the camera so that its focus lands on the target (keeping the
	// height when asked); stops following.
	void MoveCameraTarget(const CVector3D& target, bool keepHeight = false);
	// Looks at the target from the default angles and distance, without
	// smoothing; stops following.
	void ResetCameraTarget(const CVector3D& target);
	// Back to the default angles and distance around the current focus.
	void ResetCameraAngleZoom();

	// The device whose configured axes pan, rotate and zoom the camera while
	// it is open (g_Joystick unless set; not owned).
	void SetJoystick(CJoystick* joystick);

	// Follows the entity (0 stops), from above or through its eyes.
	void CameraFollow(entity_id_t entity, bool firstPerson);
	entity_id_t GetFollowedEntity();

	// The yaw target, for the script functions and tests (radians).
	double GetYawTarget() const;
	void SetYawTarget(double yaw);

	bool GetCulling() const;
	bool GetConstrainCamera() const;
	bool GetLockCullCamera() const;

	// The script object of class "GameView", made on first use, and the
	// bound native behind it.
	JSObject* GetScript();
	IJSObject* GetScriptObject();
	// Defines the class "GameView" (once per scripting host).
	static void ScriptingInit();

private:
	std::unique_ptr<CGameViewImpl> m;
	bool m_KeepsResources = false;
};

// The view's place in the input handler chain: with the window focused and a
// started game, the game's view answers the event.
InReaction game_view_handler(const SDL_Event* ev);

#endif
