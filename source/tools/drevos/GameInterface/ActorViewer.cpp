/*
 * Shows one actor in a private simulation on a small white ground, drawn with the renderer shared
 * with the rest of the program. SetActor creates or keeps the entity and picks its animation,
 * which also fixes the walking speed; Update then advances the simulation and moves the entity by
 * that speed, and Render draws the result. Impl holds this world and is also the scene that the
 * renderer asks for objects. Render borrows global renderer settings and puts back shadows and
 * water afterwards. Without a renderer or the session's two scene textures Render draws nothing,
 * while SetActor and Update still work.
 */
#include "tools/drevos/GameInterface/ActorViewer.h"

#include <algorithm>
#include <cctype>

#include "graphics/Camera.h"
#include "graphics/ColladaManager.h"
#include "graphics/Color.h"
#include "graphics/MeshManager.h"
#include "graphics/ObjectManager.h"
#include "graphics/ParticleManager.h"
#include "graphics/Patch.h"
#include "graphics/RenderableObject.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainTextureManager.h"
#include "graphics/UnitManager.h"
#include "gui/GUIbase.h"
#include "kt/CStr.h"
#include "kt/Globals.h"
#include "kt/ProfileViewer.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "renderer/Renderer.h"
#include "renderer/Scene.h"
#include "renderer/WaterManager.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptInterface.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpUnitMotion.h"
#include "simulation2/components/ICmpVisual.h"
#include "simulation2/helpers/SceneHost.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/Component.h"
#include "tools/drevos/GameInterface/EditorSession.h"

// 32 units is half a patch, so 2 x 32 = 64 is the middle of a ground 2 x 64 = 128 units wide.
const float ActorViewer::CENTRE = 2 * 32.f;	// patches per side x 32 units

struct ActorViewer::Impl : public Scene, public IObjectManagerHost
{
	// Members are built in the order of their declaration, not of this list, so a manager must
	// stay declared below those it takes here. Without a renderer the object manager gets null
	// texture and particle managers.
	Impl()
		: MeshManager(ColladaManager), SkeletonAnimManager(ColladaManager),
		  ObjectManager(MeshManager, SkeletonAnimManager, CRenderer::IsInitialised() ? &g_Renderer.GetTextureManager() : nullptr,
			  CRenderer::IsInitialised() ? &g_Renderer.GetParticleManager() : nullptr, this),
		  Simulation2(&UnitManager, &Terrain), SceneHost(Simulation2)
	{
		UnitManager.SetObjectManager(ObjectManager);
	}

	// Reached from RenderScene in Render: submits the ground patches if the ground is shown, then
	// lets the simulation submit its own objects.
	void EnumerateObjects(const CFrustum& frustum, SceneCollector* collector) override
	{
		if (GroundEnabled)
			for (ssize_t pj = 0; pj < Terrain.GetPatchesPerSide(); ++pj)
				for (ssize_t pi = 0; pi < Terrain.GetPatchesPerSide(); ++pi)
					collector->Submit(Terrain.GetPatch(pi, pj));
		Simulation2.RenderSubmit(*collector, frustum, false);
	}

	// Both textures are dereferenced unchecked; Render returns before drawing the scene if either
	// is null.
	ISceneTexture& GetLOSTexture() override { return *LOSTexture; }
	ISceneTexture& GetTerritoryTexture() override { return *TerritoryTexture; }

	// The object manager's host is the private simulation's, which exists
	// only after the manager.
	CTerrain* GetTerrain() override { return SceneHost.GetTerrain(); }
	void HotloadActor(const CStrW& actorName) override { SceneHost.HotloadActor(actorName); }
	void PlayActionSound(const CStrW& soundGroup, u32 entity) override { SceneHost.PlayActionSound(soundGroup, entity); }

