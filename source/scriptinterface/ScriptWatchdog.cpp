#include "scriptinterface/ScriptWatchdog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <js/GCAPI.h>
#include <js/HeapAPI.h>
#include <js/GlobalObject.h>
#include <js/Interrupt.h>
#include <js/MemoryMetrics.h>
#include <js/Realm.h>
#include <js/experimental/TypedData.h>
#include <jsapi.h>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "scriptinterface/ScriptThreadContext.h"

namespace
{
	// One per thread context. The atomics are read by the watchdog; the
	// rest belongs to the script thread.
	struct Slot
	{
		JSContext* cx = nullptr;
		std::atomic<double> deadline{ 0 };	// 0: no limited script runs
		// The outermost limit was passed (or its memory), or the process is
		// quitting: every limited script is stopped until that limit's
		// scope ends.
		std::atomic<bool> stopped{ false };
		// The watchdog asks for a memory check.
		std::atomic<bool> measure{ false };
		// When the outermost limit started.
		std::atomic<double> started{ 0 };
		CScriptTimeLimit::Describe describe = nullptr;
		const void* data = nullptr;
		// The compartments of the limits on the stack, innermost last.
		std::vector<JS::Compartment*> compartments;
		// The major collection after which memory was checked last.
		uint32_t measuredAfter = 0;
		// The watchdog's: when it last asked for a memory check.
		double measureRequested = 0;
	};

	// Never destroyed: the watchdog thread outlives every static destructor.
	std::mutex& SlotsMutex()
	{
		static std::mutex* mutex = new std::mutex;
		return *mutex;
	}

	std::vector<Slot*>& Slots()
	{
		static std::vector<Slot*>* slots = new std::vector<Slot*>;
		return *slots;
	}

	thread_local Slot* t_Slot = nullptr;

	std::atomic<double> g_TimeLimit{ 8.0 };
	std::atomic<size_t> g_MemoryLimit{ 0 };
	std::atomic<int> g_QuitSignal{ 0 };
	std::atomic<bool> g_Started{ false };

	// A quit that has not ended the process by then ends it the hard way.
	const double QUIT_GRACE_SECONDS = 20.0;
	const std::chrono::milliseconds WATCH_INTERVAL(20);
	// A limited script that runs this long has its memory checked again.
	const double MEASURE_INTERVAL_SECONDS = 0.1;
	// Once the process is quitting, a limited script that has run this long
	// is stopped (the short ones of the last frame end by themselves).
	const double QUIT_STOP_SECONDS = 0.1;

	const size_t MIB = 1024 * 1024;

