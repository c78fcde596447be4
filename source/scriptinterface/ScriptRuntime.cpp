#include "scriptinterface/ScriptRuntime.h"

#include <algorithm>
#include <mutex>

#include <js/GCAPI.h>
#include <js/HeapAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/SliceBudget.h>

#include "lib/debug.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptThreadContext.h"
#include "scriptinterface/ScriptVal.h"

namespace
{
	// Worker threads run with the default 8 MiB stack; leave the engine room
	// to fail a deep recursion with "too much recursion" well before that.
	const size_t NATIVE_STACK_QUOTA = 1024 * 1024;

	enum class EngineState
	{
		NotStarted,
		Running,
		Down
	};
	std::mutex g_EngineMutex;
	EngineState g_EngineState = EngineState::NotStarted;

	thread_local std::weak_ptr<ScriptThreadContext> t_Context;

	const unsigned MIB = 1024 * 1024;

	// The engine triggers a zone's collection by that zone's own size, while
	// the limit counts every zone of the context (the simulation's, the AI's
	// and the GUI's side by side), and by default it collects at the limit
	// at most once a minute, failing the allocations there in between. So a
	// zone is collected once it holds a quarter of the limit (more when more
	// of it stays alive), and at the limit the engine always collects before
	// it fails: running out means that the live data no longer fits.
	//
	// What the zone's cells hold outside the collected heap (elements,
	// slots, buffers) counts towards no limit: a zone is collected once that
	// has grown by an eighth of the limit (more when more of it stays
	// alive), so that the garbage there stays near what lives.
	void ApplyHeapLimit(JSContext* cx, unsigned limit)
	{
		JS_SetGCParameter(cx, JSGC_MAX_BYTES, limit);
		JS_SetGCParameter(cx, JSGC_ALLOCATION_THRESHOLD, std::max(1u, limit / 4 / MIB));
		JS_SetGCParameter(cx, JSGC_MALLOC_THRESHOLD_BASE, std::max(1u, limit / 8 / MIB));
		// What the nursery holds counts towards no limit until it is
		// collected: kept small beside the heap, so that it is collected
		// (and the heap looked at) before it could fill what is left.
		JS_SetGCParameter(cx, JSGC_MAX_NURSERY_BYTES, std::max(MIB, limit / 16));
	}

	void WarningReporter(JSContext* cx, JSErrorReport* report);

	// Incremental slices take at most this long each.
	const unsigned GC_SLICE_MS = 4;
	// The heap's growth between collections, in percent of what lived after
	// the last one (the engine's own figure for infrequent collections).
	const unsigned HEAP_GROWTH_PERCENT = 150;

	// The engine makes atoms (the names of new properties among them)
	// without collecting first: at the heap's limit, with garbage in it, a
	// new name fails where any other allocation would have collected. So the
	// heap never stays near its limit with garbage in it: once it holds
	// three quarters of the limit, the running script's next check (the
	// engine asks for one whenever it wants a collection or a slice, and so
	// do we at the end of every nursery collection, which the nursery's
	// bound keeps frequent) collects the whole heap at once. A heap whose
	// live data is that large is collected so once per nursery collection
	// at most.
	bool FullOfGarbage(JSContext* cx)
	{
		const ScriptThreadContext* ctx = ScriptThreadContext::Get(cx);
		const uint32_t limit = JS_GetGCParameter(cx, JSGC_MAX_BYTES);
		return ctx && JS_GetGCParameter(cx, JSGC_BYTES) >= limit - limit / 4 &&
			JS_GetGCParameter(cx, JSGC_MINOR_GC_NUMBER) != ctx->m_NurseryCollectionsAtCollection;
	}

	void NoteCollection(JSContext* cx, JSGCStatus status, JS::GCReason, void*)
	{
		ScriptThreadContext* ctx = ScriptThreadContext::Get(cx);
		if (ctx && status == JSGC_END)
			ctx->m_NurseryCollectionsAtCollection = JS_GetGCParameter(cx, JSGC_MINOR_GC_NUMBER);
	}

	// While a collection runs in slices, the engine runs one as the heap
	// grows; the scripts' allocations go mostly to the nursery, so one runs
	// after every nursery collection too (at the running script's next
	// check): a collection keeps pace with what the scripts make and ends
	// in slices, never in a whole collection at its limit. (The nursery
	// collection that begins each slice asks for none.)
	void NoteNurseryCollection(JSContext* cx, JS::GCNurseryProgress progress, JS::GCReason reason)
	{
		if (progress != JS::GCNurseryProgress::GC_NURSERY_COLLECTION_END || reason != JS::GCReason::OUT_OF_NURSERY)
			return;
		ScriptThreadContext* ctx = ScriptThreadContext::Get(cx);
		const bool slice = ctx && JS::IsIncrementalGCInProgress(cx);
		if (slice)
			ctx->m_SliceWanted = true;
		if (slice || FullOfGarbage(cx))
			JS_RequestInterruptCallback(cx);
	}

