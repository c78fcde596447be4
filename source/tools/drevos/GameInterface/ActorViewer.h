#ifndef INCLUDED_DREVOS_ACTORVIEWER
#define INCLUDED_DREVOS_ACTORVIEWER

// The actor view's private world: a flat 2 x 2-patch white ground and a
// simulation of its own, independent of the map, in which one entity stands
// at the ground's centre, plays an animation and, for the walking and running
// ones, walks towards -Z in a loop of 12.8 units around the centre.

#include <memory>
#include <string>

#include "tools/drevos/GameInterface/View.h"

namespace DrevosMessage {
class IEditorSession;
}

class ActorViewer : public IActorViewer
{
public:
	// Without a session (or when it offers no scene textures) the world
	// moves but is not drawn.
	explicit ActorViewer(DrevosMessage::IEditorSession* session = nullptr);
	~ActorViewer() override;

	void SetActor(const std::wstring& id, const std::wstring& animation) override;
	void Update(float dt) override;
	void Render(const CCamera& camera) override;
	void SetBackgroundColour(unsigned char r, unsigned char g, unsigned char b) override;
	void SetWalkEnabled(bool on) override;
	void SetGroundEnabled(bool on) override;
	void SetShadowsEnabled(bool on) override;
	void SetStatsEnabled(bool on) override;
	void UnloadObjects() override;
	CSimulation2* GetSimulation2() override;
	unsigned int GetEntity() override;

	float GetCurrentSpeed() const;
	const std::wstring& GetCurrentUnitID() const;
	const std::wstring& GetCurrentUnitAnim() const;

	// Where the entity stands and the camera looks, in both ground axes.
	static const float CENTRE;

private:
	struct Impl;
	std::unique_ptr<Impl> m;
};

#endif
