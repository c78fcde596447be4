/*
 * Turns player input into the game's camera and hands the visible world to the renderer. Update
 * gathers hotkeys, mouse and joystick into target values, limits them, moves the current values
 * towards them and builds the view camera from the result. BeginFrame then derives the cull camera
 * from it and relights the world after a light change, and Render passes the view to the renderer
 * as the scene, which EnumerateObjects fills. CGameViewImpl holds the state shared by these steps.
 * Initialize has to run before the first Update, since speeds and limits are zero until it reads
 * them.
 */
#include "graphics/GameView.h"

#include <cmath>

#include "graphics/Camera.h"
#include "graphics/ColladaManager.h"
#include "graphics/MeshManager.h"
#include "graphics/ObjectManager.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/CinemaManager.h"
#include "graphics/LOSTexture.h"
#include "graphics/LightEnv.h"
#include "graphics/Patch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainTextureManager.h"
#include "graphics/TerritoryTexture.h"
#include "graphics/ModelAbstract.h"
#include "graphics/Unit.h"
#include "graphics/UnitManager.h"
#include "kt/ConfigDB.h"
#include "kt/Game.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "kt/Joystick.h"
#include "kt/LoaderThunks.h"
#include "kt/Profile.h"
#include "kt/World.h"
#include "maths/Bound.h"
#include "maths/Frustum.h"
#include "maths/Matrix3D.h"
#include "maths/Quaternion.h"
#include "maths/Vector3D.h"
#include "renderer/Renderer.h"
#include "renderer/WaterManager.h"
#include "scripting/ScriptableObject.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/helpers/SceneHost.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/system/CmpPtr.h"

namespace
{

const float DEGREES_TO_RADIANS = 0.017453292f;
const float NEAR_PLANE = CGameView::defaultNear, FAR_PLANE = CGameView::defaultFar;
const float VIEW_FOV = CGameView::defaultFOV;
const float CULL_FOV = 0.4537856f;	// 26 degrees, so that nothing pops in at the edges
const CBound FULL_BOX(CVector3D(-1.f, -1.f, -1.f), CVector3D(1.f, 1.f, 1.f));

// A value that follows its target a part of the way each frame.
struct SDampedValue
{
	// With smoothness 0 a value reaches its target in one frame of non-zero length, because pow(0,
	// 10 * dt) is 0.
	SDampedValue(float minimumStep) : target(0), current(0), minimumStep(minimumStep), smoothness(0) {}

	// The change of the current value in a frame of dt seconds.
	double Update(float dt)
	{
		// The share of the gap that remains is smoothness to the power 10 * dt, so the pace does
		// not depend on the frame rate. With smoothness 0.5, one frame of 0.1 s leaves 0.5 of the
		// gap, and two of 0.05 s leave 0.707 * 0.707, also 0.5.
		const double diff = target - current;
		// A gap below the minimum step is left open, which ends the endless approach. The rest is
		// not lost: it counts again once the target moves on.
		if (minimumStep > std::fabs(diff))
			return 0;
		const double change = (1.0 - std::pow((double)smoothness, 10.0 * dt)) * diff;
		current += change;
		return change;
	}

	void Add(double delta)
	{
		target += delta;
		current += delta;
	}

	double target, current;
	float minimumStep, smoothness;
};

// Height 0 stands in when there is no renderer or no water manager, so focus searches also work
// without graphics.
float WaterHeight()
{
	return CRenderer::IsInitialised() && CRenderer::GetSingleton().m_WaterManager ? CRenderer::GetSingleton().m_WaterManager->m_WaterHeight : 0.f;
}

}

// The damped values are the source of the normal camera: ApplySmooth overwrites the orientation of
// m_ViewCamera from them. The first-person view writes that camera directly and leaves the damped
// positions alone. m_Cinema is given the address of m_ViewCamera, so an instance must stay where
// it was constructed.
class CGameViewImpl : public CJSObject<CGameViewImpl, false>
{
public:
	// Members are built in the order of their declaration, not of this list. The object manager
	// takes references to the mesh manager, the animation manager and the scene host, so those
	// must stay declared before it. Without a renderer it gets null texture and particle managers.
	explicit CGameViewImpl(CGame* game)
		: m_Game(game), m_MeshManager(m_ColladaManager), m_SkeletonAnimManager(m_ColladaManager), m_SceneHost(*game->GetSimulation2()),
		  m_ObjectManager(m_MeshManager, m_SkeletonAnimManager, CRenderer::IsInitialised() ? &CRenderer::GetSingleton().GetTextureManager() : nullptr,
			  CRenderer::IsInitialised() ? &CRenderer::GetSingleton().GetParticleManager() : nullptr, &m_SceneHost),
		  m_LOSTexture(*game->GetSimulation2()), m_TerritoryTexture(*game->GetSimulation2()),
		  LockCullCamera(false), Culling(true), ConstrainCamera(true), m_Cinema(&m_ViewCamera), m_FollowEntity(INVALID_ENTITY),
		  m_FollowFirstPerson(false), m_Joystick(&g_Joystick), m_LastMouseX(0), m_LastMouseY(0), PosX(0.01f), PosY(0.01f), PosZ(0.01f), Zoom(0.1f),
		  RotateX(0.001f), RotateY(0.001f)
	{
		// A setting whose key is absent from the configuration keeps this zero.
		for (float& setting : m_Settings)
			setting = 0.f;
		for (int& axis : m_JoystickAxes)
			axis = -1;
	}

