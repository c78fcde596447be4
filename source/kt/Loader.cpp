#include "kt/Loader.h"

#include <cstring>
#include <deque>

#include "lib/debug.h"
#include "lib/timer.h"

namespace
{

struct LoadRequest
{
	LoadFunc func;
	void* param;
	std::wstring description;
	// Milliseconds.
	int estimatedDurationMs;
	LoadParamFree freeParam;
};

enum
{
	IDLE,
	REGISTERING,
	LOAD_READY,
	LOAD_RUNNING
};

int state = IDLE;
std::deque<LoadRequest> load_requests;
// Seconds: the sum of all estimates, fixed when registration ends.
double total_estimated_duration;
// Seconds: the estimates of the tasks completed so far.
double estimated_duration_tally;
// Seconds spent in the front task over all its slices.
double task_elapsed_time;

void ClearRequests()
{
	for (const LoadRequest& lr : load_requests)
		if (lr.freeParam)
			lr.freeParam(lr.param);
	load_requests.clear();
}

}

void LDR_BeginRegistering()
{
	ENSURE(state == IDLE);
	state = REGISTERING;
	ClearRequests();
}

void LDR_Register(LoadFunc func, void* param, const wchar_t* description, int estimatedDurationMs, LoadParamFree freeParam)
{
	ENSURE(state == REGISTERING);
	load_requests.push_back(LoadRequest{ func, param, description, estimatedDurationMs, freeParam });
}

void LDR_EndRegistering()
{
	ENSURE(state == REGISTERING);
	ENSURE(!load_requests.empty());
	state = LOAD_READY;
	estimated_duration_tally = 0.0;
	task_elapsed_time = 0.0;
	total_estimated_duration = 0.0;
	for (const LoadRequest& lr : load_requests)
		total_estimated_duration += lr.estimatedDurationMs * 0.001;
}

void LDR_Cancel()
{
	state = IDLE;
	ClearRequests();
}

Status LDR_ProgressiveLoad(double timeBudget, wchar_t* description, size_t maxChars, int* percentage)
{
	Status ret;
	if (state == LOAD_READY)
	{
		// The first call only reports the first task, so that its description
		// is on screen before it runs.
		state = LOAD_RUNNING;
		*percentage = 0;
		ret = ERR::TIMED_OUT;
	}
	else if (state != LOAD_RUNNING)
		return 0;
	else
	{
		double timeLeft = timeBudget;
		double progress = 0.0;
		// Not "time left == budget": a task faster than the timer's step
		// would let every later task run as if it were the first.
		bool firstInSlice = true;
		for (;;)
		{
			if (load_requests.empty())
			{
				state = IDLE;
				ret = INFO::ALL_COMPLETE;
				break;
			}

			const LoadRequest& lr = load_requests.front();
			const double estimate = lr.estimatedDurationMs * 0.001;
			const bool mayRun = timeLeft > 0.0 && (firstInSlice || timeLeft + estimate <= 1.2 * timeBudget);
			if (!mayRun)
			{
				ret = ERR::TIMED_OUT;
				break;
			}

			const double t0 = timer_Time();
			const int status = lr.func(lr.param, timeLeft);
			const double elapsed = timer_Time() - t0;
			task_elapsed_time += elapsed;

			const bool unfinished = 1 <= status && status <= 100;
			if (!unfinished)
			{
				debug_printf(L"LOADER| completed %ls in %g ms; estimate was %g ms\n", lr.description.c_str(), task_elapsed_time * 1000.0, estimate * 1000.0);
				task_elapsed_time = 0.0;
				estimated_duration_tally += estimate;
				// The task has freed its parameter by itself.
				load_requests.pop_front();
			}

			if (total_estimated_duration != 0.0)
				progress = (estimated_duration_tally + (unfinished ? status * estimate / 100.0 : 0.0)) / total_estimated_duration;

			if (unfinished)
			{
				ret = ERR::TIMED_OUT;
				break;
			}
			if (status < 0)
			{
				ret = status;
				break;
			}
			timeLeft -= elapsed;
			firstInSlice = false;
		}

		*percentage = (int)(progress * 100.0);
		ENSURE(0 <= *percentage && *percentage <= 100);
	}

	const wchar_t* const next = load_requests.empty() ? L"" : load_requests.front().description.c_str();
	if (maxChars)
	{
		wcsncpy(description, next, maxChars - 1);
		description[maxChars - 1] = L'\0';
	}
	debug_printf(L"LOADER| returning; desc=%ls progress=%d\n", description, *percentage);
	return ret;
}

Status LDR_NonprogressiveLoad()
{
	const double budget = 100.0;
	wchar_t description[100];
	int percentage;
	for (;;)
	{
		const Status ret = LDR_ProgressiveLoad(budget, description, ARRAY_SIZE(description), &percentage);
		if (ret == 0)
		{
			debug_warn(L"No load in progress");
			return 0;
		}
		if (ret == INFO::ALL_COMPLETE)
			return 0;
		if (ret == ERR::TIMED_OUT || ret > 0)
			continue;
		DEBUG_WARN_ERR(ret);
		return ret;
	}
}
