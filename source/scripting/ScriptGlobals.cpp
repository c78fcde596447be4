// The global functions and properties of the GUI's scripting host, and the
// script timers.

#include <cstdio>
#include <cwchar>
#include <string>

#include "kt/CStr.h"
#include "kt/Errors.h"
#include "kt/scripting/JSInterface_VFS.h"
#include "lib/debug.h"
#include "lib/frequency_filter.h"
#include "lib/timer.h"
#include "scripting/EngineHooks.h"
#include "scripting/JSConversions.h"
#include "scripting/JSInterface_Console.h"
#include "scripting/ScriptableObject.h"
#include "scripting/ScriptingHost.h"
#include "scripting/ScriptingInternal.h"
#include "scriptinterface/ScriptEngine.h"

// The build's identifier (a wide text); a build system may give its own.
#ifndef VELMORA_BUILD_REVISION
#define VELMORA_BUILD_REVISION L"custom build"
#endif

namespace
{
	// Every native of this file runs its body through ScriptingGuardNative,
	// so that no C++ exception reaches the engine.

	// A guarded native taking exactly `count` arguments: any other count is
	// reported as a parameter error (the call's value null) before body(args)
	// runs.
	template<typename F>
	bool WithArgCount(JSContext* cx, unsigned argc, JS::Value* vp, unsigned count, F&& body)
	{
		return ScriptingGuardNative(cx, [&]() {
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			// Past this test a body may index args up to count - 1 without looking at the length
			// again.
			if (argc != count)
				return jsu_report_param_error(cx, args.rval().address());
			return body(args);
		});
	}

	// Always returns false, so that a native can report the error and fail in one return
	// statement.
	bool GameNotStarted(JSContext* cx)
	{
		JS_ReportErrorASCII(cx, "Game is not started");
		return false;
	}

	//--------------------------------------------------------------------
	// Script timers

	const size_t MAX_JS_TIMERS = 20;
	// Exactly fits the longest text, "js_timer 19": 11 characters and the terminator. Indices of
	// three digits would need a larger value.
	const size_t JS_TIMER_DESCRIPTION_LENGTH = 12;

	// One start time for each index. Starting a running timer again overwrites its entry, so the
	// interval begun earlier is not counted.
	TimerUnit g_JsTimerStart[MAX_JS_TIMERS];
	// Assigned only after the calibration runs, so the stops inside the calibration script do not
	// have a measured overhead taken off.
	TimerUnit g_JsTimerOverhead;
	TimerClient g_JsTimerClients[MAX_JS_TIMERS];
	// One block cut into slices of JS_TIMER_DESCRIPTION_LENGTH characters. Static storage keeps
	// the pointers given to timer_AddClient valid for the rest of the run.
	wchar_t g_JsTimerDescriptions[MAX_JS_TIMERS * JS_TIMER_DESCRIPTION_LENGTH];
	bool g_JsTimersInitialised = false;

	// Runs once, from the first startXTimer call. The clients are registered before the
	// calibration script uses timer 0, and the script goes through the host, so that the measured
	// cost includes the engine's way into and out of the natives.
	void InitJsTimers()
	{
		wchar_t* description = g_JsTimerDescriptions;
		for (size_t i = 0; i < MAX_JS_TIMERS; ++i)
		{
			swprintf(description, JS_TIMER_DESCRIPTION_LENGTH, L"js_timer %d", (int)i);
			timer_AddClient(&g_JsTimerClients[i], description);
			description += JS_TIMER_DESCRIPTION_LENGTH;
		}

		// What a start and a stop cost by themselves, measured on timer 0 and
		// taken off every later interval.
		static const char calibrationScript[] = "startXTimer(0);\nstopXTimer (0);\n\n";
		for (int i = 0; i < 2; ++i)
			ScriptingHost::GetSingleton().RunMemScript(calibrationScript, sizeof(calibrationScript) - 1, nullptr, 0);
		g_JsTimerOverhead = g_JsTimerClients[0].sum;
		// Timer 0 is also available to scripts, so the calibration time is removed from its sum
		// once it has been copied.
		g_JsTimerClients[0].sum.SetToZero();
	}

