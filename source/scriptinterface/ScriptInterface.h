#ifndef INCLUDED_SCRIPTINTERFACE
#define INCLUDED_SCRIPTINTERFACE

// ScriptInterface: one script context of the engine (the simulation's, the
// GUI's, each AI player's, the map generator's, the network server's).
//
// Each interface is one global object in a realm of its own, with a
// namespace object (usually "Engine") under which native functions are
// registered, on a ScriptRuntime. Interfaces made on one runtime put their
// globals into one compartment, so they may share objects; values cross to
// interfaces of other runtimes only by CloneValueFromOtherContext, structured
// clones or JSON.
//
// Threads: an interface is created, used and destroyed on its runtime's
// thread only.
//
// Realms: the engine's context is shared by every interface of a thread.
// Every operation of this class enters its interface's realm itself. Native
// code that makes script values with a bare context (ToJSVal, JS_New...)
// holds a Request on the interface the values are for; inside a native
// function called from script, the context given to it is already in the
// right realm. GetContext() called outside any script call and outside any
// Request also makes its interface's realm the current one, so that code
// written for one context per interface keeps working there.
//
// Errors: a script error or exception raised while an operation of this class
// runs script is reported through the logger as "JavaScript error: <file>
// line <n>\n<message>" followed by the script stack indented by two spaces,
// and the operation returns false (or an undefined / uninitialised value).
// Warnings are logged as "JavaScript warning: ...". A conversion failure in
// native code (FromJSVal) leaves its error pending: inside a native function
// the script call then fails with it; outside any script call it is reported
// when the outermost operation or Request ends.
//
// Declarations only: sources that call the templates below include
// "scriptinterface/ScriptEngine.h", which defines them.

#include <memory>
#include <string>
#include <vector>

#include "scriptinterface/ScriptRuntime.h"
#include "scriptinterface/ScriptTypes.h"
#include "scriptinterface/ScriptVal.h"

class Path;
namespace boost
{
namespace random
{
class rand48;
}
}

// Heap limit of the runtimes of most contexts (16 MiB).
#define DEFAULT_RUNTIME_SIZE (16 * 1024 * 1024)

struct ScriptInterface_impl;

class ScriptInterface
{
public:
	// Initialises the engine once for the process; called on the main thread
	// before any runtime exists (CreateRuntime does it when it was not done).
	static void StartUp();
	// Shuts the engine down, after every runtime of every thread is gone.
	// The engine cannot be started again afterwards.
	static void ShutDown();

	static std::shared_ptr<ScriptRuntime> CreateRuntime(int heapBytes = DEFAULT_RUNTIME_SIZE);

	// Builds the context: a global object with "global" referring to itself,
	// the standard classes, the namespace object nativeScopeName, the global
	// functions print, log, warn, error and deepcopy and the namespace
	// functions ProfileStart and ProfileStop. debugName names the context in
	// statistics.
	ScriptInterface(const char* nativeScopeName, const char* debugName, const std::shared_ptr<ScriptRuntime>& runtime);
	~ScriptInterface();

	ScriptInterface(const ScriptInterface&) = delete;
	ScriptInterface& operator=(const ScriptInterface&) = delete;

	// Enters the interface's realm for its scope (restoring the previous realm
	// at the end) and gives the context. Requests nest.
	class Request
	{
	public:
		explicit Request(const ScriptInterface& scriptInterface);
		~Request();
		Request(const Request&) = delete;
		Request& operator=(const Request&) = delete;

		JSContext* const cx;
		// The interface's global object.
		JSObject* GetGlobal() const;

	private:
		friend class ScriptInterface;
		const ScriptInterface& m_ScriptInterface;
		JS::Realm* m_OldRealm;
		// False when the interface's realm was current already (a nested
		// request): nothing was entered, so nothing is left.
		bool m_Entered;
	};

	//--------------------------------------------------------------------
	// Context, runtime and callback data

	// The engine context (see Realms above).
	JSContext* GetContext() const;
	JSRuntime* GetRuntime() const;
	const std::shared_ptr<ScriptRuntime>& GetScriptRuntime() const;

	// The interface whose realm is current on cx; null when none is.
	static ScriptInterface* GetScriptInterface(JSContext* cx);

	// The owner's pointer handed to every native function of this interface
	// (null after creation).
	void SetCallbackData(void* cbdata);
	// The callback data of the interface whose realm is current on cx (that
	// of the native function being called); null when none.
	static void* GetCallbackData(JSContext* cx);

