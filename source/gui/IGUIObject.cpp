/*
 * Implements the base of GUI objects: a map of typed settings, a place in the object tree, a
 * cached screen rectangle, and script handlers by event name. Text settings are parsed by the type
 * stored with them and then take the same typed path as native code, which updates rectangles and
 * sends messages. Mouse handling first picks the topmost object, then tells objects of the choice.
 * SendEvent runs native handling before the script handler. Geometry relies on parents being
 * updated before their children.
 */
#include "gui/IGUIObject.h"

#include <cstdio>

#include "gui/CGUI.h"
#include "gui/GUIManager.h"
#include "gui/GUIutil.h"
#include "gui/scripting/JSInterface_IGUIObject.h"
#include "kt/Globals.h"
#include "scripting/ScriptingHost.h"
#include "scripting/ScriptingInternal.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptWatchdog.h"

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

namespace
{
	// Calls f<T>() for the value type of the tag; false for a tag outside
	// the thirteen.
	template<template<typename> class F, typename... A>
	bool WithType(EGUISettingType type, A&&... args)
	{
		// The arguments are passed on as lvalues, which lets a functor write to one, as
		// SetFromText does with result.
		switch (type)
		{
		case GUIST_bool: F<bool>()(args...); return true;
		case GUIST_int: F<int>()(args...); return true;
		case GUIST_float: F<float>()(args...); return true;
		case GUIST_CColor: F<CColor>()(args...); return true;
		case GUIST_CClientArea: F<CClientArea>()(args...); return true;
		case GUIST_CGUIString: F<CGUIString>()(args...); return true;
		case GUIST_CGUISpriteInstance: F<CGUISpriteInstance>()(args...); return true;
		case GUIST_CStr: F<CStr8>()(args...); return true;
		case GUIST_CStrW: F<CStrW>()(args...); return true;
		case GUIST_EAlign: F<EAlign>()(args...); return true;
		case GUIST_EVAlign: F<EVAlign>()(args...); return true;
		case GUIST_CPos: F<CPos>()(args...); return true;
		case GUIST_CGUIList: F<CGUIList>()(args...); return true;
		}
		return false;
	}

	// Allocates the value behind a setting. T() zero-initialises plain types, so a new bool is
	// false and a new number is 0.
	template<typename T> struct MakeValue
	{
		void operator()(SGUISetting& setting) const
		{
			setting.m_pSetting = new T();
			// The unset colour, not black, is every colour's initial value.
			if constexpr (std::is_same_v<T, CColor>)
				*static_cast<CColor*>(setting.m_pSetting) = GUIUnsetColor();
		}
	};

	// The value is held as a void pointer, so deleting it needs the type it was created with; a
	// setting's type tag must therefore never change.
	template<typename T> struct FreeValue
	{
		void operator()(SGUISetting& setting) const { delete static_cast<T*>(setting.m_pSetting); }
	};

	template<typename T> struct SetFromText
	{
		void operator()(IGUIObject* object, const CStr8& name, const CStrW& text, bool skip, KTRETURN& result) const
		{
			// Parsing goes into a temporary, so text that cannot be read leaves the stored value
			// as it was and sends no message.
			T value{};
			if constexpr (std::is_same_v<T, CColor>)
				value = GUIUnsetColor();
			if (!__ParseString<T>(text, value))
			{
				result = KTRETURN_GUI_UnableToParse;
				return;
			}
			result = GUI<T>::SetSetting(object, name, value, skip);
		}
	};

	// Process-wide: every registered handler gets its own number.
	int g_ScriptHandlerCount = 0;
}