	// The order must match the key table in Initialize, which is indexed by these values. Minimum,
	// maximum and default angles are in degrees, while the rotation speeds are added to radians
	// without conversion.
	enum
	{
		SCROLL_SPEED,
		ROTATE_X_SPEED,
		ROTATE_X_MIN,
		ROTATE_X_MAX,
		ROTATE_X_DEFAULT,
		ROTATE_Y_SPEED,
		ROTATE_Y_SPEED_WHEEL,
		ROTATE_Y_DEFAULT,
		DRAG_SPEED,
		ZOOM_SPEED,
		ZOOM_SPEED_WHEEL,
		ZOOM_MIN,
		ZOOM_MAX,
		ZOOM_DEFAULT,
		NUM_SETTINGS
	};

	// The order must match the axis table in Initialize.
	enum
	{
		JOYSTICK_PAN_X,
		JOYSTICK_PAN_Y,
		JOYSTICK_ROTATE_X,
		JOYSTICK_ROTATE_Y,
		JOYSTICK_ZOOM_IN,
		JOYSTICK_ZOOM_OUT,
		NUM_JOYSTICK_AXES
	};

	CGame* m_Game;
	// The actor caches of the game's units (members go in reverse order).
	CColladaManager m_ColladaManager;
	CMeshManager m_MeshManager;
	CSkeletonAnimManager m_SkeletonAnimManager;
	CSimulationSceneHost m_SceneHost;
	CObjectManager m_ObjectManager;
	CLOSTexture m_LOSTexture;
	CTerritoryTexture m_TerritoryTexture;
	CCamera m_ViewCamera;
	CCamera m_CullCamera;
	// Script-visible flags (the names are the script's).
	bool LockCullCamera;
	bool Culling;
	bool ConstrainCamera;
	// The light the world was last lit with; BeginFrame compares it with g_LightEnv to notice a
	// change.
	CLightEnv m_CachedLightEnv;
	CCinemaManager m_Cinema;
	entity_id_t m_FollowEntity;
	bool m_FollowFirstPerson;
	float m_Settings[NUM_SETTINGS];
	int m_JoystickAxes[NUM_JOYSTICK_AXES];
	// Not owned. Update uses it without a null check, so it must be a valid object for as long as
	// the view is updated.
	CJoystick* m_Joystick;
	int m_LastMouseX, m_LastMouseY;
	// Positions are in world units and angles in radians. Zoom is not a distance but a running
	// total: only its change per frame matters, as a movement along the view direction.
	SDampedValue PosX, PosY, PosZ, Zoom, RotateX, RotateY;

	float Setting(int i) const { return m_Settings[i]; }

	float Axis(int i) const { return m_Joystick->GetAxisValue(m_JoystickAxes[i]); }

	// The view camera's copy with the orientation from the chosen values.
	CCamera SetupFromTargets() const { return Setup(RotateX.target, RotateY.target, PosX.target, PosY.target, PosZ.target); }
	// Pairs the current angles with the target position. Update swings the target position round
	// the focus with each turn it applies, so that position belongs to the current angles, not to
	// the target ones.
	CCamera SetupSmoothRotation() const { return Setup(RotateX.current, RotateY.current, PosX.target, PosY.target, PosZ.target); }
	CCamera SetupSmooth() const { return Setup(RotateX.current, RotateY.current, PosX.current, PosY.current, PosZ.current); }

	// Pitch is applied before yaw so that the yaw turns about the world's vertical axis and the
	// horizon stays level. Viewport and projection come with the copy, but so does the old
	// frustum, which is not recomputed here.
	CCamera Setup(double pitch, double yaw, double x, double y, double z) const
	{
		CCamera camera = m_ViewCamera;
		camera.m_Orientation.SetIdentity();
		camera.m_Orientation.RotateX((float)pitch);
		camera.m_Orientation.RotateY((float)yaw);
		camera.m_Orientation.Translate((float)x, (float)y, (float)z);
		return camera;
	}

	CTerrain* Terrain() const { return m_Game->GetWorld()->GetTerrain(); }

	CVector3D Focus(const CCamera& camera) const
	{
		return camera.GetFocus(*Terrain(), WaterHeight());
	}

	// With currentToo the view jumps by delta and the gap still to be smoothed stays the same;
	// without it the camera glides there.
	void AddToPosition(const CVector3D& delta, bool currentToo)
	{
		PosX.target += delta.X;
		PosY.target += delta.Y;
		PosZ.target += delta.Z;
		if (currentToo)
		{
			PosX.current += delta.X;
			PosY.current += delta.Y;
			PosZ.current += delta.Z;
		}
	}

