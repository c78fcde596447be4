/*
 * Caches what is needed to draw one entity's minimap marker: a colour, a position and whether it
 * is shown at all. Init picks the colour source from the template, position and ownership messages
 * then refresh the cached values, and GetRenderData copies them out without asking other
 * components.
 */
#include "simulation2/components/ICmpMinimap.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpPlayer.h"
#include "simulation2/components/ICmpPlayerManager.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"

// The minimap marker. Its colour and position are synchronised state: they
// follow ownership and position messages, which every run receives alike.
class CCmpMinimap : public ICmpMinimap
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_PositionChanged);
		componentManager.SubscribeToMessageType(MT_OwnershipChanged);
	}

	DEFAULT_COMPONENT_ALLOCATOR(Minimap)

	static std::string GetSchema()
	{
		return "<element name='Type'>"
				"<choice>"
					"<value>food</value>"
					"<value>wood</value>"
					"<value>stone</value>"
					"<value>metal</value>"
					"<value>structure</value>"
					"<value>settlement</value>"
					"<value>unit</value>"
					"<value>support</value>"
					"<value>hero</value>"
				"</choice>"
			"</element>"
			"<optional>"
				"<element name='Colour'>"
					"<attribute name='r'><data type='integer'><param name='minInclusive'>0</param><param name='maxInclusive'>255</param></data></attribute>"
					"<attribute name='g'><data type='integer'><param name='minInclusive'>0</param><param name='maxInclusive'>255</param></data></attribute>"
					"<attribute name='b'><data type='integer'><param name='minInclusive'>0</param><param name='maxInclusive'>255</param></data></attribute>"
				"</element>"
			"</optional>";
	}

	// True when the template gives no Colour, so the marker follows its owner. It is not saved;
	// Init derives it from the template again on loading.
	bool m_UsePlayerColour = true;
	u8 m_R = 255, m_G = 0, m_B = 255;
	bool m_Active = true;
	CFixed m_X, m_Z;

	void Init(const CParamNode& paramNode) override
	{
		m_Active = true;
		const CParamNode& colour = paramNode.GetChild("Colour");
		if (colour.IsOk())
		{
			m_UsePlayerColour = false;
			// The schema limits each channel to 0 to 255, so the narrowing casts lose nothing.
			m_R = (u8)colour.GetChild("@r").ToInt();
			m_G = (u8)colour.GetChild("@g").ToInt();
			m_B = (u8)colour.GetChild("@b").ToInt();
		}
		else
		{
			m_UsePlayerColour = true;
			// Magenta stays until an ownership message names a player whose colour can be read.
			m_R = 255;
			m_G = 0;
			m_B = 255;
		}
	}

	void Deinit() override {}

	// One body serves both directions, so the order written and the order read cannot drift apart.
	// When reading, m_Active is filled in before it is tested, which makes the loader take the
	// same branch as the saver.
	template<typename S>
	void SerializeCommon(S& serialize)
	{
		if (m_UsePlayerColour)
		{
			serialize.NumberU8_Unbounded("r", m_R);
			serialize.NumberU8_Unbounded("g", m_G);
			serialize.NumberU8_Unbounded("b", m_B);
		}
		serialize.Bool("active", m_Active);
		if (m_Active)
		{
			serialize.NumberFixed_Unbounded("x", m_X);
			serialize.NumberFixed_Unbounded("z", m_Z);
		}
	}

	void Serialize(ISerializer& serialize) override
	{
		SerializeCommon(serialize);
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		// Init has to run first: it sets m_UsePlayerColour, which decides whether colour bytes are
		// expected in the stream, and restores a template colour, which is never written.
		Init(paramNode);
		SerializeCommon(deserialize);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		switch (msg.GetType())
		{
		case MT_PositionChanged:
		{
			const CMessagePositionChanged& changed = static_cast<const CMessagePositionChanged&>(msg);
			m_Active = changed.inWorld;
			// Outside the world the old coordinates are kept but neither saved nor reported; the
			// next message with inWorld set replaces both.
			if (changed.inWorld)
			{
				m_X = changed.x;
				m_Z = changed.z;
			}
			break;
		}
		case MT_OwnershipChanged:
		{
			const CMessageOwnershipChanged& changed = static_cast<const CMessageOwnershipChanged&>(msg);
			// A template colour ignores owners, and a new owner of -1 leaves the last colour in
			// place.
			if (!m_UsePlayerColour || changed.to == -1)
				break;
			CmpPtr<ICmpPlayerManager> cmpPlayerManager(GetSimContext(), SYSTEM_ENTITY);
			if (!cmpPlayerManager)
				break;
			CmpPtr<ICmpPlayer> cmpPlayer(GetSimContext(), cmpPlayerManager->GetPlayerByID(changed.to));
			if (!cmpPlayer)
				break;
			const CColor colour = cmpPlayer->GetColour();
			// Channels are scaled and cut off, not rounded: 1.0 becomes 255, while 0.5 gives 127.5
			// and is stored as 127.
			m_R = (u8)(int)(colour.r * 255.0);
			m_G = (u8)(int)(colour.g * 255.0);
			m_B = (u8)(int)(colour.b * 255.0);
			break;
		}
		default:
			break;
		}
	}

	bool GetRenderData(u8& r, u8& g, u8& b, CFixed& x, CFixed& z) override
	{
		// On false the output arguments are left untouched, so callers must check the result
		// before using them.
		if (!m_Active)
			return false;
		r = m_R;
		g = m_G;
		b = m_B;
		x = m_X;
		z = m_Z;
		return true;
	}
};

REGISTER_COMPONENT_TYPE(Minimap)