IGUIObject::IGUIObject()
{
	for (double& t : m_LastClickTime)
		t = 0.0;

	AddSetting(GUIST_bool, "enabled");
	AddSetting(GUIST_bool, "hidden");
	AddSetting(GUIST_CClientArea, "size");
	AddSetting(GUIST_CStr, "style");
	AddSetting(GUIST_CStr, "hotkey");
	AddSetting(GUIST_float, "z");
	AddSetting(GUIST_bool, "absolute");
	AddSetting(GUIST_bool, "ghost");
	AddSetting(GUIST_float, "aspectratio");
	// These direct pointers spare a map lookup on each read. They stay valid because AddSetting
	// never replaces an existing value and SetSetting assigns in place.
	m_Hidden = static_cast<const bool*>(SettingAddress("hidden", GUIST_bool));
	m_Enabled = static_cast<const bool*>(SettingAddress("enabled", GUIST_bool));
	m_Ghost = static_cast<const bool*>(SettingAddress("ghost", GUIST_bool));
	m_Absolute = static_cast<const bool*>(SettingAddress("absolute", GUIST_bool));
	m_Z = static_cast<const float*>(SettingAddress("z", GUIST_float));

	// Each of these reaches the new object as a settings message.
	GUI<bool>::SetSetting(this, "hidden", false);
	GUI<bool>::SetSetting(this, "ghost", false);
	// A new bool setting is false, so these two have to be switched on. During construction the
	// messages reach this class's empty HandleMessage, since the derived parts do not exist yet.
	GUI<bool>::SetSetting(this, "enabled", true);
	GUI<bool>::SetSetting(this, "absolute", true);
}

IGUIObject::~IGUIObject()
{
	// The map owns its values through raw pointers, so they are freed here by type.
	for (std::pair<const CStr8, SGUISetting>& setting : m_Settings)
		if (!WithType<FreeValue>(setting.second.m_SettingType, setting.second))
			debug_warn(L"Invalid setting type");
	m_ScriptHandlers.clear();
	// An object for which no script wrapper was ever created has nothing to detach.
	if (!m_JSObject.uninitialised())
		JSI_IGUIObject::Detach(this, m_JSObject);
}

//------------------------------------------------------------------------
// Settings

void IGUIObject::AddSetting(const EGUISettingType& type, const CStr8& name)
{
	// The first declaration wins, even if a later one names another type; replacing the value
	// would leave m_Hidden and its siblings dangling.
	if (SettingExists(name))
		return;
	SGUISetting setting;
	setting.m_SettingType = type;
	// The setting enters the map after its value has been allocated, so no entry is added with a
	// null pointer.
	if (!WithType<MakeValue>(type, setting))
	{
		debug_warn(L"IGUIObject::AddSetting failed, type not recognized!");
		return;
	}
	m_Settings[name] = setting;
}

void* IGUIObject::SettingAddress(const CStr8& name, EGUISettingType type) const
{
	std::map<CStr8, SGUISetting>::const_iterator it = m_Settings.find(name);
	// Callers cast the result, so a wrong type gives null instead of the address of some other
	// type's value.
	if (it == m_Settings.end() || it->second.m_SettingType != type)
		return nullptr;
	return it->second.m_pSetting;
}

bool IGUIObject::SettingExists(const CStr8& name) const
{
	return m_Settings.count(name) != 0;
}

KTRETURN IGUIObject::GetSettingType(const CStr8& name, EGUISettingType& type) const
{
	std::map<CStr8, SGUISetting>::const_iterator it = m_Settings.find(name);
	if (it == m_Settings.end())
		return LogInvalidSettings(name);
	type = it->second.m_SettingType;
	return KTRETURN_OK;
}

KTRETURN IGUIObject::LogInvalidSettings(const CStr8& name) const
{
	LOGWARNING(L"IGUIObject: setting %hs was not found on an object", name.c_str());
	return KTRETURN_GUI_InvalidSetting;
}