	AutoGCRooter* ReplaceAutoGCRooter(AutoGCRooter* rooter);

	// Native data of objects of our classes lives in reserved slot 0
	// (classes declare JSCLASS_HAS_RESERVED_SLOTS(1) or more). GetPrivate is
	// null for objects without such a slot or with nothing stored.
	static void* GetPrivate(JSContext* cx, JSObject* obj);
	static void SetPrivate(JSObject* obj, void* data);
	static const JSClass* GetClass(JSContext* cx, JSObject* obj);
	static bool IsExceptionPending(JSContext* cx);
	// An atom of the characters, or null with the error pending. The engine
	// makes atoms without collecting first, even at the heap's limit where
	// every other allocation collects and tries again: a heap full of
	// garbage, as it can be while a collection runs in slices, then refused
	// a new name. These collect the whole heap then and try once more.
	static JSString* Atomize(JSContext* cx, const char16_t* chars, size_t length);
	static JSString* Atomize(JSContext* cx, const char* name);
	// The class of every global object ("global").
	static const JSClass* GetGlobalClass();

	// The global object, as a value.
	JS::HandleValue GetGlobalObject() const;

	//--------------------------------------------------------------------
	// Native functions

	typedef bool (*NativeFunction)(JSContext* cx, unsigned argc, JS::Value* vp);

	// Defines a function of the namespace object: enumerable, read-only and
	// permanent; nargs is only its "length".
	void Register(const char* name, NativeFunction fptr, size_t nargs) const;

	// fptr is R (*)(void* cbdata, T0, ..., Tn-1) with n <= 5: registers call<fptr>
	// with n as the declared argument count.
	//   scriptInterface.RegisterNative<&GetActiveGui>("GetActiveGui");
	template<auto fptr>
	void RegisterNative(const char* name) const;

	// The engine-callable wrapper of a native function fptr: converts script
	// argument i (undefined when missing; extra ones are ignored) with
	// FromJSVal<Ti> in order, stopping at the first failure without calling
	// fptr; calls fptr with the callback data; converts the result with
	// ToJSVal<R> (undefined for void). Succeeds exactly when no exception is
	// pending afterwards. A C++ exception escaping fptr or a conversion becomes
	// the script error "C++ exception in native function: <what>".
	template<auto fptr>
	static bool call(JSContext* cx, unsigned argc, JS::Value* vp);

	// The wrapper of a native method fptr (R (TC::*)(T0, ...), const or not)
	// of script objects of class CLS, whose native TC* is their private data.
	// Fails without an error when `this` is not of class CLS; reports "Method
	// called on a destroyed native object" when its private data was cleared
	// (the object outlived its native). Otherwise as call.
	template<const JSClass* CLS, auto fptr>
	static bool callMethod(JSContext* cx, unsigned argc, JS::Value* vp);

	//--------------------------------------------------------------------
	// Evaluation and loading (in the global scope of this interface)

	// Source name "(eval)", first line 1. A narrow text becomes 16-bit units
	// byte by byte; a wide one unit by unit, cut to 16 bits.
	bool Eval(const char* code) const;
	bool Eval_(const char* code, JS::MutableHandleValue out) const;
	bool Eval_(const wchar_t* code, JS::MutableHandleValue out) const;
	bool Eval(const char* code, JS::MutableHandleValue out) const;
	bool Eval(const wchar_t* code, JS::MutableHandleValue out) const;
	// Eval_ then FromJSVal<T>; out unchanged on failure.
	template<typename CHAR, typename T>
	bool Eval(const CHAR* code, T& out) const;

	// Compiles the code, in strict mode, as the body of an anonymous function
	// and calls it once without `this` or arguments: variables declared at the
	// top of the code stay local to it, and code that is no function body
	// fails to compile as a whole. The code's first line is line 1 in error
	// reports.
	bool LoadScript(const Path& filename, const std::wstring& code) const;
	// The same prefix and numbering, evaluated in the global scope.
	bool LoadGlobalScript(const Path& filename, const std::wstring& code) const;
	// Reads a UTF-8 file of the virtual file system and runs it as
	// LoadGlobalScript. Logs "File '%ls' does not exist" or "Failed to load
	// file '%ls': %hs" and returns false when it cannot be read.
	bool LoadGlobalScriptFile(const Path& path) const;
	// The file parsed as JSON; uninitialised when it cannot be read (the same
	// two messages) or parsed.
	CScriptValRooted ReadJSONFile(const Path& path) const;

