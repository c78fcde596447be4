/*
 * Runs the stack of GUI pages: it loads them from XML, passes events to them, ticks and draws
 * them, and answers lookups by name. Pushing a page and reloading a changed one both end in
 * LoadPage, which builds a new CGUI and then runs the page's scripts. CallPageFunction is the
 * shared way into a page's global functions. Scripts may change the stack during any such call, so
 * the code around them works on copies or looks the page up again. The colour page is a plain
 * pointer and has to be updated whenever the top CGUI changes.
 */
#include "gui/GUIManager.h"

#include "gui/CGUI.h"
#include "gui/GUIutil.h"
#include "gui/scripting/JSInterface_GUITypes.h"
#include "kt/Filesystem.h"
#include "kt/Profile.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptWatchdog.h"

// May be null: gui_handler then passes the event on, and DescribePageScript calls the page
// unknown.
CGUIManager* g_GUI = nullptr;

InReaction gui_handler(const SDL_Event* ev)
{
	PROFILE("GUI event handler");
	return g_GUI ? g_GUI->HandleEvent(ev) : INPUT_PASS;
}

namespace
{
	// Calls the named function of a page's global; false when it is missing
	// or fails (a failure is reported by the script context).
	bool CallPageFunction(ScriptInterface& script, CGUI& page, const char* name, const JS::HandleValueArray& args,
		JS::MutableHandleValue result)
	{
		JSContext* cx = script.GetContext();
		JS::RootedObject global(cx, page.GetScriptObject());
		// The property lookup and the call below both need the context to be in the page's own
		// realm.
		JSAutoRealm realm(cx, global);
		bool found = false;
		if (!JS_HasOwnProperty(cx, global, name, &found) || !found)
		{
			// A failed lookup can leave an exception pending, which would otherwise surface in
			// some later, unrelated script call.
			JS_ClearPendingException(cx);
			return false;
		}
		JS::RootedValue globalValue(cx, JS::ObjectValue(*global));
		const SPageScript what = { &page, "function", name, "" };
		// The limit holds a pointer to "what", which must therefore be declared first so that it
		// outlives the limit.
		CScriptTimeLimit limit(cx, &DescribePageScript, &what);
		return script.CallFunction_(globalValue, name, args, result);
	}
}

// The pointer must be to an SPageScript. A result reads: the function "init" of page
// "page_pregame.xml".
std::string DescribePageScript(const void* script)
{
	const SPageScript& s = *static_cast<const SPageScript*>(script);
	std::string text = "the " + std::string(s.kind) + " \"" + s.name + "\"";
	if (!s.object.empty())
		text += " of object \"" + s.object + "\"";
	const CStrW page = g_GUI ? g_GUI->GetPageNameOf(s.page) : CStrW();
	return text + " of page \"" + (page.empty() ? std::string("(unknown)") : page.ToUTF8()) + "\"";
}

// Compares addresses without using the object behind the argument, so a page that has left the
// stack simply gives an empty name.
CStrW CGUIManager::GetPageNameOf(const CGUI* gui) const
{
	for (const SGUIPage& page : m_PageStack)
		if (page.gui.get() == gui)
			return page.name;
	return CStrW();
}

CGUIManager::CGUIManager(ScriptInterface& scriptInterface) : m_ScriptInterface(scriptInterface)
{
	// The context has one slot for callback data, and this manager takes it, so nothing else may
	// have claimed it before.
	ENSURE(ScriptInterface::GetCallbackData(scriptInterface.GetContext()) == NULL);
	scriptInterface.SetCallbackData(this);
	EngineHooks::SetGUIManager(this);
}

CGUIManager::~CGUIManager()
{
	// Another manager may have registered itself since; its hook must stay.
	if (EngineHooks::GetGUIManager() == this)
		EngineHooks::SetGUIManager(nullptr);
	m_CurrentGUI.reset();
	// Pages go one by one from the top, while the script context still has its callback data.
	while (!m_PageStack.empty())
		m_PageStack.pop_back();
	GUISetColorPage(nullptr);
	m_ScriptInterface.SetCallbackData(nullptr);
}

std::shared_ptr<CGUI> CGUIManager::top() const
{
	ENSURE(m_PageStack.size());
	return m_PageStack.back().gui;
}

void CGUIManager::UpdateColorPage()
{
	GUISetColorPage(m_PageStack.empty() ? nullptr : m_PageStack.back().gui.get());
}

//------------------------------------------------------------------------
// The stack

void CGUIManager::SwitchPage(const CStrW& name, JS::HandleValue initData)
{
	// The data may belong to a page that is about to go: root it first.
	CScriptValRooted data(m_ScriptInterface.GetContext(), initData);
	m_PageStack.clear();
	// Clears the colour page, which would otherwise still point at a CGUI the stack has let go.
	UpdateColorPage();
	PushPage(name, data.get());
}

