/*
 * IGUIObject: the base of every object of a GUI page.
 *
 * An object has a name unique in its page, a place in the page's tree, a
 * table of named typed settings (GUIutil.h), its rectangle computed from
 * "size", a hover flag, script handlers by event name and, on first use, a
 * script object of the class "GUIObject". It turns the page's input handling
 * into typed messages for its native code (HandleMessage) and named script
 * events for the page scripts (ScriptEvent); SendEvent does both.
 *
 * Ownership: objects are created by the page reader and owned by their page,
 * which deletes them; an object never deletes its children. The behaviour
 * mix-ins derive from IGUIObject virtually, so a control that combines several
 * has one IGUIObject part.
 *
 * Failures: structural errors (a missing page, a missing or duplicate name)
 * throw KTERROR_GUI exceptions, which page loading, input and drawing catch;
 * setting operations return KTRETURN codes and never throw; a script handler
 * that throws is reported by the script context and counts as delivered.
 *
 * Main thread only. Script handlers run synchronously inside ScriptEvent and
 * may change settings, the focus or the page stack.
 */

#ifndef INCLUDED_IGUIOBJECT
#define INCLUDED_IGUIOBJECT

#include <map>
#include <memory>
#include <vector>

#include "gui/GUIbase.h"
#include "kt/Errors.h"
#include "lib/debug.h"
#include "lib/input.h"
#include "scriptinterface/ScriptVal.h"

class CGUI;
class XMBElement;
class CZezodoziz;
union SDL_Event;
class JSObject;

// Fixed values.
enum EGUISettingType
{
	GUIST_bool = 0,
	GUIST_int = 1,
	GUIST_float = 2,
	GUIST_CColor = 3,
	GUIST_CClientArea = 4,
	GUIST_CGUIString = 5,
	GUIST_CGUISpriteInstance = 6,
	GUIST_CStr = 7,
	GUIST_CStrW = 8,
	GUIST_EAlign = 9,
	GUIST_EVAlign = 10,
	GUIST_CPos = 11,
	GUIST_CGUIList = 12
};

struct SGUISetting
{
	void* m_pSetting = nullptr;	// owned; deleted as m_SettingType
	EGUISettingType m_SettingType = GUIST_bool;
};

template<typename T> class GUI;

class IGUIObject
{
	template<typename T> friend class GUI;
	friend class CGUI;
	friend bool GUICheckIfRestricted(int restrictions, const IGUIObject* object);

public:
	IGUIObject();
	virtual ~IGUIObject();
	IGUIObject(const IGUIObject&) = delete;
	IGUIObject& operator=(const IGUIObject&) = delete;

	// Whether the page's mouse position lies in the cached rectangle, edges
	// included. KTERROR_GUI_OperationNeedsGUIObject without a page.
	virtual bool MouseOver();
	virtual bool MouseOverIcon();
	// Recomputes m_CachedRect from "size", "absolute" and "aspectratio"
	// against the window or the parent (which must be current).
	virtual void UpdateCachedSize();
	// Called by the page on every object before it deletes them.
	virtual void Destroy() {}
	virtual void HandleMessage(SGUIMessage& message);
	virtual void Draw() = 0;
	// Whether Draw draws nothing but through the page (DrawSprite and
	// DrawText), so that the text the page keeps waiting need not be drawn
	// before it: text of many objects then goes out in one draw.
	virtual bool DrawsThroughPage() const { return false; }
	// Draw, as the page's drawing walk calls it.
	void DrawInPage();
	// The focused object's key and hotkey events.
	virtual InReaction ManuallyHandleEvent(const SDL_Event* ev);
	// "z", plus the parent's buffered depth when not absolute under a
	// non-root parent.
	virtual float GetBufferedZ() const;
	// Clears the hover flag (and the mix-ins' pressed and dragging states).
	virtual void ResetStates();
	// Extra child elements of the page file that the type reads itself.
	virtual bool HandleAdditionalChildren(const XMBElement& child, CZezodoziz* file);

	//--------------------------------------------------------------------
	// Settings