	// Keeps the distance to the focus within the zoom limits by sliding the position along the
	// view direction. With limits 50 and 200, a distance of 230 gives m = 30 and moves the camera
	// 30 forward; a distance of 40 gives m = -10 and moves it 10 back.
	void ClampDistance(bool currentToo)
	{
		if (!ConstrainCamera)
			return;
		const CCamera camera = SetupSmoothRotation();
		const CVector3D forward = camera.m_Orientation.GetIn();
		const CVector3D position = camera.m_Orientation.GetTranslation();
		const CVector3D focus = Focus(camera);
		const float d = (focus - position).Dot(forward);
		const float clamped = std::max(std::min(d, Setting(ZOOM_MAX)), Setting(ZOOM_MIN));
		const float m = d - clamped;
		if (m != 0.f)
			AddToPosition(forward * m, currentToo);
	}

	// The frustum is derived from the orientation, so it has to be refreshed after each change of
	// it.
	void ApplySmooth()
	{
		m_ViewCamera.m_Orientation = SetupSmooth().m_Orientation;
		m_ViewCamera.UpdateFrustum(FULL_BOX);
	}

	static void ScriptingInit()
	{
		AddProperty(L"culling", &CGameViewImpl::Culling);
		AddProperty(L"lockCullCamera", &CGameViewImpl::LockCullCamera);
		AddProperty(L"constrainCamera", &CGameViewImpl::ConstrainCamera);
		CJSObject<CGameViewImpl, false>::ScriptingInit("GameView");
	}
};

CGameView::CGameView(CGame* game) : m(new CGameViewImpl(game))
{
	// At least one pixel each way, so the viewport is never empty when no screen size is set.
	SViewPort viewport = { 0, 0, (size_t)std::max(g_xres, 1), (size_t)std::max(g_yres, 1) };
	m->m_ViewCamera.SetViewPort(viewport);
	m->m_ViewCamera.SetProjection(NEAR_PLANE, FAR_PLANE, VIEW_FOV);
	// Must come before the copy below, so that the cull camera starts with a valid orientation and
	// frustum too.
	m->ApplySmooth();
	m->m_CullCamera = m->m_ViewCamera;
	if (CRenderer::IsInitialised())
		CRenderer::GetSingleton().SetSceneCamera(m->m_ViewCamera, m->m_CullCamera);
}

CGameView::~CGameView()
{
	if (!m_KeepsResources)
		UnloadResources();
}

// Gives back what the loading tasks of RegisterInit brought in. Those textures belong to shared
// singletons, not to the view, so each singleton is checked for existence first.
void CGameView::UnloadResources()
{
	if (CTerrainTextureManager::IsInitialised())
		CTerrainTextureManager::GetSingleton().UnloadTerrainTextures();
	if (CRenderer::IsInitialised())
	{
		CRenderer& renderer = CRenderer::GetSingleton();
		renderer.UnloadAlphaMaps();
		if (renderer.m_WaterManager)
			renderer.m_WaterManager->UnloadWaterTextures();
	}
}

void CGameView::SetViewport(const SViewPort& viewport)
{
	m->m_ViewCamera.SetViewPort(viewport);
	m->m_ViewCamera.SetProjection(NEAR_PLANE, FAR_PLANE, VIEW_FOV);
}

namespace
{
int LoadTerrainTexturesTask(void*, double)
{
	// Textures kept from an earlier view are still in the list, and then nothing is loaded again.
	if (CTerrainTextureManager::IsInitialised() && CTerrainTextureManager::GetSingleton().GetTextures().empty())
		CTerrainTextureManager::GetSingleton().LoadTerrainTextures();
	return 0;
}

int LoadAlphaMapsTask(void*, double)
{
	if (CRenderer::IsInitialised())
		return CRenderer::GetSingleton().LoadAlphaMaps();
	return 0;
}

int LoadWaterTexturesTask(void*, double)
{
	if (CRenderer::IsInitialised() && CRenderer::GetSingleton().m_WaterManager)
		return CRenderer::GetSingleton().m_WaterManager->LoadWaterTextures();
	return 0;
}
}

// Only queues the work. The first task holds a plain pointer to this view, so the view must
// outlive the loading.
void CGameView::RegisterInit()
{
	RegMemFun(this, &CGameView::Initialize, L"CGameView init", 1);
	LDR_Register(LoadTerrainTexturesTask, nullptr, L"LoadTerrainTextures", 60);
	LDR_Register(LoadAlphaMapsTask, nullptr, L"LoadAlphaMaps", 5);
	LDR_Register(LoadWaterTexturesTask, nullptr, L"LoadWaterTextures", 80);
}