	bool PaceCollection(JSContext* cx)
	{
		ScriptThreadContext* ctx = ScriptThreadContext::Get(cx);
		if (ctx && ctx->m_SliceWanted && !JS::RuntimeHeapIsBusy())
		{
			ctx->m_SliceWanted = false;
			if (JS::IsIncrementalGCInProgress(cx))
			{
				JS::PrepareForIncrementalGC(cx);
				JS::IncrementalGCSlice(cx, JS::GCReason::API, js::SliceBudget(js::TimeBudget(JS_GetGCParameter(cx, JSGC_SLICE_TIME_BUDGET_MS))));
			}
		}
		if (!FullOfGarbage(cx) || JS::RuntimeHeapIsBusy())
			return true;
		if (JS::IsIncrementalGCInProgress(cx))
			JS::FinishIncrementalGC(cx, JS::GCReason::API);
		if (FullOfGarbage(cx))
		{
			JS::PrepareForFullGC(cx);
			JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
		}
		return true;
	}

}

//------------------------------------------------------------------------
// Engine start-up and shut-down

void ScriptInterface::StartUp()
{
	std::lock_guard<std::mutex> lock(g_EngineMutex);
	if (g_EngineState != EngineState::NotStarted)
		return;
	const char* failure = JS_InitWithFailureDiagnostic();
	if (failure)
	{
		debug_printf(L"JS_Init failed: %hs\n", failure);
		ENSURE(!"JS_Init");
		return;
	}
	g_EngineState = EngineState::Running;
}

void ScriptInterface::ShutDown()
{
	std::lock_guard<std::mutex> lock(g_EngineMutex);
	if (g_EngineState != EngineState::Running)
		return;
	JS_ShutDown();
	g_EngineState = EngineState::Down;
}

std::shared_ptr<ScriptRuntime> ScriptInterface::CreateRuntime(int heapBytes)
{
	StartUp();
	return std::make_shared<ScriptRuntime>(heapBytes);
}

//------------------------------------------------------------------------
// The thread's context

std::shared_ptr<ScriptThreadContext> ScriptThreadContext::Acquire(int heapBytes)
{
	const unsigned limit = heapBytes > 0 ? (unsigned)heapBytes : (unsigned)DEFAULT_RUNTIME_SIZE;
	std::shared_ptr<ScriptThreadContext> ctx = t_Context.lock();
	if (ctx)
	{
		if (limit > ctx->m_HeapLimit)
		{
			ApplyHeapLimit(ctx->m_cx, limit);
			ctx->m_HeapLimit = limit;
		}
		return ctx;
	}

	{
		std::lock_guard<std::mutex> lock(g_EngineMutex);
		if (g_EngineState != EngineState::Running)
			return nullptr;
	}

	JSContext* cx = JS_NewContext(limit);
	if (!cx)
		return nullptr;
	// The job queue must be set up before anything else runs on the context.
	js::UseInternalJobQueues(cx);
	if (!JS::InitSelfHostedCode(cx))
	{
		JS_DestroyContext(cx);
		return nullptr;
	}
	JS_SetNativeStackQuota(cx, NATIVE_STACK_QUOTA);
	// Whole collections of a zone cost a turn 15-20 ms in a large battle;
	// in slices the engine spreads them over the scripts' allocations.
	JS_SetGCParameter(cx, JSGC_INCREMENTAL_GC_ENABLED, 1);
	JS_SetGCParameter(cx, JSGC_SLICE_TIME_BUDGET_MS, GC_SLICE_MS);
	// The engine lengthens slices once a zone is this close (in MiB) to the
	// point where it would end the collection whole; with its default every
	// zone of our size would be that close from the start. Slices keep
	// their budget.
	JS_SetGCParameter(cx, JSGC_URGENT_THRESHOLD_MB, 0);
	// What the scripts make while a collection runs in slices lives through
	// it, so a collection must start with room to end below the limit:
	// between frequent collections, as between infrequent ones, the heap
	// grows to one and a half times what lived (the engine's own figure for
	// frequent collections of a small heap is three times).
	JS_SetGCParameter(cx, JSGC_HIGH_FREQUENCY_SMALL_HEAP_GROWTH, HEAP_GROWTH_PERCENT);
	ApplyHeapLimit(cx, limit);
	JS_SetGCParameter(cx, JSGC_MIN_LAST_DITCH_GC_PERIOD, 0);
	JS::SetWarningReporter(cx, WarningReporter);
	JS_SetGCCallback(cx, &NoteCollection, nullptr);
	JS::SetGCNurseryCollectionCallback(cx, &NoteNurseryCollection);
	JS_AddInterruptCallback(cx, &PaceCollection);

	ctx.reset(new ScriptThreadContext());
	ctx->m_cx = cx;
	ctx->m_Thread = std::this_thread::get_id();
	ctx->m_HeapLimit = limit;
	JS_SetContextPrivate(cx, ctx.get());
	JS_AddExtraGCRootsTracer(cx, &ScriptThreadContext::Trace, ctx.get());
	ScriptWatchdogAddContext(cx);
	t_Context = ctx;
	return ctx;
}