	//--------------------------------------------------------------------
	// Properties. Everything returns false (or undefined) for a value that is
	// not an object, without a report.

	// Defines an enumerable, read-only, permanent property of the global
	// object. Unless replace, an existing name is the script error "SetGlobal
	// \"<name>\" called multiple times" and false.
	bool SetGlobal_(const char* name, JS::HandleValue value, bool replace) const;
	// Defines the property: read-only and permanent when constant, enumerable
	// when enumerate.
	bool SetProperty_(JS::HandleValue obj, const char* name, JS::HandleValue value, bool constant, bool enumerate) const;
	bool SetPropertyInt_(JS::HandleValue obj, int index, JS::HandleValue value, bool constant, bool enumerate) const;
	bool GetProperty_(JS::HandleValue obj, const char* name, JS::MutableHandleValue out) const;
	bool GetPropertyInt_(JS::HandleValue obj, int index, JS::MutableHandleValue out) const;
	bool GetProperty(JS::HandleValue obj, const char* name, JS::MutableHandleValue out) const;
	bool GetPropertyInt(JS::HandleValue obj, int index, JS::MutableHandleValue out) const;
	// Own or inherited; false also when the lookup fails.
	bool HasProperty(JS::HandleValue obj, const char* name) const;
	bool FreezeObject(JS::HandleValue obj, bool deep) const;
	// Both must be objects.
	bool SetPrototype(JS::HandleValue obj, JS::HandleValue proto) const;

	// Typed forms: ToJSVal<T> then the raw form; the raw form then
	// FromJSVal<T> (out unchanged on failure).
	template<typename T>
	bool SetGlobal(const char* name, const T& value, bool replace = false) const;
	template<typename T>
	bool SetProperty(JS::HandleValue obj, const char* name, const T& value, bool constant = false, bool enumerate = true) const;
	template<typename T>
	bool SetPropertyInt(JS::HandleValue obj, int index, const T& value, bool constant = false, bool enumerate = true) const;
	template<typename T>
	bool GetProperty(JS::HandleValue obj, const char* name, T& out) const;
	template<typename T>
	bool GetPropertyInt(JS::HandleValue obj, int index, T& out) const;

	// Appends to out the names of the enumerable string-keyed properties of
	// obj and of its prototypes that start with prefix, each name once (the
	// first level that has it decides its place), own ones first, then each
	// prototype's in turn. False for a non-object or a failed enumeration.
	bool EnumeratePropertyNamesWithPrefix(JS::HandleValue obj, const char* prefix, std::vector<std::string>& out) const;

	//--------------------------------------------------------------------
	// Calls into script

	// Calls the named method of the value (converted to an object). False when
	// that fails, the method is missing, or the call throws (reported).
	bool CallFunction_(JS::HandleValue obj, const char* name, const JS::HandleValueArray& argv, JS::MutableHandleValue ret) const;
	// The same with the method's name already made a property key (see
	// GetPropertyKey), for callers that call one name very often. The method
	// is still looked up on obj at each call.
	bool CallFunction_(JS::HandleValue obj, JS::HandleId name, const JS::HandleValueArray& argv, JS::MutableHandleValue ret) const;
	// CallFunction_ for the call templates, which hold rq, a request of this
	// interface, already: one request (and realm entry) per call.
	bool CallFunctionIn_(const Request& rq, JS::HandleValue obj, const char* name, const JS::HandleValueArray& argv, JS::MutableHandleValue ret) const;
	// The property key of name in this interface's runtime, valid for every
	// interface of its thread while rooted by the caller. False (reported)
	// when the engine is out of memory.
	bool GetPropertyKey(const char* name, JS::MutableHandleId out) const;
	bool CallFunctionVoid(JS::HandleValue obj, const char* name) const;
	// Arguments converted with ToJSVal in order; result ignored.
	template<typename... Ts>
	bool CallFunctionVoid(JS::HandleValue obj, const char* name, const Ts&... args) const;
	// CallFunction(obj, name, a0, ..., an-1, R& ret): the last parameter
	// receives the result through FromJSVal<R> (a JS::MutableHandleValue or
	// CScriptVal takes it unconverted); false if the call or the conversion
	// fails.
	template<typename... Ts>
	bool CallFunction(JS::HandleValue obj, const char* name, Ts&&... argsThenResult) const;

