/*
 * Stores the player that owns an entity, with -1 for none, and announces changes of owner.
 * SetOwner posts a message with the old and the new owner, and the destruction of the entity goes
 * through it too. Init and Deserialize write the field directly and so announce nothing.
 */
#include "simulation2/components/ICmpOwnership.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

class CCmpOwnership : public ICmpOwnership
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Destroy);
	}

	DEFAULT_COMPONENT_ALLOCATOR(Ownership)

	static std::string GetSchema()
	{
		return
			"<a:example/>"
			"<a:help>Allows this entity to be owned by players.</a:help>"
			"<empty/>";
	}

	i32 m_Owner;

	CCmpOwnership() : m_Owner(-1) {}

	void Init(const CParamNode&) override
	{
		m_Owner = -1;
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer& serialize) override
	{
		serialize.NumberI32_Unbounded("owner", m_Owner);
	}

	void Deserialize(const CParamNode&, IDeserializer& deserialize) override
	{
		deserialize.NumberI32_Unbounded("owner", m_Owner);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		// Announce the loss of the owner while the entity's components still
		// exist, so that listeners can still look at it.
		if (msg.GetType() == MT_Destroy)
			SetOwner(-1);
	}

	int GetOwner() override
	{
		return m_Owner;
	}

	void SetOwner(int playerID) override
	{
		// Setting the same owner again posts nothing, so destroying an unowned entity sends no
		// message.
		if (playerID == m_Owner)
			return;

		const i32 old = m_Owner;
		// Changed before the message is posted, so a handler that calls GetOwner gets the new
		// owner.
		m_Owner = playerID;

		CMessageOwnershipChanged msg(GetEntityId(), old, playerID);
		GetSimContext().GetComponentManager().PostMessage(GetEntityId(), msg);
	}
};

REGISTER_COMPONENT_TYPE(Ownership)