int CGameView::Initialize()
{
	static const char* const keys[CGameViewImpl::NUM_SETTINGS] = { "view.scroll.speed", "view.rotate.x.speed", "view.rotate.x.min",
		"view.rotate.x.max", "view.rotate.x.default", "view.rotate.y.speed", "view.rotate.y.speed.wheel", "view.rotate.y.default",
		"view.drag.speed", "view.zoom.speed", "view.zoom.speed.wheel", "view.zoom.min", "view.zoom.max", "view.zoom.default" };
	static const char* const axes[CGameViewImpl::NUM_JOYSTICK_AXES] = { "joystick.camera.pan.x", "joystick.camera.pan.y", "joystick.camera.rotate.x",
		"joystick.camera.rotate.y", "joystick.camera.zoom.in", "joystick.camera.zoom.out" };
	if (CConfigDB::IsInitialised())
	{
		CConfigDB& config = CConfigDB::GetSingleton();
		for (int i = 0; i < CGameViewImpl::NUM_SETTINGS; ++i)
			if (CConfigValue* value = config.GetValue(CFG_SYSTEM, keys[i]))
				value->GetFloat(m->m_Settings[i]);
		for (int i = 0; i < CGameViewImpl::NUM_JOYSTICK_AXES; ++i)
			if (CConfigValue* value = config.GetValue(CFG_SYSTEM, axes[i]))
				value->GetInt(m->m_JoystickAxes[i]);
		// The three position axes share one key, so a diagonal movement is smoothed along a
		// straight line.
		const struct
		{
			const char* key;
			SDampedValue* value;
		} smoothness[] = { { "view.pos.smoothness", &m->PosX }, { "view.pos.smoothness", &m->PosY }, { "view.pos.smoothness", &m->PosZ },
			{ "view.zoom.smoothness", &m->Zoom }, { "view.rotate.x.smoothness", &m->RotateX }, { "view.rotate.y.smoothness", &m->RotateY } };
		for (const auto& s : smoothness)
			if (CConfigValue* value = config.GetValue(CFG_SYSTEM, s.key))
				value->GetFloat(s.value->smoothness);
	}
	// Target and current are set together so that the game does not open with a turning camera.
	m->RotateX.target = m->RotateX.current = m->Setting(CGameViewImpl::ROTATE_X_DEFAULT) * DEGREES_TO_RADIANS;
	m->RotateY.target = m->RotateY.current = m->Setting(CGameViewImpl::ROTATE_Y_DEFAULT) * DEGREES_TO_RADIANS;
	return 0;
}