KTRETURN IGUIObject::SetSetting(const CStr8& name, const CStrW& value, const bool& skipMessage)
{
	std::map<CStr8, SGUISetting>::const_iterator it = m_Settings.find(name);
	// An unknown name is not logged here, unlike in typed access.
	if (it == m_Settings.end())
		return KTRETURN_GUI_InvalidSetting;
	KTRETURN result = KTRETURN_OK;
	// WithType returns false just for an unknown tag; parse and store failures come back through
	// result.
	if (!WithType<SetFromText>(it->second.m_SettingType, this, name, value, skipMessage, result))
		return LogInvalidSettings(name);
	return result;
}

void IGUIObject::LoadStyle(const SGUIStyle& style)
{
	// Return codes are ignored: an entry that this object lacks or cannot parse is passed over and
	// the remaining ones still apply. Each successful entry sends its own settings message.
	for (const std::pair<const CStr8, CStrW>& setting : style.m_SettingsDefaults)
		SetSetting(setting.first, setting.second, false);
}

void IGUIObject::LoadStyle(CGUI& page, const CStr8& styleName)
{
	if (!page.StyleExists(styleName))
	{
		debug_warn(L"IGUIObject::LoadStyle failed");
		return;
	}
	LoadStyle(page.GetStyle(styleName));
}

//------------------------------------------------------------------------
// Tree and page

void IGUIObject::AddChild(IGUIObject* child)
{
	// The parent is set before the page updates its objects, because AddToPointersMap passes over
	// an object without a parent.
	child->m_pParent = this;
	m_Children.push_back(child);
	if (child->m_pGUI)
	{
		try
		{
			child->m_pGUI->UpdateObjects();
		}
		catch (const KTERROR_GUI&)
		{
			// The child was appended last, so pop_back removes exactly it; the caller then gets
			// the original exception.
			m_Children.pop_back();
			throw;
		}
	}
}

void IGUIObject::AddToPointersMap(std::map<CStr8, IGUIObject*>& names)
{
	// An object without a parent, such as the base object, is not entered and so needs no name.
	if (!m_pParent)
		return;
	if (m_Name.empty())
		throw KTERROR_GUI_ObjectNeedsName();
	// The object entered first keeps the name; the second one is refused by an exception.
	if (names.count(m_Name))
	{
		// The exception keeps its text pointer: the name goes into storage
		// that lives until the next ambiguity.
		static std::string message;
		message = "Name ambiguity: \"" + m_Name + "\"";
		throw KTERROR_GUI_NameAmbiguity(message.c_str());
	}
	names[m_Name] = this;
}

IGUIObject* IGUIObject::GetParent() const
{
	// The base object is kept from callers. With base, A and B nested in that order, B's parent is
	// A, but A reports null although m_pParent points to the base.
	if (m_pParent && !m_pParent->m_pParent)
		return nullptr;
	return m_pParent;
}

bool IGUIObject::IsRootObject() const
{
	return m_pGUI && m_pParent == m_pGUI->GetBaseObject();
}

CStr8 IGUIObject::GetPresentableName() const
{
	// The prefix has 10 characters and the name must exceed 12: "__internal(5)" has 13 and is
	// masked, while "__internal12" has 12 and is shown as it is.
	if (m_Name.length() > 12 && m_Name.compare(0, 10, "__internal") == 0)
		return CStr8("[unnamed object]");
	return m_Name;
}

CPos IGUIObject::GetMousePos() const
{
	return m_pGUI ? m_pGUI->GetMousePos() : CPos();
}

bool IGUIObject::IsFocused() const
{
	return m_pGUI && m_pGUI->GetFocusedObject() == this;
}

void IGUIObject::SetFocus()
{
	// This just moves the page's focus pointer; no event is sent to the old or the new object from
	// here.
	if (m_pGUI)
		m_pGUI->m_FocusedObject = this;
}

JSObject* IGUIObject::GetJSObject()
{
	// The wrapper is created on first use and then reused, so scripts keep getting the same
	// object. An undefined value is reported as null.
	if (m_JSObject.uninitialised())
		m_JSObject = JSI_IGUIObject::Create(this);
	return m_JSObject.undefined() ? nullptr : &m_JSObject.get().toObject();
}

