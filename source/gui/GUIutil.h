/*
 * Typed settings of GUI objects: the thirteen value types, their text forms,
 * the typed access of native code (GUI<T>) and the walks over an object tree.
 *
 * A setting is declared once with its type (IGUIObject::AddSetting) and keeps
 * it for life. GUI<T>::SetSetting stores a value, then runs the rules of two
 * names: "size" recomputes the rectangles of the object's whole subtree
 * (hidden objects included), "hidden" set to true resets the states of the
 * subtree; then, unless skipped, the object gets MSG_SETTINGS_UPDATED with
 * the setting's name. Nothing here throws: failures are KTRETURN codes, and
 * unknown names in typed access log a warning.
 *
 * Walks (RecurseObject) are depth first, parents before children, children in
 * insertion order: the order pages draw in and pick the object under the
 * mouse by.
 */

#ifndef INCLUDED_GUIUTIL
#define INCLUDED_GUIUTIL

#include "gui/GUIbase.h"
#include "gui/GUItext.h"
#include "gui/IGUIObject.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"

class CGUISpriteInstance;

template<typename T> bool __ParseString(const CStrW& value, T& tOutput);
template<> bool __ParseString<bool>(const CStrW& value, bool& tOutput);
template<> bool __ParseString<int>(const CStrW& value, int& tOutput);
template<> bool __ParseString<float>(const CStrW& value, float& tOutput);
template<> bool __ParseString<CRect>(const CStrW& value, CRect& tOutput);
template<> bool __ParseString<CClientArea>(const CStrW& value, CClientArea& tOutput);
template<> bool __ParseString<CColor>(const CStrW& value, CColor& tOutput);
template<> bool __ParseString<CSize>(const CStrW& value, CSize& tOutput);
template<> bool __ParseString<CPos>(const CStrW& value, CPos& tOutput);
template<> bool __ParseString<EAlign>(const CStrW& value, EAlign& tOutput);
template<> bool __ParseString<EVAlign>(const CStrW& value, EVAlign& tOutput);
template<> bool __ParseString<CGUIString>(const CStrW& value, CGUIString& tOutput);
template<> bool __ParseString<CStr8>(const CStrW& value, CStr8& tOutput);
template<> bool __ParseString<CStrW>(const CStrW& value, CStrW& tOutput);
template<> bool __ParseString<CGUISpriteInstance>(const CStrW& value, CGUISpriteInstance& tOutput);
template<> bool __ParseString<CGUIList>(const CStrW& value, CGUIList& tOutput);

// The colour form with the given alpha (0..255) when the text has three numbers.
bool GUIParseColor(const CStrW& value, CColor& out, float defaultAlpha);

// Where the page's colour names are looked up when a colour is parsed: the
// page manager's top page once there is a manager; without one, the page
// that is being read (set while it reads its files).
class CGUI;
void GUISetColorPage(CGUI* page);
CGUI* GUIGetColorPage();

// The font a GUI text is drawn in: an empty name means "default", which is
// the configured "font.default" or else the engine's default font.
CStrW GUIFontName(const CStrW& font);

// Whether restrictions skip the object (a missing setting counts as restricted).
bool GUICheckIfRestricted(int restrictions, const IGUIObject* object);

// The setting type tag of each value type.
template<typename T> struct GUISettingTypeOf;
#define GUI_TYPE_TAG(T, tag) template<> struct GUISettingTypeOf<T> { static const EGUISettingType value = tag; };
GUI_TYPE_TAG(bool, GUIST_bool)
GUI_TYPE_TAG(int, GUIST_int)
GUI_TYPE_TAG(float, GUIST_float)
GUI_TYPE_TAG(CColor, GUIST_CColor)
GUI_TYPE_TAG(CClientArea, GUIST_CClientArea)
GUI_TYPE_TAG(CGUIString, GUIST_CGUIString)
GUI_TYPE_TAG(CGUISpriteInstance, GUIST_CGUISpriteInstance)
GUI_TYPE_TAG(CStr8, GUIST_CStr)
GUI_TYPE_TAG(CStrW, GUIST_CStrW)
GUI_TYPE_TAG(EAlign, GUIST_EAlign)
GUI_TYPE_TAG(EVAlign, GUIST_EVAlign)
GUI_TYPE_TAG(CPos, GUIST_CPos)
GUI_TYPE_TAG(CGUIList, GUIST_CGUIList)
#undef GUI_TYPE_TAG