	// 0 means that there is no entity; SetActor then creates one even for an unchanged id.
	entity_id_t ActorEntity = 0;
	std::wstring CurrentUnitID;
	std::wstring CurrentUnitAnim;
	// Units per second, set with the animation; 0 for those that do not move.
	float CurrentSpeed = 0.f;
	bool WalkEnabled = false;
	bool GroundEnabled = true;
	bool ShadowsEnabled = false;
	unsigned char Background[4] = { 0, 0, 0, 255 };
	CTerrain Terrain;
	// The texture entry the ground's tiles hold.
	CTerrainTextureEntry* White = nullptr;
	// The private world's own actor caches, so that its units never share
	// (or unload) the map's; members go in reverse order, the simulation's
	// units before the managers they came from.
	CColladaManager ColladaManager;
	CMeshManager MeshManager;
	CSkeletonAnimManager SkeletonAnimManager;
	CObjectManager ObjectManager;
	CUnitManager UnitManager;
	CSimulation2 Simulation2;
	CSimulationSceneHost SceneHost;
	std::unique_ptr<ISceneTexture> LOSTexture;
	std::unique_ptr<ISceneTexture> TerritoryTexture;

	// Gives every tile of the ground the current "whiteness" entry (none
	// when it is not loaded). The terrain textures go with the game view
	// that loaded them and come back with the next one, as new entries: the
	// ground must not keep the old ones. Whether there is such an entry.
	bool Whiten()
	{
		CTerrainTextureEntry* white = CTerrainTextureManager::IsInitialised()
			? CTerrainTextureManager::GetSingleton().FindTexture("whiteness") : nullptr;
		// Only a found entry that the tiles already hold allows the shortcut. With null on both
		// sides the tiles are written again, which changes nothing and marks nothing dirty.
		if (white == White && White)
			return true;
		for (ssize_t pj = 0; pj < Terrain.GetPatchesPerSide(); ++pj)
			for (ssize_t pi = 0; pi < Terrain.GetPatchesPerSide(); ++pi)
			{
				CPatch* patch = Terrain.GetPatch(pi, pj);
				for (ssize_t j = 0; j < PATCH_SIZE; ++j)
					for (ssize_t i = 0; i < PATCH_SIZE; ++i)
					{
						patch->m_MiniPatches[j][i].Tex = white;
						patch->m_MiniPatches[j][i].Priority = 0;
					}
			}
		// Tile textures feed the terrain's index data, so a changed entry needs a rebuild; an
		// unchanged one must not cost that each frame, as Render calls this every time.
		if (white != White)
			Terrain.MakeDirty(DIRTY_INDICES);
		White = white;
		return white != nullptr;
	}

	// The script component iid of the entity's interface name (as "Attack"),
	// through the component's own methods: values are passed as arguments,
	// never spliced into code.
	IComponent* ScriptComponent(const char* iface)
	{
		const ScriptInterface& si = Simulation2.GetScriptInterface();
		ScriptInterface::Request rq(si);
		int iid = -1;
		// The script global IID_Attack, for example, holds the number of the Attack interface; a
		// name without such a global gives null, as does an entity without the component.
		if (!si.GetProperty(si.GetGlobalObject(), (std::string("IID_") + iface).c_str(), iid) || iid < 0)
			return nullptr;
		return Simulation2.QueryInterface(ActorEntity, iid);
	}

	// The repeat time of the entity's best attack, or 0.
	float AttackRepeatTime()
	{
		// Two script calls in a row: GetBestAttack gives the attack type, which GetTimers takes to
		// return an object whose "repeat" is the result. A failure at any step gives 0, which
		// SetActor takes as no repeat time.
		IComponent* cmp = ScriptComponent("Attack");
		if (!cmp)
			return 0.f;
		const ScriptInterface& si = Simulation2.GetScriptInterface();
		ScriptInterface::Request rq(si);
		JS::RootedValue instance(rq.cx, cmp->GetJSInstance());
		JS::RootedValue type(rq.cx), timers(rq.cx);
		float repeat = 0.f;
		if (!si.CallFunction(instance, "GetBestAttack", &type)
			|| !si.CallFunction(instance, "GetTimers", type, &timers)
			|| !timers.isObject() || !si.GetProperty(timers, "repeat", repeat))
			return 0.f;
		return repeat;
	}