//------------------------------------------------------------------------
// Geometry

bool IGUIObject::MouseOver()
{
	// Unlike GetMousePos, which falls back to a default position, this throws when the object has
	// no page.
	if (!m_pGUI)
		throw KTERROR_GUI_OperationNeedsGUIObject();
	// The test uses the cached rectangle, so UpdateCachedSize must have run since the last change
	// of size.
	return m_CachedActualSize.PointInside(m_pGUI->GetMousePos());
}

bool IGUIObject::MouseOverIcon()
{
	return false;
}

void IGUIObject::UpdateCachedSize()
{
	bool absolute = true;
	float aspectRatio = 0.f;
	CClientArea size;
	GUI<bool>::GetSetting(this, "absolute", absolute);
	GUI<float>::GetSetting(this, "aspectratio", aspectRatio);
	GUI<CClientArea>::GetSetting(this, "size", size);

	// Direct children of the base are measured against the screen even when "absolute" is false.
	// Other relative objects use the parent's cached rectangle, which must already be up to date;
	// the parents-first walk of RecurseObject ensures that.
	if (absolute || !m_pParent || IsRootObject() || !GetParent())
		m_CachedActualSize = size.GetClientArea(CRect(0.f, 0.f, (float)g_xres, (float)g_yres));
	else
		m_CachedActualSize = size.GetClientArea(m_pParent->m_CachedActualSize);

	if (aspectRatio != 0.f)	// a NaN counts as not 0
	{
		const float w = m_CachedActualSize.GetWidth();
		const float h = m_CachedActualSize.GetHeight();
		// Too wide for the ratio: trim both sides equally. A 200 by 100 rectangle with ratio 1
		// gives d = 100, so each side moves in by 50 and a centred 100 by 100 remains.
		if (w > h * aspectRatio)
		{
			const float d = w - h * aspectRatio;
			m_CachedActualSize.left += d / 2.f;
			m_CachedActualSize.right -= d / 2.f;
		}
		else
		{
			// Too tall, or already fitting: trim top and bottom. A 100 by 200 rectangle with ratio
			// 2 gives d = 200 - 50 = 150, leaving a centred 100 by 50.
			const float d = h - w / aspectRatio;
			m_CachedActualSize.top += d / 2.f;
			m_CachedActualSize.bottom -= d / 2.f;
		}
	}
}

float IGUIObject::GetBufferedZ() const
{
	// A relative object's z is added to its parent's, up to the first absolute or top-level
	// ancestor. With an absolute parent at 10, a relative child with z 5 lies at 15.
	if (!*m_Absolute && GetParent())
		return GetParent()->GetBufferedZ() + *m_Z;
	return *m_Z;
}

void IGUIObject::HandleMessage(SGUIMessage&)
{
}

InReaction IGUIObject::ManuallyHandleEvent(const SDL_Event*)
{
	return INPUT_PASS;
}

void IGUIObject::ResetStates()
{
	// Clears the flag without sending "mouseleave". Overrides need to call this, or hovering would
	// outlive a reset.
	m_MouseHovering = false;
}

bool IGUIObject::HandleAdditionalChildren(const XMBElement&, CZezodoziz*)
{
	return false;
}

//------------------------------------------------------------------------
// Mouse

void IGUIObject::ChooseMouseOverAndClosest(IGUIObject*& chosen)
{
	if (!MouseOver())
		return;
	// On equal z the later visitor wins. As walks go from parents to children and in insertion
	// order, that is the object drawn later. The caller starts with chosen as null.
	if (!chosen || GetBufferedZ() >= chosen->GetBufferedZ())
		chosen = this;
}

void IGUIObject::DrawInPage()
{
	// An object that draws by itself has the page's text flushed first, to keep the drawing order.
	if (!DrawsThroughPage() && GetGUI())
		GetGUI()->FlushText();
	Draw();
}

