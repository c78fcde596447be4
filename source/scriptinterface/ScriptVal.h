#ifndef INCLUDED_SCRIPTVAL
#define INCLUDED_SCRIPTVAL

// Holders of script values in native code.
//
// The collector moves objects (nursery promotion and compacting), so a bare
// JS::Value or JSObject* kept across any call that may allocate can dangle.
// Every holder below is therefore traced and barriered: the collector both
// keeps its value alive and updates it when the value moves, in minor
// collections as well as in full ones.
//
// - CScriptVal: one value passed through native code for the duration of a
//   call (native parameters and results). Each copy is its own root; no heap
//   allocation and no context needed.
// - CScriptValRooted: a value kept anywhere for any time (members,
//   containers, queued messages). Copies share one rooted slot, which goes
//   with the last copy.
// - AutoGCRooter: a scope-bound collection of temporaries, traced by the
//   runtime's extra-roots tracer.
// - AutoJSIdArray: the own enumerable property ids of an object, rooted.
//
// All of them belong to the thread of their context and must be destroyed
// before that context's runtime.

#include <memory>
#include <vector>

#include "scriptinterface/ScriptTypes.h"

class CScriptVal
{
public:
	// Holds undefined.
	CScriptVal();
	CScriptVal(const JS::Value& value);
	CScriptVal(const CScriptVal& other);
	CScriptVal& operator=(const CScriptVal& other);
	~CScriptVal();

	void set(const JS::Value& value);

	// The value, as a handle onto this holder's own (traced) slot: valid while
	// this holder lives and unchanged. Write with set() only (it keeps the
	// collector informed); to receive a result, use a JS::RootedValue.
	JS::HandleValue get() const;

	bool undefined() const;

	// Traces every CScriptVal of the calling thread (the context's tracer).
	static void TraceAll(JSTracer* trc);

private:
	void Link();
	void Unlink();

	// A JS::Heap<JS::Value> (barriered, so that nursery collections update
	// it), constructed in place by the source: the type is not complete here.
	alignas(8) unsigned char m_Storage[8];
	CScriptVal* m_Prev;
	CScriptVal* m_Next;
};

class CScriptValRooted
{
public:
	// Uninitialised: no slot.
	CScriptValRooted();
	// Allocates a slot holding value, rooted in cx's runtime.
	CScriptValRooted(JSContext* cx, JS::HandleValue value);
	CScriptValRooted(JSContext* cx, const CScriptVal& value);

	// The value; undefined when uninitialised.
	JS::HandleValue get() const;
	// The slot; the failed check "m_Val" when uninitialised.
	JS::MutableHandleValue getRef() const;

	// Uninitialised or holding undefined.
	bool undefined() const;
	// No slot was ever assigned.
	bool uninitialised() const;

private:
	std::shared_ptr<JS::PersistentRooted<JS::Value>> m_Val;
};

// A stack of scope-bound rooters per runtime: each rooter links the one it
// replaced, and the runtime's tracer visits the top one, which visits the
// rest. Rooters must be destroyed in reverse order of creation (the failed
// check "r == this" otherwise). Entries are never removed before the rooter
// goes.
class AutoGCRooter
{
public:
	AutoGCRooter(ScriptInterface& scriptInterface);
	~AutoGCRooter();

	AutoGCRooter(const AutoGCRooter&) = delete;
	AutoGCRooter& operator=(const AutoGCRooter&) = delete;

	void Push(JSObject* obj);
	void Push(const JS::Value& value);

	// The entries, updated in place when the collector moves them.
	JSObject* GetObject(size_t i) const;
	JS::HandleValue GetValue(size_t i) const;

	// Traces the predecessor first, then every object, then every value that
	// holds a GC thing.
	void Trace(JSTracer* trc);

private:
	ScriptInterface& m_ScriptInterface;
	AutoGCRooter* m_Previous;
	// The lists of objects and values (barriered entries).
	struct Lists;
	std::unique_ptr<Lists> m_Lists;
};

// The own enumerable property ids of one object (JS_Enumerate), rooted while
// this lives.
class AutoJSIdArray
{
public:
	// Enumerates obj; when that fails (a pending exception says why) the array
	// holds nothing and valid() is false.
	AutoJSIdArray(JSContext* cx, JS::HandleObject obj);
	~AutoJSIdArray();

	AutoJSIdArray(const AutoJSIdArray&) = delete;
	AutoJSIdArray& operator=(const AutoJSIdArray&) = delete;

	bool valid() const;
	// The failed check "m_IdArray" when there is no array.
	size_t length() const;
	// The failed checks "m_IdArray" and "i < (size_t)m_IdArray->length()".
	JS::HandleId operator[](size_t i) const;

private:
	struct IdArray;
	std::unique_ptr<IdArray> m_IdArray;
};

#endif