// The order of the steps matters: input and following change the targets, the limits then correct
// them, and only after that are the current values smoothed. It returns early without focus,
// during a playing cinematic and in first-person following, and the smoothing is skipped then.
void CGameView::Update(float dt)
{
	if (!g_app_has_focus)
		return;

	// The water stands still while the game is paused, but the camera below can still be moved.
	if (!m->m_Game->IsPaused() && CRenderer::IsInitialised() && CRenderer::GetSingleton().m_WaterManager)
		CRenderer::GetSingleton().m_WaterManager->m_WaterTexTimer += dt;

	// The damped values are not touched while a cinematic plays, so the player's own view resumes
	// from where it was.
	if (m->m_Cinema.IsActive() && m->m_Cinema.IsPlaying())
	{
		m->m_Cinema.Update(dt);
		return;
	}

	const int dx = g_mouse_x - m->m_LastMouseX, dy = g_mouse_y - m->m_LastMouseY;
	m->m_LastMouseX = g_mouse_x;
	m->m_LastMouseY = g_mouse_y;

	typedef CGameViewImpl I;
	if (HotkeyIsPressed("camera.rotate.cw"))
		m->RotateY.target += dt * m->Setting(I::ROTATE_Y_SPEED);
	if (HotkeyIsPressed("camera.rotate.ccw"))
		m->RotateY.target -= dt * m->Setting(I::ROTATE_Y_SPEED);
	if (HotkeyIsPressed("camera.rotate.up"))
		m->RotateX.target -= dt * m->Setting(I::ROTATE_X_SPEED);
	if (HotkeyIsPressed("camera.rotate.down"))
		m->RotateX.target += dt * m->Setting(I::ROTATE_X_SPEED);

	// All sources of panning add up here in camera directions, and one block further down turns
	// the sum into world directions.
	float right = 0.f, forward = 0.f;
	if (HotkeyIsPressed("camera.pan"))
	{
		// Not scaled by dt, because the mouse distance already covers the whole frame. Mouse y
		// grows downwards, hence the minus sign.
		right = dx * m->Setting(I::DRAG_SPEED);
		forward = -dy * m->Setting(I::DRAG_SPEED);
	}

	const float scroll = dt * m->Setting(I::SCROLL_SPEED);
	if (g_mouse_active)
	{
		// The scroll zones are the last two pixel columns and the first four: at a width of 1024,
		// columns 1022 and 1023 scroll right and 0 to 3 scroll left. A pointer outside the window
		// scrolls neither way.
		if (g_xres - 2 <= g_mouse_x && g_mouse_x < g_xres)
			right += scroll;
		else if (0 <= g_mouse_x && g_mouse_x <= 3)
			right -= scroll;
		if (g_yres - 2 <= g_mouse_y && g_mouse_y < g_yres)
			forward -= scroll;
		else if (0 <= g_mouse_y && g_mouse_y <= 3)
			forward += scroll;
	}

	if (HotkeyIsPressed("camera.right"))
		right += scroll;
	if (HotkeyIsPressed("camera.left"))
		right -= scroll;
	if (HotkeyIsPressed("camera.up"))
		forward += scroll;
	if (HotkeyIsPressed("camera.down"))
		forward -= scroll;

	if (m->m_Joystick->IsEnabled())
	{
		right += m->Axis(I::JOYSTICK_PAN_X) * m->Setting(I::SCROLL_SPEED) * dt;
		forward -= m->Axis(I::JOYSTICK_PAN_Y) * m->Setting(I::SCROLL_SPEED) * dt;
		m->RotateX.target += m->Axis(I::JOYSTICK_ROTATE_X) * m->Setting(I::ROTATE_X_SPEED) * dt;
		m->RotateY.target -= m->Axis(I::JOYSTICK_ROTATE_Y) * m->Setting(I::ROTATE_Y_SPEED) * dt;
		// The zoom axes are triggers, which rest at -1.
		m->Zoom.target += (m->Axis(I::JOYSTICK_ZOOM_IN) + 1.0f) / 2.0f * m->Setting(I::ZOOM_SPEED) * dt;
		// Mapping (value + 1) / 2 turns rest at -1 into no zoom, 0 into half speed and 1 into full
		// speed. Two triggers pulled equally cancel out.
		m->Zoom.target -= (m->Axis(I::JOYSTICK_ZOOM_OUT) + 1.0f) / 2.0f * m->Setting(I::ZOOM_SPEED) * dt;
	}

	// Panning by hand ends the following of a unit. Opposite keys that cancel to zero do not.
	if (right != 0.f || forward != 0.f)
	{
		m->m_FollowEntity = INVALID_ENTITY;
		// The current yaw is used, not the target, so panning matches what is on screen during a
		// turn. At yaw 0 right is +X and forward is +Z; at a quarter turn right is -Z and forward
		// is +X.
		const float a = (float)m->RotateY.current, s = std::sin(a), c = std::cos(a);
		m->PosX.target += right * c;
		m->PosZ.target -= right * s;
		m->PosX.target += forward * s;
		m->PosZ.target += forward * c;
	}

	if (m->m_FollowEntity != INVALID_ENTITY)
	{
		CSimulation2& sim = *m->m_Game->GetSimulation2();
		CmpPtr<ICmpPosition> cmpPosition(sim, m->m_FollowEntity);
		// Following ends for good here: an entity that comes back into the world later is not
		// picked up again.
		if (!cmpPosition || !cmpPosition->IsInWorld())
			m->m_FollowEntity = INVALID_ENTITY;
		else
		{
			// The interpolated position between simulation turns keeps the camera from jerking
			// once per turn.
			const float offset = sim.GetLastFrameOffset();
			const CVector3D p = cmpPosition->GetInterpolatedTransform(offset, false).GetTranslation();
			if (m->m_FollowFirstPerson)
			{
				// Only the angle is used from this call. The camera sits 4 units above the
				// entity's position, pitched by 7.5 degrees, and is written directly, so the
				// smoothing and the limits below do not apply.
				float x, z, angle;
				cmpPosition->GetInterpolatedPosition2D(offset, x, z, angle);
				m->m_ViewCamera.m_Orientation.SetIdentity();
				m->m_ViewCamera.m_Orientation.RotateX(0.1308997f);
				m->m_ViewCamera.m_Orientation.RotateY(angle);
				m->m_ViewCamera.m_Orientation.Translate(p.X, p.Y + 4.f, p.Z);
				m->m_ViewCamera.UpdateFrustum(FULL_BOX);
				return;
			}
			// Shifts the target by the distance between the point looked at and the unit, which
			// keeps angle and zoom as they are.
			const CVector3D focus = m->Focus(m->SetupSmoothRotation());
			m->AddToPosition(p - focus, false);
		}
	}

	if (HotkeyIsPressed("camera.zoom.in"))
		m->Zoom.target += dt * m->Setting(I::ZOOM_SPEED);
	if (HotkeyIsPressed("camera.zoom.out"))
		m->Zoom.target -= dt * m->Setting(I::ZOOM_SPEED);

	// The smoothed change of the zoom total becomes a step along the view direction. It goes into
	// the position targets only, so the position smoothing below applies to it as well.
	const double zoomChange = m->Zoom.Update(dt);
	if (zoomChange != 0)
		m->AddToPosition(m->m_ViewCamera.m_Orientation.GetIn() * (float)zoomChange, false);

	if (m->ConstrainCamera)
	{
		const double maxPitch = m->Setting(I::ROTATE_X_MAX) * DEGREES_TO_RADIANS, minPitch = m->Setting(I::ROTATE_X_MIN) * DEGREES_TO_RADIANS;
		m->RotateX.target = std::max(std::min(m->RotateX.target, maxPitch), minPitch);
	}

	// Comes after panning, following and zooming, since each of them can change the distance to
	// the focus.
	m->ClampDistance(false);

	if (m->ConstrainCamera)
	{
		const CCamera camera = m->SetupSmoothRotation();
		CVector3D focus = m->Focus(camera);
		const CVector3D position = camera.m_Orientation.GetTranslation();
		// The ground search clamps its point to the map, which would hold the
		// offset of a camera off the map and let it stay there: the bounds
		// take the point where the view ray meets the focus's height.
		const CVector3D in = camera.m_Orientation.GetIn();
		// Only a ray that points down meets the focus's height ahead of the camera; a level one
		// would divide by zero.
		if (in.Y < 0.f)
		{
			// With the camera at height 100, the focus at 0 and in.Y = -0.5, t is 200, so the
			// point lies 200 units along the ray.
			const float t = (focus.Y - position.Y) / in.Y;
			focus.X = position.X + in.X * t;
			focus.Z = position.Z + in.Z * t;
		}
		// Taken after the focus was replaced, so that adding it back below leaves the target
		// unchanged when no bound is hit.
		const float offsetX = position.X - focus.X, offsetZ = position.Z - focus.Z;
		const float extent = (float)(m->Terrain()->GetVerticesPerSide() - 1) * TERRAIN_TILE_SIZE;
		CmpPtr<ICmpRangeManager> cmpRangeManager(*m->m_Game->GetSimulation2(), SYSTEM_ENTITY);
		if (cmpRangeManager && cmpRangeManager->GetLosCircular())
		{
			// The map is a circle around (r, r), and the focus may lie up to 8 units outside it.
			// Normalize gets no zero vector, as the length exceeds r + 8 at that point.
			const float r = extent / 2;
			CVector3D d(focus.X - r, 0.f, focus.Z - r);
			if (d.Length() > r + 8.f)
			{
				d.Normalize();
				focus.X = r + (r + 8.f) * d.X;
				focus.Z = r + (r + 8.f) * d.Z;
			}
		}
		else
		{
			focus.X = std::max(std::min(focus.X, extent + 8.f), -8.f);
			focus.Z = std::max(std::min(focus.Z, extent + 8.f), -8.f);
		}
		// The height is left alone; only the horizontal position is bounded.
		m->PosX.target = focus.X + offsetX;
		m->PosZ.target = focus.Z + offsetZ;
	}

	m->PosX.Update(dt);
	m->PosY.Update(dt);
	m->PosZ.Update(dt);

	{
		// Copied before the yaw advances, so that the focus and the offset belong to the old
		// angle.
		const CCamera camera = m->SetupSmooth();
		const double change = m->RotateY.Update(dt);
		if (change != 0)
		{
			const CVector3D focus = m->Focus(camera);
			// The camera swings round the focus instead of turning on the spot, which keeps the
			// same ground point in the centre. Target and current position move together, so the
			// swing is not smoothed a second time.
			const CVector3D o = camera.m_Orientation.GetTranslation() - focus;
			CQuaternion q;
			q.FromAxisAngle(CVector3D(0.f, 1.f, 0.f), (float)change);
			const CVector3D rotated = q.Rotate(o);
			m->AddToPosition(rotated - o, true);
		}
	}

	{
		// Built anew, because the yaw step above may have changed both the angle and the position.
		const CCamera camera = m->SetupSmooth();
		const double change = m->RotateX.Update(dt);
		if (change != 0)
		{
			// The negated left vector is the camera's right, the horizontal axis a change of pitch
			// turns about.
			const CVector3D axis = -camera.m_Orientation.GetLeft();
			const CVector3D focus = m->Focus(m->m_ViewCamera);
			const CVector3D o = camera.m_Orientation.GetTranslation() - focus;
			CQuaternion q;
			q.FromAxisAngle(axis, (float)change);
			const CVector3D rotated = q.Rotate(o);
			m->AddToPosition(rotated - o, true);
		}
	}

	// The yaw stays in [-pi, pi) without a jump in the smoothing.
	const double pi = 3.1415927410125732;
	// A target of 3.5 gives 6.642, the remainder 0.358 and finally -2.783, the same direction one
	// full turn lower. For negative input fmod returns a negative remainder, which the next step
	// lifts by a turn.
	double t = std::fmod(m->RotateY.target + pi, 2 * pi);
	if (t < 0)
		t += 2 * pi;
	t -= pi;
	// Current shifts by the same amount as the target, so the gap between them is kept. This has
	// to happen before the target is overwritten.
	m->RotateY.current += t - m->RotateY.target;
	m->RotateY.target = t;

	m->ApplySmooth();
}