void IGUIObject::UpdateMouseOver(IGUIObject* const& chosen)
{
	if (chosen == this)
	{
		// "mouseenter" goes out once per stay, while the flag is still false; "mousemove" follows
		// on every call as long as this object remains the chosen one.
		if (!m_MouseHovering)
			SendEvent(MSG_MOUSE_ENTER, "mouseenter");
		m_MouseHovering = true;
		SendEvent(MSG_MOUSE_OVER, "mousemove");
	}
	else if (m_MouseHovering)
	{
		// Cleared before the event, so a "mouseleave" handler already sees the object as not
		// hovered.
		m_MouseHovering = false;
		SendEvent(MSG_MOUSE_LEAVE, "mouseleave");
	}
}

//------------------------------------------------------------------------
// Events

InReaction IGUIObject::SendEvent(EGUIMessageType type, const CStr8& eventName)
{
	// HandleMessage takes the message by reference and may mark it skipped. That changes just the
	// return value: the script handler runs either way.
	SGUIMessage msg(type);
	HandleMessage(msg);
	ScriptEvent(eventName);
	return msg.skipped ? INPUT_PASS : INPUT_HANDLED;
}

bool IGUIObject::MakeMouseArgument(JS::MutableHandleValue out)
{
	JSContext* cx = ScriptingHost::GetSingleton().GetContext();
	// Rooted because later allocations may start a garbage collection that would otherwise free or
	// move the object.
	JS::RootedObject mouse(cx, JS_NewPlainObject(cx));
	if (!mouse)
		return false;
	const CPos pos = GetMousePos();
	const unsigned int buttons = m_pGUI ? m_pGUI->GetMouseButtons() : 0;
	// A failed property set returns false with the script exception still pending; ScriptEvent
	// reports it.
	JS::RootedValue x(cx, JS::NumberValue(pos.x)), y(cx, JS::NumberValue(pos.y)), b(cx, JS::NumberValue(buttons));
	if (!JS_SetProperty(cx, mouse, "x", x) || !JS_SetProperty(cx, mouse, "y", y) || !JS_SetProperty(cx, mouse, "buttons", b))
		return false;
	out.setObject(*mouse);
	return true;
}

void IGUIObject::ScriptEvent(const CStr8& action)
{
	std::map<CStr8, CScriptValRooted>::iterator it = m_ScriptHandlers.find(action);
	if (it == m_ScriptHandlers.end() || !m_pGUI)
		return;
	ScriptingHost& host = ScriptingHost::GetSingleton();
	JSContext* cx = host.GetContext();
	// The handler may replace itself: hold it for the call.
	CScriptValRooted handler = it->second;
	// The call has to run in the realm of the page's global, where its handlers were compiled.
	JSAutoRealm realm(cx, m_pGUI->GetScriptObject());
	JS::RootedValue mouse(cx);
	if (!MakeMouseArgument(&mouse))
	{
		ScriptingReportPending(cx);
		return;
	}
	JS::RootedObject self(cx, GetJSObject());
	JS::RootedValue result(cx);
	JS::RootedValueArray<1> args(cx);
	args[0].set(mouse);
	// The time limit is given the address of what, so what is declared first and outlives it.
	const SPageScript what = { m_pGUI, "handler", action, m_Name };
	CScriptTimeLimit limit(cx, &DescribePageScript, &what);
	// A script error is reported and ends here; native callers of SendEvent never see it.
	if (!JS_CallFunctionValue(cx, self, handler.get(), args, &result))
		ScriptingReportPending(cx);
}

