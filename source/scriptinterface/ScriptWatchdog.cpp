#include "scriptinterface/ScriptWatchdog.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include <js/Interrupt.h>
#include <jsapi.h>

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "scriptinterface/ScriptThreadContext.h"

namespace
{
	// One per thread context. The deadline is written by its thread and read
	// by the watchdog; the rest belongs to one side only.
	struct Slot
	{
		JSContext* cx = nullptr;
		std::atomic<double> deadline{ 0 };	// 0: no limited script runs
		CScriptTimeLimit::Describe describe = nullptr;
		const void* data = nullptr;
		bool quitHandled = false;	// the script thread's
		// The watchdog's: the deadlines last acted on.
		double requestedFor = 0;
		double quitRequestedFor = 0;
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
	std::atomic<int> g_QuitSignal{ 0 };
	std::atomic<bool> g_Started{ false };

	// A quit that has not ended the process by then ends it the hard way.
	const double QUIT_GRACE_SECONDS = 20.0;
	const std::chrono::milliseconds WATCH_INTERVAL(20);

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

	void Watch()
	{
		debug_SetThreadName("ScriptWatchdog");
		double quitSince = 0;
		for (;;)
		{
			std::this_thread::sleep_for(WATCH_INTERVAL);
			const double now = Now();
			const int quit = g_QuitSignal.load();
			{
				std::lock_guard<std::mutex> lock(SlotsMutex());
				for (Slot* slot : Slots())
				{
					const double deadline = slot->deadline.load();
					if (quit && deadline > 0 && slot->quitRequestedFor != deadline)
					{
						slot->quitRequestedFor = deadline;
						JS_RequestInterruptCallback(slot->cx);
					}
					else if (deadline > 0 && now > deadline && slot->requestedFor != deadline)
					{
						slot->requestedFor = deadline;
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
}

bool ScriptWatchdogInterrupt(JSContext* cx)
{
	Slot* slot = t_Slot;
	if (!slot || slot->cx != cx)
		return true;
	const double deadline = slot->deadline.load();
	if (g_QuitSignal.load() && deadline > 0 && !slot->quitHandled)
	{
		slot->quitHandled = true;
		LOGERROR(L"Script %hs stopped: the process is quitting", RunningScript(cx).c_str());
		return false;
	}
	if (deadline > 0 && Now() > deadline)
	{
		const double limit = g_TimeLimit.load();
		LOGERROR(L"Script %hs ran longer than %g s and was stopped: %hs", RunningScript(cx).c_str(), limit,
			slot->describe ? slot->describe(slot->data).c_str() : "");
		// Whatever its owner runs next has the whole time again.
		slot->deadline.store(Now() + limit);
		return false;
	}
	return true;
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
	: m_Outermost(t_Slot && t_Slot->cx == cx && t_Slot->deadline.load() == 0)
{
	if (!m_Outermost)
		return;
	ScriptWatchdog::Start();
	t_Slot->describe = describe;
	t_Slot->data = data;
	t_Slot->deadline.store(Now() + g_TimeLimit.load());
}

CScriptTimeLimit::~CScriptTimeLimit()
{
	if (m_Outermost && t_Slot)
		t_Slot->deadline.store(0);
}

void ScriptWatchdog::SetTimeLimit(double seconds)
{
	g_TimeLimit.store(seconds);
}

double ScriptWatchdog::GetTimeLimit()
{
	return g_TimeLimit.load();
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
