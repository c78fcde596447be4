/*
 * CGUIManager (g_GUI): the stack of open pages, bottom first; the top page
 * alone receives input, every page is ticked and drawn.
 *
 * Lifetime: a page's CGUI lives as long as any shared pointer to it. Every
 * operation that calls into a page (input, tick, load) holds one for its
 * duration, so a page popped or switched away by one of its own handlers
 * stays alive until the call returns.
 *
 * Hot reload: each page records every file it read (page file, includes,
 * scripts, actions); a change of any of them reloads that page in place,
 * keeping its stack position and initial data, and its "init" receives what
 * the old page's "getHotloadData" returned.
 *
 * Lookups by name go to the page being ticked or loaded while there is one,
 * else to the top page. Main thread only; re-entered from scripts.
 */

#ifndef INCLUDED_GUIMANAGER
#define INCLUDED_GUIMANAGER

#include <memory>
#include <string>
#include <set>
#include <vector>

#include "gui/GUIbase.h"
#include "lib/input.h"
#include "lib/path.h"
#include "lib/status.h"
#include "scripting/EngineHooks.h"
#include "scriptinterface/ScriptVal.h"

class CGUI;
class IGUIObject;
class ScriptInterface;
struct SGUIIcon;
union SDL_Event;

class CGUIManager : public EngineHooks::IGUIManager
{
public:
	explicit CGUIManager(ScriptInterface& scriptInterface);
	~CGUIManager() override;
	CGUIManager(const CGUIManager&) = delete;
	CGUIManager& operator=(const CGUIManager&) = delete;

	// Destroys every page, then pushes this one.
	void SwitchPage(const CStrW& name, JS::HandleValue initData);
	void PushPage(const CStrW& name, JS::HandleValue initData);
	// Needs two pages at least; with fewer it reports and changes nothing.
	void PopPage();
	// Pushes "page_msgbox.xml" with {width, height, mode: 2, title, message}.
	void DisplayMessageBox(int width, int height, const CStrW& title, const CStrW& message);
	bool HasPages() const { return !m_PageStack.empty(); }
	size_t GetPageCount() const { return m_PageStack.size(); }
	const CStrW& GetPageName(size_t index) const { return m_PageStack[index].name; }
	// The name of the page whose object that is; empty when none is.
	CStrW GetPageNameOf(const CGUI* gui) const;

	void TickObjects();
	void Draw();
	void UpdateResolution();
	InReaction HandleEvent(const SDL_Event* ev);
	// Reloads every page that read this file; always INFO::OK.
	Status ReloadChangedFiles(const Path& path);

	IGUIObject* FindObjectByName(const CStr8& name) const;
	JSObject* GetScriptObject();
	void SendEventToAll(const CStr8& eventName);
	// Calls the top page's global function of that name with args; a page
	// without one is no error. False when there is none or it failed (a
	// failure is reported by the script context).
	bool CallTopPageFunction(const char* name, const JS::HandleValueArray& args);
	bool GetPreDefinedColor(const CStr8& name, CColor& color) const;
	bool IconExists(const CStr8& name) const;
	SGUIIcon GetIcon(const CStr8& name) const;

	// The top page; the stack must not be empty.
	std::shared_ptr<CGUI> top() const;

	JSObject* FindObjectScript(const CStr8& name) override;

	// The GUI's script context, shared by every page.
	ScriptInterface& GetScriptInterface() const { return m_ScriptInterface; }

private:
	struct SGUIPage
	{
		CStrW name;
		std::set<Path> inputs;
		CScriptValRooted initData;
		std::shared_ptr<CGUI> gui;
	};

	void LoadPage(SGUIPage& page);
	// The page lookups and colour names go to while it is set.
	void SetCurrent(const std::shared_ptr<CGUI>& gui);
	void UpdateColorPage();

	std::vector<SGUIPage> m_PageStack;
	std::shared_ptr<CGUI> m_CurrentGUI;
	ScriptInterface& m_ScriptInterface;
};

extern CGUIManager* g_GUI;

// A script of a page, as the script time limit names it when it stops one
// ("the handler \"tick\" of object \"clock\" of page \"page_pregame.xml\"").
struct SPageScript
{
	const CGUI* page;
	const char* kind;	// "function", "handler", "script"
	// Copies: a handler may destroy its own object and page.
	std::string name;
	std::string object;	// empty unless a handler's
};
std::string DescribePageScript(const void* script);

// The input handler of the GUI.
InReaction gui_handler(const SDL_Event* ev);

#endif // INCLUDED_GUIMANAGER
