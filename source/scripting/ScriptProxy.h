/*
 * Script objects whose properties live in native code.
 *
 * The older script layer lets native code answer every property read and
 * write of some objects (bound engine objects, configuration namespaces),
 * whatever name a script uses. The engine offers that through proxies: each
 * such object is a proxy whose handler asks its native target. A target
 * answers for the names it knows; every other name falls through to the
 * object's prototype, so methods defined on the prototype keep working.
 *
 * Rules a target can rely on:
 * - its callbacks run on the main thread, in the realm of the script object,
 *   and never see a symbol-keyed property (those go to the prototype);
 * - a C++ exception escaping a callback becomes a script error of the call
 *   that caused it, never unwinding through the engine;
 * - Finalized() is called once, when the collector drops the script object,
 *   and nothing about the object may be used from then on;
 * - Moved() is called whenever the collector relocates the object, so a target
 *   that keeps the bare pointer can follow it.
 *
 * Property names are given as wide strings with one character per 16-bit unit
 * of the script name (integer ids as their decimal text).
 */

#ifndef INCLUDED_SCRIPTPROXY
#define INCLUDED_SCRIPTPROXY

#include <string>
#include <vector>

#include "scriptinterface/ScriptTypes.h"

class IScriptProxyTarget
{
public:
	virtual ~IScriptProxyTarget() {}

	// Whether the target serves this name (without reading it).
	virtual bool ProxyHas(JSContext* cx, const std::wstring& name) = 0;

	// The value of a served name. found = false lets the read fall through to
	// the prototype. A false result fails the script operation (with the
	// pending exception, if any).
	virtual bool ProxyGet(JSContext* cx, const std::wstring& name, JS::MutableHandleValue vp, bool& found) = 0;

	// Any assignment of a string-keyed property. False fails it.
	virtual bool ProxySet(JSContext* cx, const std::wstring& name, JS::HandleValue value) = 0;

	// The names enumeration shows as own properties (may be empty).
	virtual void ProxyOwnKeys(std::vector<std::wstring>& names) = 0;

	// Script values held by the target for its script object.
	virtual void ProxyTrace(JSTracer* trc) = 0;

	virtual void ProxyMoved(JSObject* obj) = 0;
	virtual void ProxyFinalized() = 0;
};

// A proxy class record with the given name (kept for the whole process; the
// name must outlive it). Objects of such a class are made only by
// NewScriptProxy. With prototypeFirst, a name found on the object's
// prototype chain (a method) is read from there and never asked of the
// target; otherwise the target is asked first.
const JSClass* NewScriptProxyClass(const char* name, bool prototypeFirst = false);
bool IsScriptProxyClass(const JSClass* cls);

// A new script object of cls (made by NewScriptProxyClass) served by target,
// with proto as its prototype. Null, with the engine's error pending, when it
// cannot be made.
JSObject* NewScriptProxy(JSContext* cx, const JSClass* cls, JS::HandleObject proto, IScriptProxyTarget* target);

// The target of an object of class cls; null for objects of other classes
// and after ClearScriptProxyTarget.
IScriptProxyTarget* GetScriptProxyTarget(JSObject* obj, const JSClass* cls);

// Detaches the target: the object then serves no names and its finalization
// calls nothing.
void ClearScriptProxyTarget(JSObject* obj);

#endif // INCLUDED_SCRIPTPROXY