void CGameView::BeginFrame()
{
	// While locked, the cull camera keeps its last frustum and the view camera moves on, which
	// shows what is being culled.
	if (!m->LockCullCamera)
	{
		m->m_CullCamera = m->m_ViewCamera;
		m->m_CullCamera.SetProjection(NEAR_PLANE, FAR_PLANE, CULL_FOV);
		m->m_CullCamera.UpdateFrustum(FULL_BOX);
	}
	if (CRenderer::IsInitialised())
		CRenderer::GetSingleton().SetSceneCamera(m->m_ViewCamera, m->m_CullCamera);

	// The light environment changed: the world is lit again.
	if (g_LightEnv != m->m_CachedLightEnv)
	{
		// Compared before the cached copy is replaced below. Only a different lighting model needs
		// new shaders; other light changes just need the terrain and the units relit.
		if (g_LightEnv.GetLightingModel() != m->m_CachedLightEnv.GetLightingModel() && CRenderer::IsInitialised())
			CRenderer::GetSingleton().MakeShadersDirty();
		m->m_CachedLightEnv = g_LightEnv;
		if (CTerrain* terrain = m->Terrain())
		{
			PROFILE("update light env");
			terrain->MakeDirty(DIRTY_LIGHTING);
			for (CUnit* unit : m->m_Game->GetWorld()->GetUnitManager().GetUnits())
				unit->GetModel().SetDirtyRec(DIRTY_LIGHTING);
		}
	}

	m->m_Game->CachePlayerColours();
}