	// The timer index argument; false fails the call (silently for an index
	// out of range, with an error for one that is not a 32-bit number).
	bool TimerIndex(JSContext* cx, JS::HandleValue v, size_t& index)
	{
		// Negative indices need no test of their own: -1 is sign-extended to the largest unsigned
		// long and fails the upper bound. Fractions are rounded first, so 19.4 selects timer 19,
		// while 19.5 becomes 20 and is refused.
		unsigned long n;
		if (!ToPrimitive<unsigned long>(cx, v, n))
		{
			// A throwing valueOf has already left its own exception pending, and that one is kept.
			// The message here serves values such as NaN, which fail to convert without raising
			// anything.
			if (!JS_IsExceptionPending(cx))
				JS_ReportErrorASCII(cx, "Invalid timer index");
			return false;
		}
		if (n >= MAX_JS_TIMERS)
			return false;
		index = (size_t)n;
		return true;
	}

	bool StartJsTimer(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return ScriptingGuardNative(cx, [&]() {
			// Done before the clock is read below, so that the calibration does not count towards
			// the first interval a script measures.
			if (!g_JsTimersInitialised)
			{
				// Set first: the calibration calls this function again.
				g_JsTimersInitialised = true;
				InitJsTimers();
			}
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			if (argc != 1)
				return jsu_report_param_error(cx, args.rval().address());
			size_t index;
			if (!TimerIndex(cx, args[0], index))
				return false;
			// Read as late as possible: checking and converting the argument stay outside the
			// interval.
			g_JsTimerStart[index].SetFromTimer();
			args.rval().setUndefined();
			return true;
		});
	}

	bool StopJsTimer(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return WithArgCount(cx, argc, vp, 1, [&](JS::CallArgs& args) {
			size_t index;
			if (!TimerIndex(cx, args[0], index))
				return false;
			TimerUnit now;
			// Here the call itself and the argument's conversion have already taken time that
			// falls inside the interval; subtracting the overhead below makes up for that.
			now.SetFromTimer();
			TimerClient& client = g_JsTimerClients[index];
			client.sum.AddDifference(g_JsTimerStart[index], now);
			client.sum.Subtract(g_JsTimerOverhead);
			client.num_calls++;
			g_JsTimerStart[index].SetToZero();
			args.rval().setUndefined();
			return true;
		});
	}

	//--------------------------------------------------------------------
	// The game, the main loop and the GUI

	// A shell command without arguments (nothing happens without a shell).
	bool ShellCommand(JSContext* cx, unsigned argc, JS::Value* vp, void (EngineHooks::IShell::*command)())
	{
		// The argument count is checked even when no shell is installed, so a wrong call fails in
		// both cases. The member pointer names a virtual function, so the call reaches the
		// installed shell's override.
		return WithArgCount(cx, argc, vp, 0, [&](JS::CallArgs& args) {
			if (EngineHooks::IShell* shell = EngineHooks::GetShell())
				(shell->*command)();
			args.rval().setUndefined();
			return true;
		});
	}

	bool EndGame(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return ShellCommand(cx, argc, vp, &EngineHooks::IShell::EndGame);
	}

	bool ExitProgram(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return ShellCommand(cx, argc, vp, &EngineHooks::IShell::KillMainLoop);
	}

	bool IsPaused(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return WithArgCount(cx, argc, vp, 0, [&](JS::CallArgs& args) {
			EngineHooks::IGame* game = EngineHooks::GetGame();
			// Unlike the shell commands, which quietly do nothing without their service, a missing
			// game is a script error here and in SetPaused.
			if (!game)
				return GameNotStarted(cx);
			args.rval().setBoolean(game->IsPaused());
			return true;
		});
	}

