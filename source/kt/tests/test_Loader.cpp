#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kt/Loader.h"
#include "kt/LoaderThunks.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

// A task that answers from a script of results, one per call, and records
// each call in the shared log by its name.
struct ScriptedTask
{
	std::string name;
	std::vector<int> results;
	std::vector<std::string>* log;
	size_t calls = 0;

	static int Run(void* param, double /*timeLeft*/)
	{
		ScriptedTask* task = static_cast<ScriptedTask*>(param);
		task->log->push_back(task->name);
		const int ret = task->results[std::min(task->calls, task->results.size() - 1)];
		++task->calls;
		return ret;
	}
};

class LoaderTest : public testing::Test
{
protected:
	void TearDown() override
	{
		LDR_Cancel();
		test_ClearDisplayedErrors();
	}

	ScriptedTask& Add(const std::string& name, int estimateMs, std::vector<int> results)
	{
		m_Tasks.push_back(new ScriptedTask{ name, results, &m_Log });
		LDR_Register(ScriptedTask::Run, m_Tasks.back(), std::wstring(name.begin(), name.end()).c_str(), estimateMs);
		return *m_Tasks.back();
	}

	Status Load(double budget)
	{
		return LDR_ProgressiveLoad(budget, m_Description, 100, &m_Percentage);
	}

	~LoaderTest() override
	{
		for (ScriptedTask* task : m_Tasks)
			delete task;
	}

	std::vector<ScriptedTask*> m_Tasks;
	std::vector<std::string> m_Log;
	wchar_t m_Description[100] = L"untouched";
	int m_Percentage = -1;
};

TEST_F(LoaderTest, FirstCallRunsNothingAndReportsTheFirstTask)
{
	LDR_BeginRegistering();
	Add("first", 10, { 0 });
	Add("second", 10, { 0 });
	LDR_EndRegistering();

	EXPECT_EQ(ERR::TIMED_OUT, Load(10.0));
	EXPECT_TRUE(m_Log.empty());
	EXPECT_EQ(0, m_Percentage);
	EXPECT_STREQ(L"first", m_Description);

	EXPECT_EQ(INFO::ALL_COMPLETE, Load(10.0));
	EXPECT_EQ((std::vector<std::string>{ "first", "second" }), m_Log);
	EXPECT_EQ(100, m_Percentage);
	EXPECT_STREQ(L"", m_Description);

	// Idle again: nothing runs and nothing is written.
	m_Percentage = 77;
	EXPECT_EQ(0, Load(10.0));
	EXPECT_EQ(77, m_Percentage);
	EXPECT_EQ(2u, m_Log.size());
}

TEST_F(LoaderTest, ALongTaskRunsFirstInASliceWhileAShortOneWaits)
{
	LDR_BeginRegistering();
	Add("long", 10000, { 0 });
	Add("short", 500, { 0 });
	LDR_EndRegistering();
	Load(1.0);

	// The first task of a slice runs whatever its estimate; then time left
	// (nearly all of the 1 s) + 0.5 s exceeds 1.2 x the budget.
	EXPECT_EQ(ERR::TIMED_OUT, Load(1.0));
	EXPECT_EQ((std::vector<std::string>{ "long" }), m_Log);
	EXPECT_STREQ(L"short", m_Description);
	EXPECT_EQ(95, m_Percentage);
	EXPECT_EQ(INFO::ALL_COMPLETE, Load(1.0));
	EXPECT_EQ(2u, m_Log.size());
}

TEST_F(LoaderTest, NoBudgetRunsNothing)
{
	LDR_BeginRegistering();
	Add("task", 1, { 0 });
	LDR_EndRegistering();
	for (double budget : { 0.0, -1.0, 0.0 })
		EXPECT_EQ(ERR::TIMED_OUT, Load(budget));
	EXPECT_TRUE(m_Log.empty());
}

TEST_F(LoaderTest, PercentagesWeighFinishedAndPartialTasksByEstimate)
{
	LDR_BeginRegistering();
	Add("done", 300, { 0 });
	ScriptedTask& partial = Add("partial", 200, { 50, 0 });
	Add("rest", 500, { 0 });
	LDR_EndRegistering();
	Load(10.0);

	// A task that reports progress ends the slice: (300 + 50% of 200) / 1000.
	EXPECT_EQ(ERR::TIMED_OUT, Load(10.0));
	EXPECT_EQ(40, m_Percentage);
	EXPECT_STREQ(L"partial", m_Description);
	EXPECT_EQ(INFO::ALL_COMPLETE, Load(10.0));
	EXPECT_EQ(2u, partial.calls);
	EXPECT_EQ(100, m_Percentage);
}

