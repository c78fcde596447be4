/*
 * Drives CFsm through small numeric transition tables and checks what Update returns, which state
 * it leaves and which callbacks ran. The callbacks are plain functions; those that need data get a
 * Recorder as their context. A machine has no current state until an Update with a known event
 * type takes the one given to SetFirstState.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/fsm.h"

namespace
{
	// Records each action call and answers what the test says.
	struct Recorder
	{
		std::vector<std::string> calls;
		bool answer = true;
		CFsm* fsm = nullptr;
	};

	bool Act(void* context, CFsmEvent* event)
	{
		Recorder* r = static_cast<Recorder*>(context);
		// The parameter is read as a C string, so an Update that gets as far as this action must
		// pass one, not null.
		r->calls.push_back("act " + std::to_string(event->GetType()) + " " + (const char*)event->GetParamRef());
		return r->answer;
	}

	bool Second(void* context, CFsmEvent*)
	{
		static_cast<Recorder*>(context)->calls.push_back("second");
		return true;
	}

	bool FeedsInner(void* context, CFsmEvent*)
	{
		Recorder* r = static_cast<Recorder*>(context);
		r->fsm->Update(9, nullptr);
		return false;
	}

	bool Refuse(void*) { return false; }
}

TEST(Fsm, TransitionRunsItsActionAndMoves)
{
	CFsm fsm;
	Recorder r;
	char p[] = "p";
	// The cast to void* drops the signature, so the compiler can't check that Act matches
	// FsmActionFunc.
	fsm.AddTransition(1, 2, 3, (void*)&Act, &r);
	fsm.SetFirstState(1);
	EXPECT_TRUE(fsm.IsFirstTime());

	EXPECT_TRUE(fsm.Update(2, p));
	EXPECT_EQ(3u, fsm.GetCurrState());
	EXPECT_EQ(std::vector<std::string>{"act 2 p"}, r.calls);

	// No transition from 3 on 2.
	EXPECT_FALSE(fsm.Update(2, p));
	EXPECT_EQ(3u, fsm.GetCurrState());
	EXPECT_EQ(1u, r.calls.size());
}

TEST(Fsm, RejectedEventsLeaveTheState)
{
	CFsm fsm;
	Recorder r;
	fsm.AddTransition(1, 2, 3, (void*)&Act, &r);
	// Makes 4 a known event type, though only from state 3, which this test never reaches.
	fsm.AddTransition(3, 4, 1);
	fsm.SetFirstState(1);

	// Never registered: refused before the first state is even taken.
	EXPECT_FALSE(fsm.Update(99, nullptr));
	EXPECT_TRUE(fsm.IsFirstTime());

	// Registered, but not from state 1.
	EXPECT_FALSE(fsm.Update(4, nullptr));
	EXPECT_EQ(1u, fsm.GetCurrState());

	// A failing action: it ran, the state stays.
	r.answer = false;
	char p[] = "x";
	EXPECT_FALSE(fsm.Update(2, p));
	EXPECT_EQ(1u, fsm.GetCurrState());
	EXPECT_EQ(1u, r.calls.size());
}

TEST(Fsm, FirstRegisteredTransitionWinsAndAllActionsRun)
{
	CFsm fsm;
	Recorder r;
	char p[] = "p";
	CFsmTransition* t = fsm.AddTransition(1, 2, 3, (void*)&Act, &r);
	t->RegisterAction((void*)&Second, &r);
	// Same state and event but another target: ending in 3 rather than 5 shows which transition
	// was taken.
	fsm.AddTransition(1, 2, 5, (void*)&Act, &r);
	fsm.SetFirstState(1);

	r.answer = false;
	EXPECT_FALSE(fsm.Update(2, p));
	// The second action ran although the first failed.
	EXPECT_EQ((std::vector<std::string>{"act 2 p", "second"}), r.calls);

	r.answer = true;
	EXPECT_TRUE(fsm.Update(2, p));
	EXPECT_EQ(3u, fsm.GetCurrState());
	EXPECT_EQ(t, fsm.GetTransition(1, 2));
}

TEST(Fsm, ConditionsGateActions)
{
	CFsm fsm;
	Recorder r;
	CFsmTransition* t = fsm.AddTransition(1, 2, 3, (void*)&Act, &r);
	t->RegisterCondition((void*)&Refuse, nullptr);
	fsm.SetFirstState(1);
	// The null parameter does no harm here, since the condition refuses before Act could read it.
	EXPECT_FALSE(fsm.Update(2, nullptr));
	EXPECT_TRUE(r.calls.empty());
	EXPECT_EQ(1u, fsm.GetCurrState());
}

TEST(Fsm, InnerUpdateStateStaysWhenOuterActionFails)
{
	CFsm fsm;
	Recorder r;
	r.fsm = &fsm;
	fsm.AddTransition(1, 2, 3, (void*)&FeedsInner, &r);
	fsm.AddTransition(1, 9, 7);
	fsm.SetFirstState(1);
	// Event 2 runs FeedsInner in state 1; its inner event 9 moves the machine to 7, then it
	// returns false, so 3 is not entered and 1 is not restored.
	EXPECT_FALSE(fsm.Update(2, nullptr));
	EXPECT_EQ(7u, fsm.GetCurrState());
}

TEST(Fsm, ShutdownForgetsEverything)
{
	CFsm fsm;
	fsm.AddTransition(1, 2, 3);
	fsm.SetFirstState(1);
	fsm.Shutdown();
	EXPECT_FALSE(fsm.Update(2, nullptr));
	EXPECT_FALSE(fsm.IsValidState(1));
	EXPECT_FALSE(fsm.IsValidEvent(2));
	EXPECT_TRUE(fsm.IsFirstTime());
}