	std::wstring SoundGroup(const std::string& group)
	{
		// An empty path stands for no sound, whether the component is missing or the call fails.
		IComponent* cmp = ScriptComponent("Sound");
		if (!cmp)
			return std::wstring();
		const ScriptInterface& si = Simulation2.GetScriptInterface();
		ScriptInterface::Request rq(si);
		JS::RootedValue instance(rq.cx, cmp->GetJSInstance());
		std::wstring path;
		if (!si.CallFunction(instance, "GetSoundGroup", group, path))
			return std::wstring();
		return path;
	}
};

ActorViewer::ActorViewer(DrevosMessage::IEditorSession* session) : m(new Impl)
{
	if (session)
	{
		// The viewer owns the textures from here on. They are made for the private simulation, so
		// they show its state and not the map's.
		m->LOSTexture.reset(session->CreateLOSTexture(m->Simulation2));
		m->TerritoryTexture.reset(session->CreateTerritoryTexture(m->Simulation2));
	}
	m->ShadowsEnabled = CRenderer::IsInitialised() && g_Renderer.m_Options.m_Shadows;

	// The terrain must have its patches before Whiten walks over them, and its final size before
	// the terrain component reloads it below.
	m->Terrain.Initialize(2, nullptr);
	if (!m->Whiten())
		debug_warn(L"Failed to load whiteness texture");

	m->Simulation2.LoadDefaultScripts();
	m->Simulation2.ResetState(false, false);

	CmpPtr<ICmpTerrain> cmpTerrain(m->Simulation2, SYSTEM_ENTITY);
	if (cmpTerrain)
		cmpTerrain->ReloadTerrain();
	CmpPtr<ICmpRangeManager> cmpRangeManager(m->Simulation2, SYSTEM_ENTITY);
	// -1 addresses all players: with the whole ground revealed, no line of sight can hide the
	// actor.
	if (cmpRangeManager)
		cmpRangeManager->SetLosRevealAll(-1, true);
}

// Defined here although empty, since unique_ptr can delete Impl only where the type is complete.
ActorViewer::~ActorViewer()
{
}

