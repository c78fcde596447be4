#ifndef INCLUDED_INTERFACESCRIPTED
#define INCLUDED_INTERFACESCRIPTED

// The script class of a component interface (see Interface.h). For the one
// source of each interface only: it brings the script engine's interface.
//
// Each method row binds a script method name to a native operation of the
// interface; the wrapper converts the arguments and the result and calls the
// operation on the component the object stands for. Objects of the class are
// made by the conversion of component pointers (EngineScriptConversions.h),
// one per conversion; once their component is destroyed, calling a method
// on them is the script error "Method called on a destroyed native object".
// The class's prototype is defined on the global object as "ICmp<Name>"; it
// stands for no component.

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/Interface.h"

#define BEGIN_INTERFACE_WRAPPER(iname) \
	const JSClass class_ICmp##iname = { "ICmp" #iname, JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr, nullptr }; \
	static const JSFunctionSpec methods_ICmp##iname[] = {

// One method: its script name, the interface class, the operation and the
// number of script arguments it takes. Methods are enumerable, and scripts
// can neither replace nor delete them.
#define DEFINE_INTERFACE_METHOD(scriptname, classname, methodname, nargs) \
		JS_FN(scriptname, (ScriptInterface::callMethod<&class_##classname, &classname::methodname>), nargs, \
			JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT),

#define END_INTERFACE_WRAPPER(iname) \
		JS_FS_END \
	}; \
	void ICmp##iname::InterfaceInit(ScriptInterface& scriptInterface) \
	{ \
		ScriptInterface::Request rq(scriptInterface); \
		JS::RootedObject global(rq.cx, rq.GetGlobal()); \
		if (!JS_InitClass(rq.cx, global, nullptr, &class_ICmp##iname, nullptr, 0, nullptr, methods_ICmp##iname, nullptr, nullptr)) \
			JS_ClearPendingException(rq.cx); \
	} \
	const JSClass* ICmp##iname::GetJSClass() const \
	{ \
		return &class_ICmp##iname; \
	} \
	void RegisterComponentInterface_##iname(ScriptInterface& scriptInterface) \
	{ \
		ICmp##iname::InterfaceInit(scriptInterface); \
	}

#endif
