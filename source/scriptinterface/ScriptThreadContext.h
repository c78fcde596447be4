#ifndef INCLUDED_SCRIPTTHREADCONTEXT
#define INCLUDED_SCRIPTTHREADCONTEXT

// Internal to this library: the one engine context of a thread, shared by
// every ScriptRuntime of that thread.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scriptinterface/ScriptTypes.h"

class ScriptThreadContext
{
public:
	// The calling thread's context, created when the thread has none; its
	// heap limit is raised to heapBytes when that is more. Null when the
	// engine fails to make a context.
	static std::shared_ptr<ScriptThreadContext> Acquire(int heapBytes);

	// The record of a context made here.
	static ScriptThreadContext* Get(JSContext* cx);

	~ScriptThreadContext();

	ScriptThreadContext(const ScriptThreadContext&) = delete;
	ScriptThreadContext& operator=(const ScriptThreadContext&) = delete;

	JSContext* GetContext() const { return m_cx; }

	void AddRuntime(ScriptRuntime* runtime);
	void RemoveRuntime(ScriptRuntime* runtime);

	// Requests open on this thread; 0 means native code outside any script
	// call and outside any operation of an interface.
	int m_RequestDepth = 0;

	// The realm entered outside any request (see ScriptInterface::GetContext),
	// null when none.
	JS::Realm* m_BaseRealm = nullptr;

	// The count of nursery collections when the last collection ended.
	uint32_t m_NurseryCollectionsAtCollection = 0;
	bool m_SliceWanted = false;

private:
	ScriptThreadContext() = default;

	static void Trace(JSTracer* trc, void* data);

	JSContext* m_cx = nullptr;
	std::thread::id m_Thread;
	unsigned m_HeapLimit = 0;
	std::vector<ScriptRuntime*> m_Runtimes;
};

class JSErrorReport;

// The watchdog's record of a context (ScriptWatchdog.h): made with the
// context on its thread, removed before it is destroyed.
void ScriptWatchdogAddContext(JSContext* cx);
void ScriptWatchdogRemoveContext(JSContext* cx);
// Called when native code has left a realm of another compartment: when the
// compartment now current holds a limited script that must stop, its next
// check stops it (the checks of the other compartment's scripts let the
// watchdog's requests go).
void ScriptWatchdogReturned(JSContext* cx);

// The JSON text of a value as code points (indented by 2 when pretty); ok
// false on failure, with the engine's exception left pending. Logs nothing.
std::wstring StringifyJSONWide(JSContext* cx, JS::HandleValue value, bool pretty, bool& ok);

// Logs a warning report of the engine ("JavaScript warning: ...").
void ScriptReportWarning(JSContext* cx, JSErrorReport* report);

#endif