// A new id replaces the entity and always sets the animation; the same id keeps the entity and
// sets the animation only if its name differs. An empty id just removes the entity.
void ActorViewer::SetActor(const std::wstring& id, const std::wstring& animation)
{
	bool forceAnimation = false;
	bool create = true;
	if (m->ActorEntity != 0)
	{
		if (id == m->CurrentUnitID)
			create = false;	// same actor: keep it, only the animation may change
		else
		{
			m->Simulation2.DestroyEntity(m->ActorEntity);
			// Destruction is only queued until this flush, so the old actor is gone before the new
			// one is added.
			m->Simulation2.FlushDestroyedEntities();
			m->ActorEntity = 0;
		}
	}

	if (create)
	{
		if (id.empty())
			return;	// the names stay, so the same actor can come back
		m->ActorEntity = m->Simulation2.AddEntity(L"preview|" + id);
		// As with an empty id, the stored names and speed are left as they were, and the next call
		// tries to create the entity again.
		if (m->ActorEntity == 0)
			return;
		CmpPtr<ICmpPosition> cmpPosition(m->Simulation2, m->ActorEntity);
		if (cmpPosition)
		{
			cmpPosition->JumpTo(CFixed::FromFloat(CENTRE), CFixed::FromFloat(CENTRE));
			// Half a turn makes the actor face -Z, the direction in which Update moves it.
			cmpPosition->SetYRotation(CFixed::Pi());
		}
		// A new entity has had no animation selected yet, even if the name equals the stored one.
		forceAnimation = true;
	}

	if (animation != m->CurrentUnitAnim || forceAnimation)
	{
		std::string name = CStrW(animation).ToUTF8();
		// The unsigned char parameter matters: tolower is undefined for the negative values that
		// UTF-8 bytes above 127 can have as plain char.
		std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return (char)std::tolower(c); });

		float speed = 1.f;
		float repeatTime = 0.f;
		CmpPtr<ICmpUnitMotion> cmpUnitMotion(m->Simulation2, m->ActorEntity);
		if (name == "walk")
		{
			// The same speed drives the animation and the movement in Update, so that the feet
			// match the ground. Actors without a motion component get a fixed 7, or 12 for
			// running.
			m->CurrentSpeed = cmpUnitMotion ? cmpUnitMotion->GetWalkSpeed().ToFloat() : 7.f;
			speed = m->CurrentSpeed;
		}
		else if (name == "run")
		{
			m->CurrentSpeed = cmpUnitMotion ? cmpUnitMotion->GetRunSpeed().ToFloat() : 12.f;
			speed = m->CurrentSpeed;
		}
		else if (name == "melee")
		{
			m->CurrentSpeed = 0.f;
			repeatTime = m->AttackRepeatTime();
		}
		else
			m->CurrentSpeed = 0.f;

		// Only these animations have sounds. A gathering one names its group itself: "gather_x"
		// asks for group "gather_x", while "walk" leaves the group empty and the script is not
		// called.
		std::string group;
		if (name == "melee")
			group = "attack";
		else if (name == "build")
			group = "build";
		else if (name.compare(0, 7, "gather_") == 0)
			group = name;
		const std::wstring soundGroup = group.empty() ? std::wstring() : m->SoundGroup(group);

		CmpPtr<ICmpVisual> cmpVisual(m->Simulation2, m->ActorEntity);
		if (cmpVisual)
		{
			cmpVisual->SelectAnimation(name, false, speed, soundGroup);
			// With a repeat time the attack animation is fitted to the rhythm of the real attack;
			// 0 would be no usable period.
			if (repeatTime != 0.f)
				cmpVisual->SetAnimationSyncRepeat(repeatTime);
		}
	}

	m->CurrentUnitID = id;
	m->CurrentUnitAnim = animation;
}

void ActorViewer::Update(float dt)
{
	// The simulation takes whole milliseconds, and the cast drops the rest: 0.0167 s becomes 16.
	m->Simulation2.Update((int)(dt * 1000));
	m->Simulation2.Interpolate(dt, 0);
	if (CRenderer::IsInitialised())
		g_Renderer.GetParticleManager().Interpolate(dt);

	if (!m->WalkEnabled || m->CurrentSpeed == 0.f)
		return;
	CmpPtr<ICmpPosition> cmpPosition(m->Simulation2, m->ActorEntity);
	if (!cmpPosition)
		return;
	const CFixedVector3D pos = cmpPosition->GetPosition();
	// At speed 7 a step of 0.1 s moves the actor 0.7 units. Past 57.6 it is put at 70.4 exactly,
	// without carrying over the overshoot, so one walking loop takes about 1.8 s.
	float z = pos.Z.ToFloat() - dt * m->CurrentSpeed;
	// Past 6.4 units before the centre it starts over 6.4 units beyond it.
	if (z < CENTRE - 6.4f)
		z = CENTRE + 6.4f;
	cmpPosition->JumpTo(pos.X, CFixed::FromFloat(z));
}