	// Declares a setting with its type's initial value; an existing name is
	// left as it is.
	void AddSetting(const EGUISettingType& type, const CStr8& name);
	bool SettingExists(const CStr8& name) const;
	KTRETURN GetSettingType(const CStr8& name, EGUISettingType& type) const;
	KTRETURN LogInvalidSettings(const CStr8& name) const;
	// From text: KTRETURN_GUI_InvalidSetting (silently) for an unknown name,
	// KTRETURN_GUI_UnableToParse with the value kept when the text does not
	// parse as the setting's type.
	KTRETURN SetSetting(const CStr8& name, const CStrW& value, const bool& skipMessage = false);
	void LoadStyle(const SGUIStyle& style);
	void LoadStyle(CGUI& page, const CStr8& styleName);

	//--------------------------------------------------------------------
	// Tree and page

	// Appends the child; when it belongs to a page the page's names are
	// rebuilt, and on a name error the child is taken out again and the
	// error passes on.
	void AddChild(IGUIObject* child);
	// The page's name-table step for this object.
	void AddToPointersMap(std::map<CStr8, IGUIObject*>& names);
	// Null when the parent is the page's base object.
	IGUIObject* GetParent() const;
	bool IsRootObject() const;
	void SetGUI(CGUI* const& page) { m_pGUI = page; }
	CGUI* GetGUI() const { return m_pGUI; }
	const CStr8& GetName() const { return m_Name; }
	void SetName(const CStr8& name) { m_Name = name; }
	// "[unnamed object]" for the reader's generated names.
	CStr8 GetPresentableName() const;
	const std::vector<IGUIObject*>& GetChildren() const { return m_Children; }
	CPos GetMousePos() const;
	bool IsFocused() const;
	void SetFocus();
	const CRect& GetCachedRect() const { return m_CachedActualSize; }
	bool IsHovered() const { return m_MouseHovering; }

	// The script object (class "GUIObject"), made and rooted on first use.
	JSObject* GetJSObject();

	//--------------------------------------------------------------------
	// Events

	InReaction SendEvent(EGUIMessageType type, const CStr8& eventName);
	// Calls the handler of that name, if any, with this = the script object
	// and one argument {x, y, buttons}.
	void ScriptEvent(const CStr8& action);
	void ScriptEvent(const CStr8& action, const CScriptValRooted& argument);
	// Compiles code as the body of function(mouse) in the page's global.
	void RegisterScriptHandler(const CStr8& action, const CStr8& code, CGUI* page);
	// function must be a function object of the page's script context.
	void SetScriptHandler(const CStr8& action, JSObject* function);
	// The handler's function object, null when there is none.
	JSObject* GetScriptHandler(const CStr8& action) const;
	bool HasScriptHandler(const CStr8& action) const { return m_ScriptHandlers.count(action) != 0; }
	void RemoveScriptHandler(const CStr8& action) { m_ScriptHandlers.erase(action); }

	//--------------------------------------------------------------------
	// Mouse

	void ChooseMouseOverAndClosest(IGUIObject*& chosen);
	void UpdateMouseOver(IGUIObject* const& chosen);

	// Time of the last release of each mouse button over the object.
	double m_LastClickTime[6];

	// The values of the settings every walk of the page and every drawing
	// reads, found once: a setting's value stays where it is for the
	// object's life.
	bool IsHiddenSet() const { return *m_Hidden; }
	bool IsEnabledSet() const { return *m_Enabled; }
	bool IsGhostSet() const { return *m_Ghost; }

protected:
	// The script value handed to handlers as the mouse argument.
	bool MakeMouseArgument(JS::MutableHandleValue out);
	// Where the value of a setting of the object stays (see above); null
	// when the object has no such setting of that type.
	void* SettingAddress(const CStr8& name, EGUISettingType type) const;

	CRect m_CachedActualSize;
	CStr8 m_Name;
	std::vector<IGUIObject*> m_Children;
	IGUIObject* m_pParent = nullptr;
	bool m_MouseHovering = false;
	std::map<CStr8, SGUISetting> m_Settings;
	CGUI* m_pGUI = nullptr;
	std::map<CStr8, CScriptValRooted> m_ScriptHandlers;
	CScriptValRooted m_JSObject;

private:
	const bool* m_Hidden;
	const bool* m_Enabled;
	const bool* m_Ghost;
	const bool* m_Absolute;
	const float* m_Z;
};

// The base object of a page and the type "empty": draws nothing and is never
// under the mouse, while its children can be.
class CGUIDummyObject : public IGUIObject
{
public:
	static IGUIObject* ConstructObject() { return new CGUIDummyObject(); }
	void Draw() override {}
	bool DrawsThroughPage() const override { return true; }
	bool MouseOver() override { return false; }
};

#endif // INCLUDED_IGUIOBJECT
