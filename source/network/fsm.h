#ifndef INCLUDED_NETWORK_FSM
#define INCLUDED_NETWORK_FSM

// A small table-driven state machine. The network client and every server
// session derive from it, register their transitions at construction with
// callbacks bound to themselves, and feed every received message and every
// connection event in as an event whose type is the message type.
//
// States and event types are plain numbers chosen by the user. Anything that
// has no transition from the current state is rejected (Update returns false),
// which is how unexpected network input is dropped.

#include <map>
#include <set>
#include <vector>

#include "lib/types.h"

const u32 FSM_INVALID_STATE = 0xFFFFFFFF;

class CFsmEvent
{
public:
	explicit CFsmEvent(u32 type) : m_Type(type), m_Param(nullptr) {}

	u32 GetType() const { return m_Type; }
	void* GetParamRef() const { return m_Param; }
	void SetParamRef(void* param) { m_Param = param; }

private:
	u32 m_Type;
	// The data that came with the latest occurrence; the event is reused.
	void* m_Param;
};

// An action is called as (context, event), a condition as (context).
typedef bool (*FsmActionFunc)(void* context, CFsmEvent* event);
typedef bool (*FsmConditionFunc)(void* context);

struct CallbackFunction
{
	void* pFunction;
	void* pContext;
};

class CFsmTransition
{
public:
	explicit CFsmTransition(u32 state);

	void RegisterAction(void* action, void* context);
	void RegisterCondition(void* condition, void* context);
	void SetEvent(CFsmEvent* event) { m_Event = event; }
	void SetNextState(u32 nextState) { m_NextState = nextState; }

	CFsmEvent* GetEvent() const { return m_Event; }
	u32 GetCurrState() const { return m_CurrState; }
	u32 GetNextState() const { return m_NextState; }

	// Every condition runs, in order; the result is their AND.
	bool ApplyConditions() const;
	// Every action runs, in order, even after one has failed; the result is
	// their AND.
	bool RunActions() const;

private:
	u32 m_CurrState;
	u32 m_NextState;
	CFsmEvent* m_Event;
	std::vector<CallbackFunction> m_Actions;
	std::vector<CallbackFunction> m_Conditions;
};

class CFsm
{
	NONCOPYABLE(CFsm);
public:
	CFsm();
	virtual ~CFsm();

	virtual void Setup() {}
	virtual bool IsDone() const { return m_Done; }

	void Shutdown();

	void AddState(u32 state);
	CFsmEvent* AddEvent(u32 eventType);
	CFsmTransition* AddTransition(u32 state, u32 eventType, u32 nextState);
	CFsmTransition* AddTransition(u32 state, u32 eventType, u32 nextState, void* action, void* context);

	void SetFirstState(u32 firstState) { m_FirstState = firstState; }
	void SetCurrState(u32 state) { m_CurrState = state; }
	u32 GetCurrState() const { return m_CurrState; }
	bool IsFirstTime() const { return m_CurrState == FSM_INVALID_STATE; }

	bool IsValidState(u32 state) const;
	bool IsValidEvent(u32 eventType) const;

	// The first transition registered for (state, event type), or null.
	CFsmTransition* GetTransition(u32 state, u32 eventType) const;

	// Feeds one event. True when a transition was taken. An action may feed
	// events into the same machine; the state it reaches then stays when the
	// outer action fails.
	bool Update(u32 eventType, void* param);

private:
	std::set<u32> m_States;
	std::map<u32, CFsmEvent*> m_Events;
	std::vector<CFsmTransition*> m_Transitions;
	bool m_Done;
	u32 m_FirstState;
	u32 m_CurrState;
};

#endif