void CGUIManager::PushPage(const CStrW& name, JS::HandleValue initData)
{
	SGUIPage page;
	page.name = name;
	page.initData = CScriptValRooted(m_ScriptInterface.GetContext(), initData);
	// Events go to the new page only: the one under it would keep showing
	// the tooltip and hover looks of where the mouse last was.
	if (HasPages())
		top()->MouseLeft();
	// The record joins the stack before it has a CGUI, because LoadPage finds it there again to
	// store the inputs and UpdateColorPage reads the top record.
	m_PageStack.push_back(page);
	LoadPage(m_PageStack.back());
}

void CGUIManager::PopPage()
{
	// The last page cannot be popped, since top() insists on a non-empty stack.
	if (m_PageStack.size() < 2)
	{
		debug_warn(L"Tried to pop GUI page when there's < 2 in the stack");
		return;
	}
	m_PageStack.pop_back();
	UpdateColorPage();
}

void CGUIManager::DisplayMessageBox(int width, int height, const CStrW& title, const CStrW& message)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	JS::RootedValue data(rq.cx);
	m_ScriptInterface.Eval("({})", &data);
	m_ScriptInterface.SetProperty(data, "width", width, false);
	m_ScriptInterface.SetProperty(data, "height", height, false);
	m_ScriptInterface.SetProperty(data, "mode", 2, false);
	m_ScriptInterface.SetProperty(data, "title", std::wstring(title), false);
	m_ScriptInterface.SetProperty(data, "message", std::wstring(message), false);
	PushPage(L"page_msgbox.xml", data);
}

void CGUIManager::LoadPage(SGUIPage& page)
{
	JSContext* cx = m_ScriptInterface.GetContext();
	// The page's record may move while scripts push pages: keep copies.
	const CStrW name = page.name;
	const CScriptValRooted initData = page.initData;

	CScriptValRooted hotloadData;
	// On a reload the old page is asked for its data while it still exists. A page just pushed has
	// no CGUI yet, so its "init" gets an empty second argument.
	if (page.gui)
	{
		JS::RootedValue result(cx);
		if (CallPageFunction(m_ScriptInterface, *page.gui, "getHotloadData", JS::HandleValueArray::empty(), &result))
			hotloadData = CScriptValRooted(cx, result);
	}

	page.inputs.clear();
	std::shared_ptr<CGUI> gui = std::make_shared<CGUI>();
	page.gui = gui;
	gui->Initialize();
	// If this page is on top, the colour page has to move to the new CGUI before the files are
	// read, as the old one has just been replaced.
	UpdateColorPage();

	std::set<Path> inputs;
	const Path path = Path(L"gui") / name;
	// Recorded before loading, so a page file that fails to load or has the wrong root is still
	// watched, and correcting it triggers a reload.
	inputs.insert(path);

	CZezodoziz file;
	if (file.Load(g_VFS, path) == KTRETURN_OK)
	{
		XMBElement root = file.GetRoot();
		if (file.GetElementString(root.GetNodeName()) != "page")
			LOGERROR(L"GUI page '%ls' must have root element <page>", name.c_str());
		else
		{
			const int elmtInclude = file.GetElementID("include");
			XMBElementList children = root.GetChildNodes();
			for (int i = 0; i < children.Count; ++i)
			{
				XMBElement child = children.Item(i);
				if (child.GetNodeName() != elmtInclude)
				{
					LOGERROR(L"GUI page '%ls' must only have <include> elements inside <page>", name.c_str());
					continue;
				}
				const CStrW include = child.GetText().FromUTF8();
				ScopeTimer timer(include.c_str());
				gui->LoadXmlFile(Path(L"gui") / include, inputs);
			}

			// Loads can nest: a "load" or "init" script may push a page, which runs this function
			// again. Putting the saved value back returns lookups to the outer page, or to the
			// page being ticked.
			std::shared_ptr<CGUI> saved = m_CurrentGUI;
			m_CurrentGUI = gui;
			gui->SendEventToAll("load");
			JS::RootedValueArray<2> args(cx);
			args[0].set(initData.get());
			args[1].set(hotloadData.get());
			{
				// Both values may come from another page's realm and must be wrapped before this
				// page's "init" can use them.
				JSAutoRealm realm(cx, gui->GetScriptObject());
				if (!JS_WrapValue(cx, args[0]) || !JS_WrapValue(cx, args[1]))
					JS_ClearPendingException(cx);
			}
			JS::RootedValue result(cx);
			if (!CallPageFunction(m_ScriptInterface, *gui, "init", args, &result))
				LOGERROR(L"GUI page '%ls': Failed to call init() function", name.c_str());
			m_CurrentGUI = saved;
		}
	}

	// The record may have moved or gone while scripts ran: find it again.
	for (SGUIPage& p : m_PageStack)
		if (p.gui == gui)
			p.inputs = inputs;
}