	bool SetPaused(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return WithArgCount(cx, argc, vp, 1, [&](JS::CallArgs& args) {
			EngineHooks::IGame* game = EngineHooks::GetGame();
			if (!game)
				return GameNotStarted(cx);
			args.rval().setUndefined();
			try
			{
				// Ordinary script truthiness applies: 0, null and an empty string resume the game,
				// while the string "false" is not empty and so pauses it.
				game->SetPaused(ToPrimitive<bool>(cx, args[0]));
			}
			catch (const KTERROR_Scripting_ConversionFailed&)
			{
				ScriptingReportError(cx, "Invalid parameter to SetPaused");
			}
			return true;
		});
	}

	bool SetCursor(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return WithArgCount(cx, argc, vp, 1, [&](JS::CallArgs& args) {
			// A name that does not convert leaves the cursor as it was.
			const CStrW name = ScriptingHost::ValueToUCString(cx, args[0]);
			if (EngineHooks::IShell* shell = EngineHooks::GetShell())
				shell->SetCursorName(name);
			args.rval().setUndefined();
			return true;
		});
	}

	bool GetFps(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return WithArgCount(cx, argc, vp, 0, [&](JS::CallArgs& args) {
			int fps = 0;
			// The filter is fetched anew at each call because it can be null early on; without a
			// shell or a filter the result stays 0.
			EngineHooks::IShell* shell = EngineHooks::GetShell();
			if (IFrequencyFilter* filter = shell ? shell->GetFrequencyFilter() : nullptr)
				fps = filter->StableFrequency();
			args.rval().setInt32(fps);
			return true;
		});
	}

	bool GetGUIObjectByName(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return WithArgCount(cx, argc, vp, 1, [&](JS::CallArgs& args) {
			CStr8 name;
			try
			{
				name = ToPrimitive<CStr8>(cx, args[0]);
			}
			catch (const KTERROR_Scripting&)
			{
				return false;
			}
			EngineHooks::IGUIManager* gui = EngineHooks::GetGUIManager();
			JSObject* obj = gui ? gui->FindObjectScript(name) : nullptr;
			if (!obj)
			{
				args.rval().setNull();
				return true;
			}
			// The object may belong to a page of another compartment.
			args.rval().setObject(*obj);
			// Wrapping replaces the return value in place with one the calling compartment may
			// use, so it has to come after setObject. If it fails, the call fails.
			return JS_WrapValue(cx, args.rval());
		});
	}

	// "Jan  5 2024" as the compiler writes it, with single blanks.
	std::string BuildDate()
	{
		std::string date = __DATE__;
		std::string out;
		// A blank is copied only when something other than a blank precedes it, which turns "Jan
		// 5 2024" into "Jan 5 2024" and would drop leading blanks too. The empty() test comes
		// first because back() needs a character.
		for (char c : date)
			if (c != ' ' || (!out.empty() && out.back() != ' '))
				out += c;
		return out;
	}

	bool GetBuildTimestamp(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return ScriptingGuardNative(cx, [&]() {
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			if (argc > 1)
				return jsu_report_param_error(cx, args.rval().address());
			int mode = -1;
			// This is the engine's own conversion, which truncates instead of rounding: 1.9
			// selects mode 1. Text that is not a number, or an explicit undefined, becomes 0 and
			// gives the date, unlike a call without arguments, which keeps -1. A false result
			// means that the conversion threw.
			if (argc == 1 && !JS::ToInt32(cx, args[0], &mode))
				return false;

			// Starts empty so that an unknown mode returns an empty string; snprintf cuts longer
			// texts to 199 characters.
			char buf[200] = "";
			const std::string date = BuildDate();
			switch (mode)
			{
			case -1:
				snprintf(buf, sizeof(buf), "%s %s (%ls)", date.c_str(), __TIME__, VELMORA_BUILD_REVISION);
				break;
			case 0:
				snprintf(buf, sizeof(buf), "%s", date.c_str());
				break;
			case 1:
				snprintf(buf, sizeof(buf), "%s", __TIME__);
				break;
			case 2:
				snprintf(buf, sizeof(buf), "%ls", VELMORA_BUILD_REVISION);
				break;
			default:
				// Other modes have no text of their own.
				break;
			}
			JSString* str = JS_NewStringCopyZ(cx, buf);
			if (!str)
				return false;
			args.rval().setString(str);
			return true;
		});
	}