template<typename T>
class GUI
{
public:
	static KTRETURN GetSettingPointer(const IGUIObject* pObject, const CStr8& Setting, T*& Value)
	{
		ENSURE(pObject != NULL);
		std::map<CStr8, SGUISetting>::const_iterator it = pObject->m_Settings.find(Setting);
		if (it == pObject->m_Settings.end())
		{
			LOGWARNING(L"setting %hs was not found on object %hs", Setting.c_str(), pObject->GetPresentableName().c_str());
			return KTRETURN_GUI_InvalidSetting;
		}
		if (!it->second.m_pSetting)
			return KTRETURN_GUI_InvalidSetting;
		// A mismatch is a programming error of the engine's own code.
		ENSURE(it->second.m_SettingType == GUISettingTypeOf<T>::value);
		Value = static_cast<T*>(it->second.m_pSetting);
		return KTRETURN_OK;
	}

	static KTRETURN GetSetting(const IGUIObject* pObject, const CStr8& Setting, T& Value)
	{
		T* pValue = nullptr;
		KTRETURN ret = GetSettingPointer(pObject, Setting, pValue);
		if (ret == KTRETURN_OK)
			Value = *pValue;
		return ret;
	}

	static KTRETURN SetSetting(IGUIObject* pObject, const CStr8& Setting, const T& Value, const bool& SkipMessage = false)
	{
		ENSURE(pObject != NULL);
		std::map<CStr8, SGUISetting>::iterator it = pObject->m_Settings.find(Setting);
		if (it == pObject->m_Settings.end() || !it->second.m_pSetting)
		{
			LOGWARNING(L"setting %hs was not found on object %hs", Setting.c_str(), pObject->GetPresentableName().c_str());
			return KTRETURN_GUI_InvalidSetting;
		}
		ENSURE(it->second.m_SettingType == GUISettingTypeOf<T>::value);
		*static_cast<T*>(it->second.m_pSetting) = Value;
		AfterSet(pObject, Setting, HiddenSetTrue(Setting, Value), SkipMessage);
		return KTRETURN_OK;
	}

	static void RecurseObject(int RR, IGUIObject* pObject, void (IGUIObject::*pFunc)())
	{
		if (GUICheckIfRestricted(RR, pObject))
			return;
		(pObject->*pFunc)();
		// A child list may change under a handler; walk a copy.
		const std::vector<IGUIObject*> children = pObject->m_Children;
		for (IGUIObject* child : children)
			RecurseObject(RR, child, pFunc);
	}

	template<typename Arg>
	static void RecurseObject(int RR, IGUIObject* pObject, void (IGUIObject::*pFunc)(Arg), T& Argument)
	{
		if (GUICheckIfRestricted(RR, pObject))
			return;
		(pObject->*pFunc)(Argument);
		const std::vector<IGUIObject*> children = pObject->m_Children;
		for (IGUIObject* child : children)
			RecurseObject(RR, child, pFunc, Argument);
	}

	static bool ParseString(const CStrW& Value, T& tOutput) { return __ParseString<T>(Value, tOutput); }

private:
	template<typename U> static bool HiddenSetTrue(const CStr8&, const U&) { return false; }
	static bool HiddenSetTrue(const CStr8& name, const bool& value) { return value && name == "hidden"; }

	static void AfterSet(IGUIObject* pObject, const CStr8& Setting, bool hiddenNowTrue, bool SkipMessage)
	{
		if (Setting == "size")
			GUI<void*>::RecurseObject(0, pObject, &IGUIObject::UpdateCachedSize);
		else if (hiddenNowTrue)
			GUI<void*>::RecurseObject(0, pObject, &IGUIObject::ResetStates);
		if (!SkipMessage)
		{
			SGUIMessage msg(MSG_SETTINGS_UPDATED, Setting);
			pObject->HandleMessage(msg);
		}
	}
};

#endif // INCLUDED_GUIUTIL