	// new ctor(arg). out is the new object, or null when construction failed
	// (reported); undefined with the logged error "CallConstructor: ctor is not
	// an object" when ctor is no object. True when an object was made.
	bool CallConstructor(JS::HandleValue ctor, JS::HandleValue arg, JS::MutableHandleValue out) const;
	// An empty object whose prototype is ctor.prototype, ctor not run;
	// undefined with a logged "NewObjectFromConstructor: ..." error on failure.
	void NewObjectFromConstructor(JS::HandleValue ctor, JS::MutableHandleValue out) const;

	//--------------------------------------------------------------------
	// Other operations

	// Makes the script call being served fail with the script error msg.
	void ReportError(const char* msg) const;

	// Text of a value for logs: "(void 0)" for undefined; when pretty the JSON
	// text indented by 2 if the value has one; else its toSource text;
	// "(error)" when that fails.
	std::wstring ToString(JS::HandleValue value, bool pretty = false) const;

	// The text of ToString (not pretty) for values from outside, whose size
	// says nothing about their text: at most maxLength characters, then "..."
	// when cut, and work bounded by maxLength rather than by the value. An
	// object met more than once is written where it first appears, labelled
	// "#n=", and elsewhere as "#n#"; getters are not run (an accessor is
	// written "(accessor)").
	std::wstring ToBoundedString(JS::HandleValue value, size_t maxLength) const;

	// True when no object of the value is reached twice (none is shared and
	// none contains itself) but arrays of no objects, objects nest at most
	// maxDepth deep, no array has a hole, every number is finite, and the
	// walk meets at most maxValues values, where each repeat of an array
	// counts its elements again and the repeats count no more than the
	// rest. Only such a value costs no more than twice its size in every
	// walk (a chain of shared objects doubles at each level, a hole costs
	// its JSON text but nothing where the value is stored) and reads back
	// from its JSON as itself (a hole or NaN reads back as null), a repeated
	// array as two equal ones. Getters are not run; the walk stops at the
	// first fault.
	bool IsTree(JS::HandleValue value, uint32_t maxDepth, size_t maxValues) const;

	// Lets the engine collect if it judges it due.
	void MaybeGC() const;

	// From now on Math.random of this interface draws from rng (owned by the
	// caller, who keeps it alive as long as this interface): the top 31 bits of
	// each new rand48 state divided by 2^31. Interfaces given one generator
	// draw one sequence.
	void ReplaceNondeterministicFunctions(boost::random::rand48& rng) const;

	//--------------------------------------------------------------------
	// Cloning and JSON

	// A deep copy into this interface of a value of another interface of the
	// same thread. Strings, arrays and plain objects of the own enumerable
	// properties (read through getters); shared sub-objects stay shared and
	// cycles are kept; prototypes, accessors, functions' code and native data
	// are not carried over.
	void CloneValueFromOtherContext(const ScriptInterface& from, JS::HandleValue value, JS::MutableHandleValue out) const;

	// A value in the engine's structured-clone format, as bytes of its own:
	// it may cross threads and runtimes and outlive the writing context.
	class StructuredClone
	{
	public:
		std::vector<unsigned char> m_Data;
	};
	// Null when the value cannot be written (functions, for example).
	std::shared_ptr<StructuredClone> WriteStructuredClone(JS::HandleValue value) const;
	// out is undefined and the result false when reading fails.
	bool ReadStructuredClone(const std::shared_ptr<StructuredClone>& data, JS::MutableHandleValue out) const;

	// Uninitialised on failure (logged: the engine's syntax error, then
	// "ParseJSON failed to finish").
	CScriptValRooted ParseJSON(const std::string& utf8) const;
	// UTF-8 JSON text, indented by 2 when pretty; empty (and "StringifyJSON
	// failed" logged) on failure.
	std::string StringifyJSON(JS::HandleValue value, bool pretty = false) const;

	//--------------------------------------------------------------------
	// Conversions between native and script values (ScriptConversions.cpp
	// and the specialisations of other libraries).

	// Never reports; undefined where the value cannot be built.
	template<typename T>
	static void ToJSVal(JSContext* cx, JS::MutableHandleValue ret, const T& val);
	// False on failure (with a pending script error); ret is written only on
	// success, except that vectors append element by element.
	template<typename T>
	static bool FromJSVal(JSContext* cx, JS::HandleValue val, T& ret);

private:
	friend class Request;
	// GetPropertyKey of a name not in the interface's key cache: atomised
	// and remembered.
	bool AtomizePropertyKey(const char* name, JS::MutableHandleId out) const;

	std::unique_ptr<ScriptInterface_impl> m;
};

#endif
