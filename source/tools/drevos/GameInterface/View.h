#ifndef INCLUDED_DREVOS_VIEW
#define INCLUDED_DREVOS_VIEW

// What the editor window shows: one view at a time, updated and rendered by
// the editor loop every frame. Each kind exists at most once, from its first
// request until DestroyViews. The none view shows nothing.

#include <string>

#include "tools/drevos/GameInterface/Messages.h"

class CCamera;
class CSimulation2;

class View
{
public:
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

	static View* GetView_None();
	static void DestroyViews();
};

#endif