ScriptThreadContext* ScriptThreadContext::Get(JSContext* cx)
{
	return static_cast<ScriptThreadContext*>(JS_GetContextPrivate(cx));
}

ScriptThreadContext::~ScriptThreadContext()
{
	ENSURE(std::this_thread::get_id() == m_Thread);
	if (m_BaseRealm)
	{
		JS::LeaveRealm(m_cx, nullptr);
		m_BaseRealm = nullptr;
	}
	ScriptWatchdogRemoveContext(m_cx);
	JS_RemoveExtraGCRootsTracer(m_cx, &ScriptThreadContext::Trace, this);
	JS_SetContextPrivate(m_cx, nullptr);
	JS_DestroyContext(m_cx);
}

void ScriptThreadContext::AddRuntime(ScriptRuntime* runtime)
{
	m_Runtimes.push_back(runtime);
}

void ScriptThreadContext::RemoveRuntime(ScriptRuntime* runtime)
{
	m_Runtimes.erase(std::remove(m_Runtimes.begin(), m_Runtimes.end(), runtime), m_Runtimes.end());
}

void ScriptThreadContext::Trace(JSTracer* trc, void* data)
{
	ScriptThreadContext* self = static_cast<ScriptThreadContext*>(data);
	for (ScriptRuntime* runtime : self->m_Runtimes)
		runtime->TraceRooters(trc);
	CScriptVal::TraceAll(trc);
}

//------------------------------------------------------------------------
// ScriptRuntime

ScriptRuntime::ScriptRuntime(int heapBytes)
	: m_HeapLimit(heapBytes), m_Rooter(nullptr)
{
	m_Thread = ScriptThreadContext::Acquire(heapBytes);
	JSContext* m_rt = m_Thread ? m_Thread->GetContext() : nullptr;
	ENSURE(m_rt);
	if (m_Thread)
		m_Thread->AddRuntime(this);
}

ScriptRuntime::~ScriptRuntime()
{
	ENSURE(!m_Rooter);
	JS::Zone* zone = m_FirstGlobal && m_FirstGlobal->get() ? JS::GetObjectZone(m_FirstGlobal->get()) : nullptr;
	m_FirstGlobal.reset();
	if (m_Thread)
		m_Thread->RemoveRuntime(this);
	// The interfaces of this runtime had a zone of their own. While other
	// runtimes keep the thread's context, nothing else would collect it: the
	// engine's allocation triggers lie above the heap limits we set, so each
	// game or AI worker left behind would stay until the shared heap ran out.
	// Only that zone is collected, so this costs what the runtime held, not
	// what the thread's other runtimes hold.
	if (zone && m_Thread && m_Thread.use_count() > 1 && !JS::RuntimeHeapIsBusy())
	{
		// A collection under way may not take that zone in: it ends first.
		if (JS::IsIncrementalGCInProgress(m_Thread->GetContext()))
			JS::FinishIncrementalGC(m_Thread->GetContext(), JS::GCReason::API);
		JS::PrepareZoneForGC(m_Thread->GetContext(), zone);
		JS::NonIncrementalGC(m_Thread->GetContext(), JS::GCOptions::Normal, JS::GCReason::API);
	}
	// The last runtime of the thread destroys the context here.
	m_Thread.reset();
}

JSContext* ScriptRuntime::GetContext() const
{
	return m_Thread ? m_Thread->GetContext() : nullptr;
}

JSRuntime* ScriptRuntime::GetJSRuntime() const
{
	return m_Thread ? JS_GetRuntime(m_Thread->GetContext()) : nullptr;
}

AutoGCRooter* ScriptRuntime::ReplaceAutoGCRooter(AutoGCRooter* rooter)
{
	AutoGCRooter* previous = m_Rooter;
	m_Rooter = rooter;
	return previous;
}

JSObject* ScriptRuntime::GetFirstGlobal() const
{
	return m_FirstGlobal ? m_FirstGlobal->get() : nullptr;
}

void ScriptRuntime::SetFirstGlobal(JSObject* global)
{
	m_FirstGlobal = std::make_unique<JS::PersistentRootedObject>(GetContext(), global);
}

void ScriptRuntime::TraceRooters(JSTracer* trc)
{
	if (m_Rooter)
		m_Rooter->Trace(trc);
}

namespace
{
	void WarningReporter(JSContext* cx, JSErrorReport* report)
	{
		ScriptReportWarning(cx, report);
	}
}