	bool DumpHeaps(JSContext*, unsigned argc, JS::Value* vp)
	{
		debug_warn(L"DumpHeaps only available in DEBUG mode");
		JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
		args.rval().setUndefined();
		return true;
	}

	//--------------------------------------------------------------------
	// Global properties

	bool GetGameView(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return ScriptingGuardNative(cx, [&]() {
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			// Null is set first, so whichever link is missing (the game, its view or the view's
			// script object) leaves a valid result.
			args.rval().setNull();
			if (EngineHooks::IGame* game = EngineHooks::GetGame())
				if (IJSObject* view = game->GetView())
					if (JSObject* obj = view->GetScript())
						args.rval().setObject(*obj);
			return true;
		});
	}

	bool GetRenderer(JSContext* cx, unsigned argc, JS::Value* vp)
	{
		return ScriptingGuardNative(cx, [&]() {
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			args.rval().setNull();
			if (IJSObject* renderer = EngineHooks::GetRenderer())
				if (JSObject* obj = renderer->GetScript())
					args.rval().setObject(*obj);
			return true;
		});
	}

	// The number after each native is only the function's length property as scripts see it, not a
	// limit: buildTime states 0 yet accepts one argument. Counts are enforced inside the natives.
	// The end marker is required, since the table carries no size.
	const JSFunctionSpec ScriptFunctionTable[] = {
		JS_FN("startXTimer", StartJsTimer, 1, 0),
		JS_FN("stopXTimer", StopJsTimer, 1, 0),
		JS_FN("endGame", EndGame, 0, 0),
		JS_FN("buildDirEntList", JSI_VFS::BuildDirEntList, 1, 0),
		JS_FN("getFileMTime", JSI_VFS::GetFileMTime, 1, 0),
		JS_FN("getFileSize", JSI_VFS::GetFileSize, 1, 0),
		JS_FN("readFile", JSI_VFS::ReadFile, 1, 0),
		JS_FN("readFileLines", JSI_VFS::ReadFileLines, 1, 0),
		JS_FN("archiveBuilderCancel", JSI_VFS::ArchiveBuilderCancel, 1, 0),
		JS_FN("exit", ExitProgram, 0, 0),
		JS_FN("isPaused", IsPaused, 0, 0),
		JS_FN("setPaused", SetPaused, 1, 0),
		JS_FN("setCursor", SetCursor, 1, 0),
		JS_FN("getFPS", GetFps, 0, 0),
		JS_FN("getGUIObjectByName", GetGUIObjectByName, 1, 0),
		JS_FN("buildTime", GetBuildTimestamp, 0, 0),
		JS_FN("dumpHeaps", DumpHeaps, 0, 0),
		JS_FS_END
	};

	// Accessors without setters: read-only by nature.
	const JSPropertySpec ScriptGlobalTable[] = {
		JS_PSG("console", JSI_Console::getConsole, JSPROP_PERMANENT),
		JS_PSG("gameView", GetGameView, JSPROP_PERMANENT),
		JS_PSG("renderer", GetRenderer, JSPROP_PERMANENT),
		JS_PS_END
	};
}

// Hands out the table from the unnamed namespace. It has static storage, so the pointer stays
// valid and must not be freed.
const JSFunctionSpec* ScriptingGlobalFunctions()
{
	return ScriptFunctionTable;
}

const JSPropertySpec* ScriptingGlobalProperties()
{
	return ScriptGlobalTable;
}