	double Now()
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
	}

	std::string RunningScript(JSContext* cx)
	{
		JS::AutoFilename file;
		unsigned line = 0;
		if (!JS::DescribeScriptedCaller(cx, &file, &line) || !file.get())
			return "(unknown script)";
		return "\"" + std::string(file.get()) + "\" (line " + std::to_string(line) + ")";
	}

	std::string Describe(const Slot& slot)
	{
		return slot.describe ? slot.describe(slot.data) : std::string();
	}

	// One count of a zone (ZoneBytes), on the thread that makes it: the
	// blocks the engine's report measured, and the typed arrays it passed.
	// A typed array that holds its own elements (as those the compiled code
	// makes) is left out of the report; one on a buffer is in it with its
	// buffer's block.
	struct SZoneCount
	{
		std::unordered_set<const void*> measured;
		std::vector<std::pair<const void*, size_t>> typedArrays;
	};
	thread_local SZoneCount* t_Count = nullptr;

	size_t MallocSize(const void* p)
	{
		if (t_Count && p)
			t_Count->measured.insert(p);
		return malloc_usable_size(const_cast<void*>(p));
	}

	bool NoteTypedArray(JSObject* obj, nsISupports** iface)
	{
		*iface = nullptr;
		if (t_Count && JS_IsTypedArrayObject(obj))
		{
			size_t length = 0;
			bool shared = false;
			uint8_t* data = nullptr;
			js::GetArrayBufferViewLengthAndData(obj, &length, &shared, &data);
			t_Count->typedArrays.emplace_back(data, JS_GetTypedArrayByteLength(obj));
		}
		return false;
	}

	class CTypedArrayVisitor : public JS::ObjectPrivateVisitor
	{
	public:
		CTypedArrayVisitor() : JS::ObjectPrivateVisitor(&NoteTypedArray) {}
		size_t sizeOfIncludingThis(nsISupports*) override { return 0; }
	};

	// What the zone of the global holds: its cells, what they hold outside
	// the collected heap (slots, elements, string characters, buffers) and
	// the elements of typed arrays.
	size_t ZoneBytes(JSContext* cx, JS::HandleObject global)
	{
		SZoneCount count;
		t_Count = &count;
		CTypedArrayVisitor visitor;
		JS::TabSizes sizes;
		const bool ok = JS::AddSizeOfTab(cx, global, &MallocSize, &visitor, &sizes);
		t_Count = nullptr;
		if (!ok)
			return 0;
		size_t bytes = sizes.objects_ + sizes.strings_ + sizes.private_ + sizes.other_;
		std::unordered_set<const void*> counted;
		for (const std::pair<const void*, size_t>& typedArray : count.typedArrays)
			if (!count.measured.count(typedArray.first) && counted.insert(typedArray.first).second)
				bytes += typedArray.second;
		return bytes;
	}

	// What the zone of the current global holds once its garbage is gone:
	// the zone is collected only when the count with garbage is past the
	// limit.
	size_t LiveZoneBytes(JSContext* cx, size_t limit)
	{
		JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
		if (!global)
			return 0;
		const size_t bytes = ZoneBytes(cx, global);
		if (bytes <= limit)
			return bytes;
		if (JS::IsIncrementalGCInProgress(cx))
			JS::FinishIncrementalGC(cx, JS::GCReason::API);
		JS::PrepareZoneForGC(cx, JS::GetObjectZone(global));
		JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
		return ZoneBytes(cx, global);
	}

	// Whether the limited scripts of the slot's scope are to be stopped now:
	// the scope was stopped, its time has passed, or the process is quitting
	// and the scope has run past its grace.
	bool Due(const Slot& slot, double now)
	{
		return slot.stopped.load() || now > slot.deadline.load() ||
			(g_QuitSignal.load() && now - slot.started.load() > QUIT_STOP_SECONDS);
	}

	void Watch()
	{
		debug_SetThreadName("ScriptWatchdog");
		double quitSince = 0;
		for (;;)
		{
			std::this_thread::sleep_for(WATCH_INTERVAL);
			const double now = Now();
			const int quit = g_QuitSignal.load();
			const bool measuring = g_MemoryLimit.load() != 0;
			{
				std::lock_guard<std::mutex> lock(SlotsMutex());
				for (Slot* slot : Slots())
				{
					const double deadline = slot->deadline.load();
					if (deadline == 0)
						continue;
					// Asked again at every pass: a script of another
					// compartment that runs meanwhile lets the request go.
					if (Due(*slot, now))
						JS_RequestInterruptCallback(slot->cx);
					else if (measuring && now - std::max(slot->measureRequested, slot->started.load()) > MEASURE_INTERVAL_SECONDS)
					{
						slot->measureRequested = now;
						slot->measure.store(true);
						JS_RequestInterruptCallback(slot->cx);
					}
				}
			}
			if (!quit)
				continue;
			if (quitSince == 0)
				quitSince = now;
			else if (now - quitSince > QUIT_GRACE_SECONDS)
			{
				signal(quit, SIG_DFL);
				kill(getpid(), quit);
				std::this_thread::sleep_for(std::chrono::seconds(1));
				_exit(128 + quit);
			}
		}
	}

	bool Limited(const Slot& slot, JSContext* cx)
	{
		JS::Realm* realm = JS::GetCurrentRealmOrNull(cx);
		if (!realm)
			return false;
		JS::Compartment* compartment = JS::GetCompartmentForRealm(realm);
		return std::find(slot.compartments.begin(), slot.compartments.end(), compartment) != slot.compartments.end();
	}
}

