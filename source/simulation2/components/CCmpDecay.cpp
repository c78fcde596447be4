#include "simulation2/components/ICmpDecay.h"

#include <cmath>

#include "kt/CLogger.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpVisual.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

// Sinks a corpse into the ground and destroys it once out of sight. It runs
// on frame time, which differs between machines, so it may only act on local
// entities: the sinking is never part of the synchronised state, and nothing
// is saved (a load starts the corpse's decay afresh).
class CCmpDecay : public ICmpDecay
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Interpolate);
	}

	DEFAULT_COMPONENT_ALLOCATOR(Decay)

	bool m_Active;
	float m_DelayTime;
	float m_SinkRate;
	float m_SinkAccel;

	float m_CurrentTime;
	float m_TotalSinkDepth;

	static std::string GetSchema()
	{
		return
			"<element name='DelayTime' a:help='Time to wait before starting to sink, in seconds'>"
				"<ref name='nonNegativeDecimal'/>"
			"</element>"
			"<element name='SinkRate' a:help='Initial rate of sinking, in metres per second'>"
				"<ref name='nonNegativeDecimal'/>"
			"</element>"
			"<element name='SinkAccel' a:help='Acceleration rate of sinking, in metres per second per second'>"
				"<ref name='nonNegativeDecimal'/>"
			"</element>"
			"<optional>"
				"<element name='Inactive' a:help='If this element is present, the entity will not do any decaying'>"
					"<empty/>"
				"</element>"
			"</optional>";
	}

	CCmpDecay() : m_Active(false), m_DelayTime(0.f), m_SinkRate(0.f), m_SinkAccel(0.f), m_CurrentTime(0.f),
		m_TotalSinkDepth(-1.f)
	{
	}

	void Init(const CParamNode& paramNode) override
	{
		m_Active = !paramNode.GetChild("Inactive").IsOk();
		m_DelayTime = paramNode.GetChild("DelayTime").ToFixed().ToFloat();
		m_SinkRate = paramNode.GetChild("SinkRate").ToFixed().ToFloat();
		m_SinkAccel = paramNode.GetChild("SinkAccel").ToFixed().ToFloat();
		m_CurrentTime = 0.f;
		m_TotalSinkDepth = -1.f;

		// A mod's template (or a saved game) can put it there: a data error,
		// logged, not a failed check of the engine.
		if (m_Active && !ENTITY_IS_LOCAL(GetEntityId()))
		{
			LOGERROR(L"CCmpDecay must not be used on non-local (network-synchronised) entities");
			m_Active = false;
		}
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer&) override
	{
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		Init(paramNode);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		if (msg.GetType() != MT_Interpolate || !m_Active)
			return;

		const CMessageInterpolate& data = static_cast<const CMessageInterpolate&>(msg);

		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition || !cmpPosition->IsInWorld())
		{
			// Nothing left to sink.
			GetSimContext().GetComponentManager().DestroyComponentsSoon(GetEntityId());
			return;
		}

		if (m_TotalSinkDepth < 0.f)
			m_TotalSinkDepth = ComputeTotalSinkDepth(*cmpPosition.get());

		m_CurrentTime += data.frameTime;
		if (m_CurrentTime <= m_DelayTime)
			return;

		const float t = m_CurrentTime - m_DelayTime;
		const float depth = m_SinkRate * t + m_SinkAccel * t * t;

		cmpPosition->SetHeightOffset(CFixed::FromFloat(-depth));

		if (depth > m_TotalSinkDepth)
			GetSimContext().GetComponentManager().DestroyComponentsSoon(GetEntityId());
	}

private:
	// Deep enough for the whole model, and for a corpse above the ground
	// (on a wall, or in the air) to get below it.
	float ComputeTotalSinkDepth(ICmpPosition& cmpPosition)
	{
		float depth = 1.f;

		CmpPtr<ICmpVisual> cmpVisual(GetSimContext(), GetEntityId());
		if (cmpVisual)
		{
			const CBound bound = cmpVisual->GetBounds();
			depth = std::max(depth, bound[1].Y - bound[0].Y);
		}

		const CFixedVector3D pos = cmpPosition.GetPosition();
		CmpPtr<ICmpTerrain> cmpTerrain(GetSimContext(), SYSTEM_ENTITY);
		if (cmpTerrain)
		{
			const CFixed above = pos.Y - cmpTerrain->GetGroundLevel(pos.X, pos.Z);
			if (above > CFixed())
				depth += above.ToFloat();
		}
		return depth;
	}
};

REGISTER_COMPONENT_TYPE(Decay)