void CGameView::Render()
{
	if (CRenderer::IsInitialised())
		CRenderer::GetSingleton().RenderScene(*this);
}

void CGameView::EnumerateObjects(const CFrustum& frustum, SceneCollector* collector)
{
	{
		PROFILE("submit terrain");
		CTerrain* terrain = m->Terrain();
		const ssize_t patches = terrain->GetPatchesPerSide();
		const float waterHeight = WaterHeight() + 0.001f;
		// A patch can be marked by up to nine visible ones. Marking first and submitting in a
		// second pass hands it to the collector once.
		std::vector<bool> marked((size_t)(patches * patches), false);
		for (ssize_t j = 0; j < patches; ++j)
			for (ssize_t i = 0; i < patches; ++i)
			{
				CPatch* patch = terrain->GetPatch(i, j);
				CBound bounds = patch->GetWorldBounds();
				// A patch below the water is still needed where its surface is in view. With the
				// ground's top at 5 and water at 20, the box is raised to 20.001.
				if (bounds[1].Y < waterHeight)
					bounds[1].Y = waterHeight;
				if (m->Culling && !frustum.IsBoxVisible(CVector3D(0.f, 0.f, 0.f), bounds))
					continue;
				// Neighbours too: their skirts and blends reach into this patch.
				for (ssize_t nj = std::max<ssize_t>(j - 1, 0); nj <= std::min(j + 1, patches - 1); ++nj)
					for (ssize_t ni = std::max<ssize_t>(i - 1, 0); ni <= std::min(i + 1, patches - 1); ++ni)
						marked[nj * patches + ni] = true;
			}
		for (ssize_t j = 0; j < patches; ++j)
			for (ssize_t i = 0; i < patches; ++i)
				if (marked[j * patches + i])
					collector->Submit(terrain->GetPatch(i, j));
	}
	{
		PROFILE("submit sim components");
		m->m_Game->GetSimulation2()->RenderSubmit(*collector, frustum, m->Culling);
	}
}

CLOSTexture& CGameView::GetLOSTexture()
{
	return m->m_LOSTexture;
}

CTerritoryTexture& CGameView::GetTerritoryTexture()
{
	return m->m_TerritoryTexture;
}

CObjectManager& CGameView::GetObjectManager()
{
	return m->m_ObjectManager;
}

// The pointer is into the view and dies with it. An orientation set through it lasts until the
// next ApplySmooth.
CCamera* CGameView::GetCamera()
{
	return &m->m_ViewCamera;
}

CCamera* CGameView::GetCullCamera()
{
	return &m->m_CullCamera;
}

CCinemaManager* CGameView::GetCinema()
{
	return &m->m_Cinema;
}

// Only the horizontal target moves when keepHeight is set. The camera glides to the new place,
// except for a correction of the distance, which takes effect at once.
void CGameView::MoveCameraTarget(const CVector3D& target, bool keepHeight)
{
	const CVector3D focus = m->Focus(m->SetupFromTargets());
	m->PosX.target += target.X - focus.X;
	m->PosZ.target += target.Z - focus.Z;
	if (!keepHeight)
		m->PosY.target += target.Y - focus.Y;
	m->ClampDistance(true);
	m->m_FollowEntity = INVALID_ENTITY;
}

