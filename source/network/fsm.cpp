/*
 * A table-driven state machine: AddTransition fills the table, and Update looks up the transition
 * for the current state and event, tests its conditions, runs its actions and only then changes
 * state. The machine owns its transitions and events, and transitions on the same event type share
 * one event object.
 */
#include "network/fsm.h"

CFsmTransition::CFsmTransition(u32 state)
	: m_CurrState(state), m_NextState(FSM_INVALID_STATE), m_Event(nullptr)
{
}

// The pointer is cast back to FsmActionFunc when run, so it must really point to a function of
// that type.
void CFsmTransition::RegisterAction(void* action, void* context)
{
	m_Actions.push_back(CallbackFunction{action, context});
}

void CFsmTransition::RegisterCondition(void* condition, void* context)
{
	m_Conditions.push_back(CallbackFunction{condition, context});
}

bool CFsmTransition::ApplyConditions() const
{
	bool ok = true;
	for (const CallbackFunction& c : m_Conditions)
		ok = ((FsmConditionFunc)c.pFunction)(c.pContext) && ok;
	return ok;
}

bool CFsmTransition::RunActions() const
{
	bool ok = true;
	for (const CallbackFunction& a : m_Actions)
		ok = ((FsmActionFunc)a.pFunction)(a.pContext, m_Event) && ok;
	return ok;
}

CFsm::CFsm()
	: m_Done(false), m_FirstState(FSM_INVALID_STATE), m_CurrState(FSM_INVALID_STATE)
{
}

CFsm::~CFsm()
{
	Shutdown();
}

void CFsm::Shutdown()
{
	for (CFsmTransition* t : m_Transitions)
		delete t;
	m_Transitions.clear();
	for (std::pair<const u32, CFsmEvent*>& e : m_Events)
		delete e.second;
	m_Events.clear();
	m_States.clear();
	m_Done = false;
	m_FirstState = FSM_INVALID_STATE;
	m_CurrState = FSM_INVALID_STATE;
}

void CFsm::AddState(u32 state)
{
	m_States.insert(state);
}

// Returns the existing event for a known type, so m_Events stays the single owner.
CFsmEvent* CFsm::AddEvent(u32 eventType)
{
	std::map<u32, CFsmEvent*>::iterator it = m_Events.find(eventType);
	if (it != m_Events.end())
		return it->second;
	CFsmEvent* event = new CFsmEvent(eventType);
	m_Events[eventType] = event;
	return event;
}

CFsmTransition* CFsm::AddTransition(u32 state, u32 eventType, u32 nextState)
{
	AddState(state);
	AddState(nextState);
	CFsmEvent* event = AddEvent(eventType);
	CFsmTransition* transition = new CFsmTransition(state);
	transition->SetEvent(event);
	transition->SetNextState(nextState);
	m_Transitions.push_back(transition);
	return transition;
}

// With a null action nothing is registered, and RunActions then succeeds trivially.
CFsmTransition* CFsm::AddTransition(u32 state, u32 eventType, u32 nextState, void* action, void* context)
{
	CFsmTransition* transition = AddTransition(state, eventType, nextState);
	if (action)
		transition->RegisterAction(action, context);
	return transition;
}

bool CFsm::IsValidState(u32 state) const
{
	return m_States.count(state) != 0;
}

bool CFsm::IsValidEvent(u32 eventType) const
{
	return m_Events.count(eventType) != 0;
}

CFsmTransition* CFsm::GetTransition(u32 state, u32 eventType) const
{
	if (!IsValidState(state) || !IsValidEvent(eventType))
		return nullptr;
	// When a state and event were registered twice, the earlier transition wins.
	for (CFsmTransition* t : m_Transitions)
		if (t->GetCurrState() == state && t->GetEvent()->GetType() == eventType)
			return t;
	return nullptr;
}

bool CFsm::Update(u32 eventType, void* param)
{
	if (!IsValidEvent(eventType))
		return false;
	if (IsFirstTime())
		m_CurrState = m_FirstState;

	CFsmTransition* transition = GetTransition(m_CurrState, eventType);
	if (!transition)
		return false;

	// Set before the actions run, since they receive this event and read the parameter from it.
	transition->GetEvent()->SetParamRef(param);
	if (!transition->ApplyConditions())
		return false;
	// Actions still see the old state. If one fails the state stays, but whatever the others did
	// is not undone.
	if (!transition->RunActions())
		return false;

	m_CurrState = transition->GetNextState();
	return true;
}