TEST_F(LoaderTest, ZeroEstimatesKeepThePercentageAtZero)
{
	LDR_BeginRegistering();
	Add("a", 0, { 0 });
	Add("b", 0, { 0 });
	LDR_EndRegistering();
	Load(1.0);
	EXPECT_EQ(INFO::ALL_COMPLETE, Load(1.0));
	EXPECT_EQ(0, m_Percentage);
}

TEST_F(LoaderTest, AFailedTaskIsDroppedAndTheNextCallGoesOn)
{
	LDR_BeginRegistering();
	Add("fails", 10, { (int)ERR::LOGIC_ERROR });
	Add("after", 10, { 0 });
	LDR_EndRegistering();
	Load(1.0);
	EXPECT_EQ(ERR::LOGIC_ERROR, Load(1.0));
	EXPECT_STREQ(L"after", m_Description);
	EXPECT_EQ(INFO::ALL_COMPLETE, Load(1.0));
	EXPECT_EQ((std::vector<std::string>{ "fails", "after" }), m_Log);

	// The non-progressive form reports the failure and returns it.
	LDR_BeginRegistering();
	Add("fails again", 10, { (int)ERR::LOGIC_ERROR });
	LDR_EndRegistering();
	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::LOGIC_ERROR, LDR_NonprogressiveLoad());
	EXPECT_EQ(1u, test_DisplayedErrors().size());
}

TEST_F(LoaderTest, NonprogressiveLoadRunsResumableTasksToTheEnd)
{
	LDR_BeginRegistering();
	ScriptedTask& resumable = Add("resumable", 10, { 10, 60, 100, 0 });
	Add("other", 10, { 150 });	// above 100: counts as done
	LDR_EndRegistering();
	EXPECT_EQ(0, LDR_NonprogressiveLoad());
	EXPECT_EQ(4u, resumable.calls);
	EXPECT_EQ(5u, m_Log.size());
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(LoaderTest, CallsInTheWrongStateAreReported)
{
	LDR_BeginRegistering();
	LDR_EndRegistering();
	EXPECT_TRUE(test_DisplayedErrorsContain(L"!load_requests.empty()"));
	LDR_Cancel();
	test_ClearDisplayedErrors();

	LDR_Register(ScriptedTask::Run, nullptr, L"late", 1);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"state == REGISTERING"));
	LDR_Cancel();
	test_ClearDisplayedErrors();

	EXPECT_EQ(0, LDR_NonprogressiveLoad());
	EXPECT_TRUE(test_DisplayedErrorsContain(L"No load in progress"));
}

// Member-function tasks free their holder when they end, and a cancelled
// load frees the holders of the tasks it never finished.
struct Counted
{
	int steps = 0;
	int Step() { return ++steps < 3 ? steps * 30 : 0; }
};

TEST_F(LoaderTest, MemberFunctionTasksResumeOnTheirObject)
{
	Counted a, b;
	LDR_BeginRegistering();
	RegMemFun(&a, &Counted::Step, L"a", 10);
	RegMemFun(&b, &Counted::Step, L"b", 10);
	LDR_EndRegistering();
	Load(1.0);
	EXPECT_EQ(ERR::TIMED_OUT, Load(1.0));
	EXPECT_EQ(1, a.steps);
	EXPECT_EQ(0, b.steps);
	EXPECT_EQ(0, LDR_NonprogressiveLoad());
	EXPECT_EQ(3, a.steps);
	EXPECT_EQ(3, b.steps);

	// Cancelled half way: the next registration frees the holder of b (a leak
	// would show under the sanitizer build).
	a.steps = b.steps = 0;
	LDR_BeginRegistering();
	RegMemFun(&a, &Counted::Step, L"a", 10);
	RegMemFun(&b, &Counted::Step, L"b", 10);
	LDR_EndRegistering();
	Load(1.0);
	Load(1.0);
	LDR_Cancel();
	LDR_BeginRegistering();
	LDR_Cancel();
}

}
