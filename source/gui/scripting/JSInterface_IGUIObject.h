/*
 * The script class "GUIObject": the script face of one GUI object, made on
 * first use in the realm of the object's page and kept by the native object
 * for its lifetime. Its private pointer is the native object; when the native
 * object goes, the script object is detached and every use of it afterwards
 * is a script error, never a dangling pointer.
 */

#ifndef INCLUDED_JSI_IGUIOBJECT
#define INCLUDED_JSI_IGUIOBJECT

#include "scriptinterface/ScriptVal.h"

class IGUIObject;
struct JSClass;

namespace JSI_IGUIObject
{
	extern const JSClass JSI_class;

	// Defines the class on the scripting host (CGUI::ScriptingInit).
	void init();

	// The new script object of the object; undefined when the object has no
	// page or the engine refuses.
	CScriptValRooted Create(IGUIObject* object);

	// The native object of a script object of this class; null for other
	// objects and for detached ones.
	IGUIObject* GetNative(JSObject* obj);

	// Clears the native pointer of the object's script object.
	void Detach(IGUIObject* object, const CScriptValRooted& obj);
}

#endif
