#ifndef INCLUDED_SCRIPTRUNTIME
#define INCLUDED_SCRIPTRUNTIME

// ScriptRuntime: the heap budget and rooter stack on which script contexts
// (ScriptInterface) are made.
//
// The engine has exactly one context per thread. Every ScriptRuntime created
// on a thread shares that thread's context: the first one creates it, the
// last one to go destroys it. The shared context's heap limit is the largest
// limit any of its runtimes asked for; each runtime keeps the figure it asked
// for (GetHeapLimit). The engine collects a zone once it holds a quarter
// of the limit, or once what its cells hold outside the heap (elements,
// slots, buffers) grew by an eighth of it (more when more of either stays
// alive), and always collects before an allocation at the limit fails; the
// names that scripts make (atoms, which the engine makes without collecting)
// find no heap full of garbage there, since a heap at three quarters of its
// limit is collected whole at the running script's next check after a
// nursery collection: running out of memory means that the live data does
// not fit, never that garbage was left. Collections are incremental: they
// run in slices of about 4 ms, one as the heap grows and one after every
// nursery collection, so that a collection keeps pace with the scripts, ends
// in slices and no turn carries a whole one. Collections change no
// script-visible state. Worker threads that script (network server, random
// map generator) create their own runtime on their own thread and so get a
// context of their own.
//
// A runtime, its interfaces and every value rooted in them are used and
// destroyed on the thread that created the runtime, and are gone before
// ScriptInterface::ShutDown.
//
// Runtimes are held through shared pointers (ScriptInterface::CreateRuntime);
// every ScriptInterface made on one holds a reference.

#include <memory>

#include "scriptinterface/ScriptTypes.h"

class ScriptThreadContext;

class ScriptRuntime
{
public:
	// Creates the thread's engine context if this is the thread's first
	// runtime (a failure is the failed check "m_rt"), and raises the context's
	// heap limit to heapBytes if that is more than it has.
	explicit ScriptRuntime(int heapBytes);
	~ScriptRuntime();

	ScriptRuntime(const ScriptRuntime&) = delete;
	ScriptRuntime& operator=(const ScriptRuntime&) = delete;

	// The thread's engine context (shared with the thread's other runtimes).
	JSContext* GetContext() const;
	JSRuntime* GetJSRuntime() const;

	// The heap limit in bytes that this runtime asked for.
	int GetHeapLimit() const { return m_HeapLimit; }

	// Makes rooter the current top of this runtime's rooter stack and returns
	// the previous top (null when none). Used by AutoGCRooter only.
	AutoGCRooter* ReplaceAutoGCRooter(AutoGCRooter* rooter);

	// The global object of the first ScriptInterface made on this runtime
	// (null before): later interfaces put their globals into its compartment,
	// so that they may share objects directly.
	JSObject* GetFirstGlobal() const;
	void SetFirstGlobal(JSObject* global);

	// Traces the rooter stack; called by the context's extra-roots tracer.
	void TraceRooters(JSTracer* trc);

private:
	std::shared_ptr<ScriptThreadContext> m_Thread;
	int m_HeapLimit;
	AutoGCRooter* m_Rooter;
	std::unique_ptr<JS::PersistentRooted<JSObject*>> m_FirstGlobal;
};

#endif