void CGameView::ResetCameraTarget(const CVector3D& target)
{
	typedef CGameViewImpl I;
	const float pitch = m->Setting(I::ROTATE_X_DEFAULT) * DEGREES_TO_RADIANS, yaw = m->Setting(I::ROTATE_Y_DEFAULT) * DEGREES_TO_RADIANS;
	CMatrix3D orientation;
	orientation.SetIdentity();
	orientation.RotateX(pitch);
	orientation.RotateY(yaw);
	// Steps back from the target along the view direction: at a pitch of 30 degrees and a default
	// zoom of 100 the camera ends up 50 above the target.
	const CVector3D position = target - orientation.GetIn() * m->Setting(I::ZOOM_DEFAULT);
	m->PosX.target = m->PosX.current = position.X;
	m->PosY.target = m->PosY.current = position.Y;
	m->PosZ.target = m->PosZ.current = position.Z;
	m->RotateX.target = m->RotateX.current = pitch;
	m->RotateY.target = m->RotateY.current = yaw;
	m->ClampDistance(true);
	// Applied at once, so the camera is right even before the next Update.
	m->ApplySmooth();
	m->m_FollowEntity = INVALID_ENTITY;
}

void CGameView::ResetCameraAngleZoom()
{
	typedef CGameViewImpl I;
	const CCamera camera = m->SetupFromTargets();
	const CVector3D forward = camera.m_Orientation.GetIn();
	const float d = (m->Focus(camera) - camera.m_Orientation.GetTranslation()).Dot(forward);
	// At a distance of 150 and a default of 100, this adds 50 to the zoom, which moves the camera
	// 50 forward. Only targets change here, so the reset is smoothed.
	m->Zoom.target += d - m->Setting(I::ZOOM_DEFAULT);
	m->RotateX.target = m->Setting(I::ROTATE_X_DEFAULT) * DEGREES_TO_RADIANS;
	m->RotateY.target = m->Setting(I::ROTATE_Y_DEFAULT) * DEGREES_TO_RADIANS;
}

void CGameView::SetJoystick(CJoystick* joystick)
{
	m->m_Joystick = joystick;
}

void CGameView::CameraFollow(entity_id_t entity, bool firstPerson)
{
	m->m_FollowEntity = entity;
	m->m_FollowFirstPerson = firstPerson;
}

entity_id_t CGameView::GetFollowedEntity()
{
	return m->m_FollowEntity;
}

double CGameView::GetYawTarget() const
{
	return m->RotateY.target;
}

// In radians, and any turn count is accepted: Update wraps it. The way to go is not shortened, so
// a target 7 radians ahead is turned through in full.
void CGameView::SetYawTarget(double yaw)
{
	m->RotateY.target = yaw;
}

bool CGameView::GetCulling() const
{
	return m->Culling;
}

bool CGameView::GetConstrainCamera() const
{
	return m->ConstrainCamera;
}

bool CGameView::GetLockCullCamera() const
{
	return m->LockCullCamera;
}

InReaction CGameView::HandleEvent(const SDL_Event* ev)
{
	const char* hotkey = HotkeyEventName(ev);
	if (!hotkey)
		return INPUT_PASS;
	// Wheel steps are fixed amounts per event, unlike the held keys in Update, which are scaled by
	// the frame time.
	typedef CGameViewImpl I;
	const std::string name(hotkey);
	if (name == "wireframe")
	{
		if (!CRenderer::IsInitialised())
			return INPUT_HANDLED;
		CRenderer& renderer = CRenderer::GetSingleton();
		// Cycles solid, edged, wireframe and back to solid. The model mode decides, and the
		// terrain mode is set to match it.
		const CRenderer::ERenderMode next = renderer.m_ModelRenderMode == CRenderer::POLYGON_SOLID ? CRenderer::POLYGON_EDGED
			: renderer.m_ModelRenderMode == CRenderer::POLYGON_EDGED ? CRenderer::POLYGON_WIREFRAME : CRenderer::POLYGON_SOLID;
		renderer.m_ModelRenderMode = renderer.m_TerrainRenderMode = next;
	}
	else if (name == "camera.zoom.wheel.in")
		m->Zoom.target += m->Setting(I::ZOOM_SPEED_WHEEL);
	else if (name == "camera.zoom.wheel.out")
		m->Zoom.target -= m->Setting(I::ZOOM_SPEED_WHEEL);
	else if (name == "camera.rotate.wheel.cw")
		m->RotateY.target += m->Setting(I::ROTATE_Y_SPEED_WHEEL);
	else if (name == "camera.rotate.wheel.ccw")
		m->RotateY.target -= m->Setting(I::ROTATE_Y_SPEED_WHEEL);
	else if (name == "camera.reset")
		ResetCameraAngleZoom();
	else
		return INPUT_PASS;
	return INPUT_HANDLED;
}

JSObject* CGameView::GetScript()
{
	return m->GetScript();
}

IJSObject* CGameView::GetScriptObject()
{
	// Ownership stays with the view, so the caller must not delete the object.
	return m.get();
}

void CGameView::ScriptingInit()
{
	CGameViewImpl::ScriptingInit();
}

InReaction game_view_handler(const SDL_Event* ev)
{
	// The event passes on to other handlers until the game has started, so the view gets no
	// hotkeys while it is still loading.
	if (!g_app_has_focus || !g_Game || !g_Game->IsGameStarted() || !g_Game->GetView())
		return INPUT_PASS;
	return g_Game->GetView()->HandleEvent(ev);
}
