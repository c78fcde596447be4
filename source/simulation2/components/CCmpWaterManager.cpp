#include "simulation2/components/ICmpWaterManager.h"

#include "graphics/RenderableObject.h"
#include "graphics/Terrain.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/helpers/SceneCollector.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

class CCmpWaterManager : public ICmpWaterManager
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_RenderSubmit);
	}

	DEFAULT_COMPONENT_ALLOCATOR(WaterManager)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	CFixed m_WaterHeight;

	void Init(const CParamNode&) override
	{
		SetWaterLevel(CFixed::FromInt(5));
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer& serialize) override
	{
		serialize.NumberFixed_Unbounded("height", m_WaterHeight);
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		// Init has marked the terrain dirty already.
		Init(paramNode);
		deserialize.NumberFixed_Unbounded("height", m_WaterHeight);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		if (msg.GetType() != MT_RenderSubmit)
			return;
		// Every frame, so that drawing follows the synchronised level, also
		// after a state load.
		if (SRenderWater* water = GetRenderWater())
			water->m_WaterHeight = m_WaterHeight.ToFloat();
	}

	void SetWaterLevel(const CFixed& h) override
	{
		m_WaterHeight = h;
		if (CTerrain* terrain = GetSimContext().m_Terrain)
			terrain->MakeDirty(DIRTY_VERTICES);
	}

	CFixed GetWaterLevel(const CFixed&, const CFixed&) override
	{
		return m_WaterHeight;
	}

	float GetExactWaterLevel(float, float) override
	{
		return m_WaterHeight.ToFloat();
	}
};

REGISTER_COMPONENT_TYPE(WaterManager)