bool ScriptWatchdogInterrupt(JSContext* cx)
{
	Slot* slot = t_Slot;
	if (!slot || slot->cx != cx || slot->deadline.load() == 0 || !Limited(*slot, cx))
		return true;
	if (slot->stopped.load())
		return false;
	if (g_QuitSignal.load() && Now() - slot->started.load() > QUIT_STOP_SECONDS)
	{
		slot->stopped.store(true);
		LOGERROR(L"Script %hs stopped: the process is quitting", RunningScript(cx).c_str());
		return false;
	}
	if (Now() > slot->deadline.load())
	{
		slot->stopped.store(true);
		LOGERROR(L"Script %hs ran longer than %g s and was stopped: %hs", RunningScript(cx).c_str(), g_TimeLimit.load(),
			Describe(*slot).c_str());
		return false;
	}
	const size_t memoryLimit = g_MemoryLimit.load();
	if (memoryLimit == 0)
		return true;
	// After a collection has ended the count holds little garbage; between
	// collections the watchdog asks at intervals, so that a script that
	// keeps what it makes is seen even when nothing collects.
	const uint32_t collections = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
	const bool collected = collections != slot->measuredAfter && !JS::IsIncrementalGCInProgress(cx);
	if (!slot->measure.exchange(false) && !collected)
		return true;
	const size_t bytes = LiveZoneBytes(cx, memoryLimit);
	slot->measuredAfter = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
	if (bytes <= memoryLimit)
		return true;
	slot->stopped.store(true);
	LOGERROR(L"Script %hs holds %zu MiB, more than the %zu MiB allowed, and was stopped: %hs", RunningScript(cx).c_str(),
		bytes / MIB, memoryLimit / MIB, Describe(*slot).c_str());
	return false;
}

void ScriptWatchdogReturned(JSContext* cx)
{
	Slot* slot = t_Slot;
	if (!slot || slot->cx != cx || slot->deadline.load() == 0 || !Limited(*slot, cx))
		return;
	if (Due(*slot, Now()))
		JS_RequestInterruptCallback(cx);
}

void ScriptWatchdogAddContext(JSContext* cx)
{
	Slot* slot = new Slot;
	slot->cx = cx;
	t_Slot = slot;
	{
		std::lock_guard<std::mutex> lock(SlotsMutex());
		Slots().push_back(slot);
	}
	JS_AddInterruptCallback(cx, &ScriptWatchdogInterrupt);
}

void ScriptWatchdogRemoveContext(JSContext* cx)
{
	std::lock_guard<std::mutex> lock(SlotsMutex());
	std::vector<Slot*>& slots = Slots();
	for (size_t i = 0; i < slots.size(); ++i)
	{
		if (slots[i]->cx != cx)
			continue;
		if (t_Slot == slots[i])
			t_Slot = nullptr;
		delete slots[i];
		slots.erase(slots.begin() + i);
		return;
	}
}

CScriptTimeLimit::CScriptTimeLimit(JSContext* cx, Describe describe, const void* data)
	: m_Outermost(false), m_Compartment(nullptr)
{
	Slot* slot = t_Slot;
	if (!slot || slot->cx != cx)
		return;
	JS::Realm* realm = JS::GetCurrentRealmOrNull(cx);
	m_Compartment = realm ? JS::GetCompartmentForRealm(realm) : nullptr;
	slot->compartments.push_back(m_Compartment);
	if (slot->deadline.load() != 0)
		return;
	m_Outermost = true;
	ScriptWatchdog::Start();
	slot->describe = describe;
	slot->data = data;
	slot->stopped.store(false);
	slot->measure.store(false);
	slot->measuredAfter = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
	const double now = Now();
	slot->started.store(now);
	slot->deadline.store(now + g_TimeLimit.load());
}

CScriptTimeLimit::~CScriptTimeLimit()
{
	Slot* slot = t_Slot;
	if (!slot)
		return;
	if (!slot->compartments.empty() && slot->compartments.back() == m_Compartment)
		slot->compartments.pop_back();
	if (!m_Outermost)
		return;
	slot->compartments.clear();
	slot->deadline.store(0);
	slot->stopped.store(false);
}

void ScriptWatchdog::SetTimeLimit(double seconds)
{
	g_TimeLimit.store(seconds);
}

double ScriptWatchdog::GetTimeLimit()
{
	return g_TimeLimit.load();
}

void ScriptWatchdog::SetMemoryLimit(size_t bytes)
{
	g_MemoryLimit.store(bytes);
}

size_t ScriptWatchdog::GetMemoryLimit()
{
	return g_MemoryLimit.load();
}

void ScriptWatchdog::NoteQuitSignal(int sig)
{
	int none = 0;
	g_QuitSignal.compare_exchange_strong(none, sig);
}

bool ScriptWatchdog::QuitSignalled()
{
	return g_QuitSignal.load() != 0;
}

void ScriptWatchdog::Start()
{
	bool started = false;
	if (g_Started.compare_exchange_strong(started, true))
		std::thread(&Watch).detach();
}