void ActorViewer::Render(const CCamera& viewCamera)
{
	if (!CRenderer::IsInitialised() || !m->LOSTexture || !m->TerritoryTexture)
		return;
	CRenderer& renderer = g_Renderer;

	// The game view may have reloaded its textures since the last frame, so the ground's entry is
	// checked before anything draws it.
	m->Whiten();
	// Every frame, so that a new ground colour shows.
	m->Terrain.MakeDirty(DIRTY_LIGHTING);

	SColor4ub background;
	background.R = m->Background[0];
	background.G = m->Background[1];
	background.B = m->Background[2];
	background.A = m->Background[3];
	renderer.SetClearColor(background);
	// Shadows and water are settings of the shared renderer: the old values are saved here and
	// restored after EndFrame, so no return may be added in between.
	const bool oldShadows = renderer.m_Options.m_Shadows;
	renderer.m_Options.m_Shadows = m->ShadowsEnabled;
	const bool oldWater = renderer.m_WaterManager && renderer.m_WaterManager->m_RenderWater;
	if (renderer.m_WaterManager)
		renderer.m_WaterManager->m_RenderWater = false;

	renderer.BeginFrame();

	float y = 0.f;
	CmpPtr<ICmpVisual> cmpVisual(m->Simulation2, m->ActorEntity);
	if (cmpVisual)
	{
		const CBound bounds = cmpVisual->GetBounds();
		// Aims at half the actor's height: bounds from 0 to 4 give 2. Without a visual the camera
		// looks at height 0.
		y = (bounds[0].Y + bounds[1].Y) * 0.5f;
	}
	CCamera camera = viewCamera;
	// The caller's camera is placed relative to the origin; moving a copy by the centre brings it
	// to the actor. The frustum depends on the orientation and must be updated after the move.
	camera.m_Orientation.Translate(CENTRE, y, CENTRE);
	camera.UpdateFrustum();
	renderer.SetSceneCamera(camera, camera);
	renderer.RenderScene(*m);

	if (CProfileViewer::IsInitialised())
	{
		// The statistics table over the preview, in window pixels.
		glMatrixMode(GL_PROJECTION);
		glPushMatrix();
		glLoadIdentity();
		glOrtho(0.f, (float)g_xres, 0.f, (float)g_yres, -1.f, 1000.f);
		glMatrixMode(GL_MODELVIEW);
		glPushMatrix();
		glLoadIdentity();
		glPushAttrib(GL_ENABLE_BIT);
		guiSetTextState();
		CProfileViewer::GetSingleton().RenderProfile();
		glPopAttrib();
		// glPopMatrix works on the current matrix mode, so each stack is selected before its pop.
		// The model view mode is left selected.
		glMatrixMode(GL_PROJECTION);
		glPopMatrix();
		glMatrixMode(GL_MODELVIEW);
		glPopMatrix();
	}

	renderer.EndFrame();

	renderer.m_Options.m_Shadows = oldShadows;
	if (renderer.m_WaterManager)
		renderer.m_WaterManager->m_RenderWater = oldWater;
}

// Alpha is not a parameter and keeps its initial 255. The next Render picks up the colour.
void ActorViewer::SetBackgroundColour(unsigned char r, unsigned char g, unsigned char b)
{
	m->Background[0] = r;
	m->Background[1] = g;
	m->Background[2] = b;
}

void ActorViewer::SetWalkEnabled(bool on)
{
	m->WalkEnabled = on;
}

void ActorViewer::SetGroundEnabled(bool on)
{
	m->GroundEnabled = on;
}

void ActorViewer::SetShadowsEnabled(bool on)
{
	m->ShadowsEnabled = on;
}

// The table choice lives in the global profile viewer, not in this object, so it outlasts the
// actor view.
void ActorViewer::SetStatsEnabled(bool on)
{
	if (CProfileViewer::IsInitialised())
		CProfileViewer::GetSingleton().ShowTable(on ? "renderer" : "");
}

void ActorViewer::UnloadObjects()
{
	m->ObjectManager.UnloadObjects();
}

// The simulation belongs to this object, so the pointer must not be kept longer than the viewer.
CSimulation2* ActorViewer::GetSimulation2()
{
	return &m->Simulation2;
}

unsigned int ActorViewer::GetEntity()
{
	return m->ActorEntity;
}

// The speed of the last selected animation, even while walking is switched off.
float ActorViewer::GetCurrentSpeed() const
{
	return m->CurrentSpeed;
}

// Still the previous actor's after SetActor removed the entity for an empty id; GetEntity tells
// whether one exists.
const std::wstring& ActorViewer::GetCurrentUnitID() const
{
	return m->CurrentUnitID;
}

const std::wstring& ActorViewer::GetCurrentUnitAnim() const
{
	return m->CurrentUnitAnim;
}
