#ifndef INCLUDED_SCRIPTTYPES
#define INCLUDED_SCRIPTTYPES

// The script engine's type names, for headers.
//
// Headers of every library may include this: it brings only the engine's
// forward declarations (JSContext, JSObject, JS::Value, JS::Handle,
// JS::MutableHandle, JS::Rooted ...). Sources that work with script values
// include "scriptinterface/ScriptEngine.h" instead, which brings the engine's
// whole interface and the definitions of every template of ScriptInterface.
//
// The engine is a release build: DEBUG must never be defined where its
// headers are included.

#include <js/TypeDecls.h>

class JSTracer;

namespace JS
{
class HandleValueArray;
}

class ScriptInterface;
class ScriptRuntime;
class CScriptVal;
class CScriptValRooted;
class AutoGCRooter;

#endif
