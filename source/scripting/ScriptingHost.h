/*
 * ScriptingHost: the GUI's script context and the older script object layer
 * built on it.
 *
 * The one host (a singleton, created by the application shell's scripting
 * start-up and destroyed at shut-down) owns the GUI's ScriptInterface
 * (namespace object "Engine", on a runtime of its own with a 16 MiB heap).
 * On that context's global object it defines the older layer's global
 * functions (exit, endGame, isPaused, setPaused, setCursor, getFPS,
 * getGUIObjectByName, buildTime, dumpHeaps, the script timers startXTimer and
 * stopXTimer, and the file functions of the script file-system layer) and the
 * read-only global properties "console", "gameView" and "renderer". It
 * registers the older layer's script classes (GUI objects, "Vector3D",
 * "GameView", "Renderer", "Sound", the console, the configuration objects)
 * and runs script files and texts in that context.
 *
 * Errors: the file, evaluation and type operations throw the
 * KTERROR_Scripting exceptions named below, after the script error itself
 * (if any) has been logged as "JavaScript error: <file> line <n>\n<message>"
 * with the script's stack. Native functions of this layer never let a C++
 * exception reach the engine: each one turns it into a script error of the
 * call.
 *
 * Realms: every operation below enters the GUI context's realm itself (or
 * the realm of the global object given as scope); natives called from script
 * may call them freely.
 *
 * Main thread only.
 */

#ifndef INCLUDED_SCRIPTINGHOST
#define INCLUDED_SCRIPTINGHOST

#include <map>
#include <memory>
#include <string>

#include "kt/CStr.h"
#include "kt/Singleton.h"
#include "scriptinterface/ScriptTypes.h"

class Path;
struct JSFunctionSpec;
struct JSPropertySpec;

// The engine's native function type (the same alias as the engine's own).
using JSNative = bool (*)(JSContext* cx, unsigned argc, JS::Value* vp);
typedef unsigned int uintN;

// Heap limit of the GUI's runtime (16 MiB).
#define SCRIPTINGHOST_RUNTIME_SIZE 0x1000000

class ScriptingHost : public Singleton<ScriptingHost>
{
public:
	// Creates the runtime and the GUI interface and defines the global
	// functions and properties; KTERROR_Scripting_SetupFailed when either
	// definition fails.
	ScriptingHost();
	// Releases every script object of the older layer's bound native objects
	// that still exist (they may outlive the host), then destroys the GUI
	// interface.
	~ScriptingHost();

	// Shuts the script engine down; call once at the very end, after every
	// runtime of every thread is gone.
	static void FinalShutdown();

	ScriptInterface& GetScriptInterface();
	// The engine context of the GUI interface (see ScriptInterface::GetContext).
	JSContext* GetContext();
	// The GUI context's global object.
	JSObject* GetGlobalObject();

	//--------------------------------------------------------------------
	// Script classes of the older layer

	// Defines the class on the global object under its class record's name:
	// prototype with props and methods, constructor (when given) with
	// staticProps and staticMethods; without a constructor the name refers to
	// the prototype. Proxy classes of ScriptProxy.h get a plain prototype.
	// Throws KTERROR_Scripting_DefineType_AlreadyExists for a name defined
	// before and KTERROR_Scripting_DefineType_CreationFailed when the engine
	// refuses the class. The class record must outlive the host.
	void DefineCustomObjectType(const JSClass* cls, JSNative constructor, uintN minArgs, const JSPropertySpec* props,
		const JSFunctionSpec* methods, const JSPropertySpec* staticProps, const JSFunctionSpec* staticMethods);

	// A new object of a registered type: the result of its constructor called
	// with no arguments, or without a constructor a plain object of the class
	// with the recorded prototype. KTERROR_Scripting_TypeDoesNotExist for a
	// name not registered; KTERROR_Scripting_CreateObjectFailed when no object
	// results (a proxy class without constructor cannot be made this way).
	// The result must be rooted by the caller at once.
	JSObject* CreateCustomObject(const std::string& typeName);