void IGUIObject::ScriptEvent(const CStr8& action, const CScriptValRooted& argument)
{
	std::map<CStr8, CScriptValRooted>::iterator it = m_ScriptHandlers.find(action);
	if (it == m_ScriptHandlers.end() || !m_pGUI)
		return;
	JSContext* cx = ScriptingHost::GetSingleton().GetContext();
	CScriptValRooted handler = it->second;
	JSAutoRealm realm(cx, m_pGUI->GetScriptObject());
	JS::RootedObject self(cx, GetJSObject());
	// Wrapping rewrites the value in place, so it works on a rooted copy. It is needed because the
	// argument may come from another compartment than the page's.
	JS::RootedValue arg(cx, argument.get());
	JS::RootedValue result(cx);
	JS::RootedValueArray<1> args(cx);
	if (!JS_WrapValue(cx, &arg))
		return;
	args[0].set(arg);
	const SPageScript what = { m_pGUI, "handler", action, m_Name };
	CScriptTimeLimit limit(cx, &DescribePageScript, &what);
	if (!JS_CallFunctionValue(cx, self, handler.get(), args, &result))
	{
		ScriptingReportPending(cx);
		LOGERROR(L"Errors executing script action \"%hs\"", action.c_str());
	}
}

void IGUIObject::RegisterScriptHandler(const CStr8& action, const CStr8& code, CGUI* page)
{
	JSContext* cx = ScriptingHost::GetSingleton().GetContext();
	// The global is rooted before anything else can allocate, then its realm is entered so that
	// the compiled function belongs to this page.
	JS::RootedObject global(cx, page->GetScriptObject());
	JSAutoRealm realm(cx, global);

	char name[64];
	const int written = snprintf(name, sizeof(name), "__eventhandler%d (%s)", g_ScriptHandlerCount++, action.c_str());
	// snprintf returns the length it needed, so 64 or more means a cut-off name; the function is
	// then compiled without one. The first handler of the process, if for "press", is named
	// "__eventhandler0 (press)".
	const bool named = written >= 0 && written < (int)sizeof(name);

	// Script errors name this source: for object "ok" and action "press" it reads "ok press".
	const CStr8 sourceName = m_Name + " " + action;
	JS::CompileOptions options(cx);
	options.setFileAndLine(sourceName.c_str(), 0);
	const CStrW wide = code.FromUTF8();
	// The engine compiles from 16-bit units, while wchar_t may be wider, so the text is copied
	// unit by unit.
	std::u16string units(wide.size(), u'\0');
	for (size_t i = 0; i < wide.size(); ++i)
		units[i] = (char16_t)(wide[i] & 0xFFFF);
	JS::SourceText<char16_t> source;
	// Borrowed means the engine neither copies nor frees the buffer, so units must live until
	// compilation is done.
	if (!source.init(cx, units.data(), units.size(), JS::SourceOwnership::Borrowed))
	{
		ScriptingReportPending(cx);
		return;
	}
	const char* argNames[] = { "mouse" };
	// With an empty environment chain the body sees its own parameter "mouse" and the page's
	// global scope.
	JS::RootedObjectVector envChain(cx);
	JSFunction* func = JS::CompileFunction(cx, envChain, options, named ? name : nullptr, 1, argNames, source);
	// If the code does not compile, the error is reported and an earlier handler for the action
	// stays in place.
	if (!func)
	{
		ScriptingReportPending(cx);
		return;
	}
	SetScriptHandler(action, JS_GetFunctionObject(func));
}

void IGUIObject::SetScriptHandler(const CStr8& action, JSObject* function)
{
	JSContext* cx = ScriptingHost::GetSingleton().GetContext();
	// function must not be null, as it is dereferenced here. The rooted value in the map keeps it
	// alive and replaces any former handler for the action.
	JS::RootedValue value(cx, JS::ObjectValue(*function));
	m_ScriptHandlers[action] = CScriptValRooted(cx, value);
}

JSObject* IGUIObject::GetScriptHandler(const CStr8& action) const
{
	std::map<CStr8, CScriptValRooted>::const_iterator it = m_ScriptHandlers.find(action);
	// The returned pointer is not rooted; a caller that goes on to allocate script objects must
	// root it first.
	return it == m_ScriptHandlers.end() ? nullptr : &it->second.get().toObject();
}
