/*
 * Gives tests of the component system small counters whose value tells which messages arrived.
 * Init sets a start value that differs by type, and HandleMessage adds a step that depends on the
 * message, so the final x can be checked against an expected sum. Serialize and Deserialize pass x
 * under the same name, so a loaded component continues from the saved count.
 */
#include "simulation2/components/ICmpTest.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"

// The native test components: one counter x each, changed by the messages
// they subscribe to (any other message resets it to 0, so that a wrong
// delivery shows).

class CCmpTest1A : public ICmpTest1
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_TurnStart);
		componentManager.SubscribeToMessageType(MT_Interpolate);
	}

	DEFAULT_COMPONENT_ALLOCATOR(Test1A)

	static std::string GetSchema()
	{
		return "<a:component type='test'/><ref name='anything'/>";
	}

	i32 m_x = 0;

	void Init(const CParamNode& paramNode) override
	{
		// The template's x wins when present, so x = 5 starts the counter at 5; otherwise it
		// starts at 11000.
		if (paramNode.GetChild("x").IsOk())
			m_x = paramNode.GetChild("x").ToInt();
		else
			m_x = 11000;
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer& serialize) override
	{
		serialize.NumberI32_Unbounded("x", m_x);
	}

	// Init does not run here: x comes from the saved stream alone, and the template's x plays no
	// part.
	void Deserialize(const CParamNode&, IDeserializer& deserialize) override
	{
		deserialize.NumberI32_Unbounded("x", m_x);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		// From the default start, two TurnStart messages and one Interpolate give 11000 + 1 + 1 +
		// 2 = 11004.
		if (msg.GetType() == MT_TurnStart)
			m_x += 1;
		else if (msg.GetType() == MT_Interpolate)
			m_x += 2;
		else
			m_x = 0;
	}

	int GetX() override
	{
		return m_x;
	}
};

REGISTER_COMPONENT_TYPE(Test1A)

class CCmpTest1B : public ICmpTest1
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Update);
		// The global subscription also brings in Interpolate messages posted to other entities,
		// unlike the local one in CCmpTest1A.
		componentManager.SubscribeGloballyToMessageType(MT_Interpolate);
	}

	DEFAULT_COMPONENT_ALLOCATOR(Test1B)

	static std::string GetSchema()
	{
		return "<a:component type='test'/><empty/>";
	}

	i32 m_x = 0;

	void Init(const CParamNode&) override
	{
		m_x = 12000;
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer& serialize) override
	{
		serialize.NumberI32_Unbounded("x", m_x);
	}

	void Deserialize(const CParamNode&, IDeserializer& deserialize) override
	{
		deserialize.NumberI32_Unbounded("x", m_x);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		if (msg.GetType() == MT_Update)
			m_x += 10;
		else if (msg.GetType() == MT_Interpolate)
			m_x += 20;
		else
			m_x = 0;
	}

	int GetX() override
	{
		return m_x;
	}
};

REGISTER_COMPONENT_TYPE(Test1B)

class CCmpTest2A : public ICmpTest2
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_TurnStart);
		componentManager.SubscribeToMessageType(MT_Update);
	}

	DEFAULT_COMPONENT_ALLOCATOR(Test2A)

	static std::string GetSchema()
	{
		return "<a:component type='test'/><empty/>";
	}

	i32 m_x = 0;

	void Init(const CParamNode&) override
	{
		m_x = 21000;
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer& serialize) override
	{
		serialize.NumberI32_Unbounded("x", m_x);
	}

	void Deserialize(const CParamNode&, IDeserializer& deserialize) override
	{
		deserialize.NumberI32_Unbounded("x", m_x);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		// The turn length loses its fraction: a turn of 1.5 adds 1, and a turn shorter than 1 adds
		// nothing.
		if (msg.GetType() == MT_TurnStart)
			m_x += 50;
		else if (msg.GetType() == MT_Update)
			m_x += static_cast<const CMessageUpdate&>(msg).turnLength.ToIntTowardZero();
		else
			m_x = 0;
	}

	int GetX() override
	{
		return m_x;
	}
};

REGISTER_COMPONENT_TYPE(Test2A)