Status CGUIManager::ReloadChangedFiles(const Path& path)
{
	// Walks by index and reads the size again each round, because the scripts run by LoadPage can
	// grow or shrink the stack and would invalidate iterators.
	for (size_t i = 0; i < m_PageStack.size(); ++i)
		if (m_PageStack[i].inputs.count(path))
		{
			LOGMESSAGE(L"GUI file '%ls' changed - reloading page '%ls'", path.string().c_str(), m_PageStack[i].name.c_str());
			LoadPage(m_PageStack[i]);
		}
	return INFO::OK;
}

//------------------------------------------------------------------------
// Per frame

void CGUIManager::TickObjects()
{
	// Pages pushed or popped by tick handlers neither disturb the walk nor
	// die during it.
	const std::vector<SGUIPage> pages = m_PageStack;
	for (const SGUIPage& page : pages)
	{
		// Makes lookups by name from tick handlers find objects of the page being ticked, even
		// when it is not the top one.
		m_CurrentGUI = page.gui;
		page.gui->TickObjects();
	}
	m_CurrentGUI.reset();
}

void CGUIManager::Draw()
{
	const std::vector<SGUIPage> pages = m_PageStack;
	for (const SGUIPage& page : pages)
		page.gui->Draw();
}

void CGUIManager::UpdateResolution()
{
	for (SGUIPage& page : m_PageStack)
		page.gui->UpdateResolution();
}

// An event passes through up to three stages: the page's "handleInputBeforeGui", the native
// objects, then "handleInputAfterGui". Each stage asks for the top page afresh, so if the first
// script pushes a page and does not return true, the native stage already works on the new page.
InReaction CGUIManager::HandleEvent(const SDL_Event* ev)
{
	JSContext* cx = m_ScriptInterface.GetContext();
	{
		PROFILE("handleInputBeforeGui");
		std::shared_ptr<CGUI> page = top();
		JSAutoRealm realm(cx, page->GetScriptObject());
		JS::RootedValueArray<2> args(cx);
		JSI_GUITypes::EventToJSVal(cx, *ev, args[0]);
		IGUIObject* under = page->FindObjectUnderMouse();
		JSObject* underObject = under ? under->GetJSObject() : nullptr;
		if (underObject)
			args[1].setObject(*underObject);
		else
			args[1].setNull();
		JS::RootedValue result(cx);
		// Only a real boolean true swallows the event; a script that returns 1 or nothing lets it
		// go on.
		if (CallPageFunction(m_ScriptInterface, *page, "handleInputBeforeGui", args, &result) && result.isBoolean() &&
			result.toBoolean())
			return INPUT_HANDLED;
	}

	InReaction ret;
	{
		PROFILE("handle event in native GUI");
		std::shared_ptr<CGUI> page = top();
		ret = page->HandleEvent(ev);
	}

	// The last script sees just the events no object took. The stack is checked again because the
	// handlers that ran may have changed it.
	if (ret == INPUT_PASS && HasPages())
	{
		PROFILE("handleInputAfterGui");
		std::shared_ptr<CGUI> page = top();
		JSAutoRealm realm(cx, page->GetScriptObject());
		JS::RootedValueArray<1> args(cx);
		JSI_GUITypes::EventToJSVal(cx, *ev, args[0]);
		JS::RootedValue result(cx);
		if (CallPageFunction(m_ScriptInterface, *page, "handleInputAfterGui", args, &result) && result.isBoolean() &&
			result.toBoolean())
			ret = INPUT_HANDLED;
	}
	return ret;
}

//------------------------------------------------------------------------
// Lookups

IGUIObject* CGUIManager::FindObjectByName(const CStr8& name) const
{
	if (m_CurrentGUI)
		return m_CurrentGUI->FindObjectByName(name);
	return HasPages() ? top()->FindObjectByName(name) : nullptr;
}

JSObject* CGUIManager::FindObjectScript(const CStr8& name)
{
	IGUIObject* object = FindObjectByName(name);
	return object ? object->GetJSObject() : nullptr;
}

JSObject* CGUIManager::GetScriptObject()
{
	return top()->GetScriptObject();
}

void CGUIManager::SendEventToAll(const CStr8& eventName)
{
	top()->SendEventToAll(eventName);
}

bool CGUIManager::CallTopPageFunction(const char* name, const JS::HandleValueArray& args)
{
	// Without a script object there is no realm for CallPageFunction to enter.
	if (!top()->GetScriptObject())
		return false;
	JS::RootedValue result(m_ScriptInterface.GetContext());
	return CallPageFunction(m_ScriptInterface, *top(), name, args, &result);
}

// Goes to the top page even while another is being ticked or loaded, unlike FindObjectByName. The
// two icon lookups below do the same, and all three need a page on the stack.
bool CGUIManager::GetPreDefinedColor(const CStr8& name, CColor& color) const
{
	return top()->GetPreDefinedColor(name, color);
}

bool CGUIManager::IconExists(const CStr8& name) const
{
	return top()->IconExists(name);
}

SGUIIcon CGUIManager::GetIcon(const CStr8& name) const
{
	return top()->GetIcon(name);
}
