// Internal to the scripting library: what the host's sources share.

#ifndef INCLUDED_SCRIPTINGINTERNAL
#define INCLUDED_SCRIPTINGINTERNAL

#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptTypes.h"

struct JSFunctionSpec;
struct JSPropertySpec;

// Logs the pending exception of cx as "JavaScript error: <file> line
// <n>\n<message>" followed by its stack indented by two spaces, and clears it.
// Nothing happens when none is pending.
void ScriptingReportPending(JSContext* cx);

// Runs a native's body and returns what it returns; a C++ exception escaping
// it becomes a script error of the call (unless the engine already has one
// pending) and false, so that none reaches the engine.
template<typename F>
bool ScriptingGuardNative(JSContext* cx, F&& body)
{
	try
	{
		return body();
	}
	catch (...)
	{
		return ScriptingReportNativeException(cx);
	}
}

// The host's global functions and properties.
const JSFunctionSpec* ScriptingGlobalFunctions();
const JSPropertySpec* ScriptingGlobalProperties();

namespace ScriptableObjectDetail
{
	// Releases the script objects of every engine-owned bound native object.
	void ReleaseAll();
}

#endif // INCLUDED_SCRIPTINGINTERNAL
