#ifndef INCLUDED_DREVOS_VIEW
#define INCLUDED_DREVOS_VIEW

// What the editor window shows: one view at a time, updated and rendered by
// the editor loop every frame. Each kind exists at most once, from its first
// request until DestroyViews. The none view shows nothing; the game view shows
// the map being edited and keeps named snapshots of its simulation; the actor
// view shows one actor on a test ground.

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "tools/drevos/GameInterface/Messages.h"

class CCamera;
class CSimulation2;

class View
{
public:
	// The numbers that RenderEnable and SetViewParam carry.
	enum
	{
		VIEW_NONE = 0,
		VIEW_GAME = 1,
		VIEW_ACTOR = 2
	};

	virtual ~View() {}
	virtual void Update(float /*frameLength*/) {}
	virtual void Render() {}
	virtual CCamera* GetCamera() = 0;
	virtual CSimulation2* GetSimulation2() { return nullptr; }
	virtual unsigned int GetEntityId(unsigned int id) { return id; }
	// True while something moves on its own (a playing simulation or
	// animation): the loop then never sleeps.
	virtual bool WantsHighFramerate() { return false; }
	virtual void SetParam(const std::wstring& /*name*/, bool /*value*/) {}
	virtual void SetParam(const std::wstring& /*name*/, const DrevosMessage::Colour& /*value*/) {}
	virtual void SetParam(const std::wstring& /*name*/, const std::wstring& /*value*/) {}

	// By number; any other number is an error and gives the none view.
	static View* GetView(int type);
	static View* GetView_None();
	static class ViewGame* GetView_Game();
	static class ViewActor* GetView_Actor();
	// Deletes the none, game and actor views, in that order.
	static void DestroyViews();
};

// One saved simulation state: the bytes of CSimulation2::SerializeState.
class SimState
{
public:
	// Null when the simulation could not be serialised.
	static std::unique_ptr<SimState> Freeze(CSimulation2& simulation);
	// Reads the state from its start, however often it is restored.
	bool Thaw(CSimulation2& simulation);

private:
	std::stringstream m_Stream;
};

// Every byte as two lowercase hexadecimal digits and a space.
std::wstring HexDump(const std::string& bytes);

// Without a map it draws empty frames (once graphics exist).
class ViewGame : public View
{
public:
	void Update(float frameLength) override;
	void Render() override;
	CCamera* GetCamera() override;
	CSimulation2* GetSimulation2() override;
	bool WantsHighFramerate() override;
	void SetParam(const std::wstring& name, bool value) override;
	void SetParam(const std::wstring& name, const std::wstring& value) override;

	void SetSpeedMultiplier(float speed) { m_SpeedMultiplier = speed; }
	float GetSpeedMultiplier() const { return m_SpeedMultiplier; }

	// Replaces any state under label (a state that cannot be taken is kept
	// as none).
	void SaveState(const std::wstring& label);
	// Nothing when label holds no state.
	void RestoreState(const std::wstring& label);
	// The debug dump, or with binary the serialised bytes as HexDump;
	// "(internal error)" when either fails.
	std::wstring DumpState(bool binary);

	const std::string& GetDisplayPassability() const { return m_DisplayPassability; }

private:
	float m_SpeedMultiplier = 0.f;	// the simulation stands still until SimPlay
	std::map<std::wstring, std::unique_ptr<SimState>> m_SavedStates;
	std::string m_DisplayPassability;
};

// The actor view's private world with one previewed entity, made by the
// editor session (it owns a simulation, models and textures of its own).
class IActorViewer
{
public:
	virtual ~IActorViewer() {}
	// Shows actor id playing animation; an empty id removes the entity and
	// keeps the names.
	virtual void SetActor(const std::wstring& id, const std::wstring& animation) = 0;
	virtual void Update(float dt) = 0;
	virtual void Render(const CCamera& camera) = 0;
	virtual void SetBackgroundColour(unsigned char r, unsigned char g, unsigned char b) = 0;
	virtual void SetWalkEnabled(bool on) = 0;
	virtual void SetGroundEnabled(bool on) = 0;
	virtual void SetShadowsEnabled(bool on) = 0;
	virtual void SetStatsEnabled(bool on) = 0;
	// Changed actor files are read again on next use.
	virtual void UnloadObjects() = 0;
	virtual CSimulation2* GetSimulation2() = 0;
	virtual unsigned int GetEntity() = 0;
};

class ViewActor : public View
{
public:
	ViewActor();
	~ViewActor();
	void Update(float frameLength) override;
	void Render() override;
	CCamera* GetCamera() override;
	CSimulation2* GetSimulation2() override;
	// The previewed entity, whatever id is asked for.
	unsigned int GetEntityId(unsigned int id) override;
	bool WantsHighFramerate() override { return m_SpeedMultiplier != 0.f; }
	void SetParam(const std::wstring& name, bool value) override;
	void SetParam(const std::wstring& name, const DrevosMessage::Colour& value) override;

	// With flushCache the entity is removed and the actor definitions are
	// read again before id is shown.
	void SetActor(const std::wstring& id, const std::wstring& animation, bool flushCache);
	// Null when the session has no actor viewer to offer.
	IActorViewer* GetActorViewer() { return m_ActorViewer.get(); }

	void SetSpeedMultiplier(float speed) { m_SpeedMultiplier = speed; }
	float GetSpeedMultiplier() const { return m_SpeedMultiplier; }

private:
	float m_SpeedMultiplier = 1.f;
	std::unique_ptr<CCamera> m_Camera;
	std::unique_ptr<IActorViewer> m_ActorViewer;
};

#endif