	// For constructors and getters of registered native classes: an object of
	// cls with the recorded prototype, no constructor run (the engine's own
	// JS_NewObject would give it Object.prototype). Null with a script error
	// pending when cls is not registered or the object cannot be made.
	JSObject* NewCustomObject(JSContext* cx, const JSClass* cls);

	// The recorded prototype of a registered class; null when not registered.
	JSObject* GetCustomObjectPrototype(const JSClass* cls);

	//--------------------------------------------------------------------
	// Running scripts. A scope that is a global object (such as a GUI page's)
	// runs the code in that global's realm; any other object is put in front
	// of the host's global for name lookups; null means the host's global.

	// Loads a VFS file (KTERROR_Scripting_LoadFile_OpenFailed when it cannot
	// be read), decodes it as UTF-8, cuts characters to 16 bits and evaluates
	// it with the path as file name from line 1, without a strict-mode prefix.
	// KTERROR_Scripting_LoadFile_EvalErrors when evaluation fails.
	void RunScript(const Path& filename);
	void RunScript(const Path& filename, JS::HandleObject scope);

	// Evaluates a narrow text (one unit per byte) with the file name
	// "unspecified file" when filename is null; throws as RunScript.
	void RunMemScript(const char* script, size_t length, const char* filename = nullptr, int line = 0);
	void RunMemScript(const char* script, size_t length, const char* filename, int line, JS::HandleObject scope);

	// Evaluates the 16-bit form of script with calledFrom (as UTF-8) as file
	// name, line 1. True with the result in out; false with out null when
	// evaluation fails (the error is logged).
	bool ExecuteScript(const CStrW& script, const CStrW& calledFrom, JS::MutableHandleValue out);
	bool ExecuteScript(const CStrW& script, const CStrW& calledFrom, JS::MutableHandleValue out, JS::HandleObject scope);

	//--------------------------------------------------------------------
	// Values

	// Sets the property of the global object; a failure is ignored.
	void SetGlobal(const std::string& name, JS::HandleValue value);

	// The property's value; undefined when it cannot be read.
	void GetObjectProperty(JS::HandleObject obj, const std::string& name, JS::MutableHandleValue out);
	bool SetObjectProperty(JS::HandleObject obj, const std::string& name, JS::HandleValue value);

	// KTERROR_Scripting_ConversionFailed when the property cannot be read or
	// converted to a number, or the number cannot be set.
	double GetObjectProperty_Double(JS::HandleObject obj, const char* name);
	void SetObjectProperty_Double(JS::HandleObject obj, const char* name, double value);

	// ECMA ToString, each 16-bit unit widened to one character;
	// KTERROR_Scripting_ConversionFailed when the conversion fails (an
	// exception the conversion raised stays pending).
	std::wstring ValueToUCString(JS::HandleValue value);
	static std::wstring ValueToUCString(JSContext* cx, JS::HandleValue value);

	struct CustomType;

private:
	const CustomType* FindType(const JSClass* cls) const;

	std::shared_ptr<ScriptRuntime> m_Runtime;
	std::unique_ptr<ScriptInterface> m_ScriptInterface;
	JSContext* m_Context;
	std::map<std::string, std::unique_ptr<CustomType>> m_CustomObjectTypes;
};

//------------------------------------------------------------------------
// Reporting from natives of the older layer

// Logs msg as a script error of the script now running (with its file, line
// and stack), without failing the call.
void ScriptingReportError(JSContext* cx, const char* msg);

// Reports "Invalid parameter(s) or count" as above, sets *rval (when rval is
// not null) to null and returns true: a native given bad arguments lets the
// script go on with null as the call's value.
bool jsu_report_param_error(JSContext* cx, JS::Value* rval);

// For the catch (...) block of a native: turns the C++ exception being
// handled into a script error of the call, unless the engine already has one
// pending, and returns false.
bool ScriptingReportNativeException(JSContext* cx);

#endif // INCLUDED_SCRIPTINGHOST
