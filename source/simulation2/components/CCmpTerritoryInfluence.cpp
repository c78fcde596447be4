/*
 * Supplies the per-entity numbers behind the territory grid: what the tiles under an entity cost
 * to cross, and how strong and far its own influence is. Init copies them from the template, the
 * getters return them unchanged, and Deserialize just runs Init again.
 */
#include "simulation2/components/ICmpTerritoryInfluence.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"

// Template values only; nothing is saved, so a loaded game always recomputes
// territories from the template's values.
class CCmpTerritoryInfluence : public ICmpTerritoryInfluence
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(TerritoryInfluence)

	static std::string GetSchema()
	{
		return "<optional><element name='OverrideCost'><data type='nonNegativeInteger'><param name='maxInclusive'>255</param></data></element></optional>"
			"<element name='Root'><data type='boolean'/></element>"
			"<element name='Weight'><data type='nonNegativeInteger'/></element>"
			"<element name='Radius'><data type='nonNegativeInteger'/></element>";
	}

	i32 m_Cost;
	bool m_IsRoot;
	u32 m_Weight;
	// The territory manager divides this by 4 for whole tiles: radius 10 gives 2, so a weight of
	// 100 drops by 50 per tile of cost 1.
	u32 m_Radius;

	void Init(const CParamNode& paramNode) override
	{
		const CParamNode& cost = paramNode.GetChild("OverrideCost");
		// -1 marks an absent OverrideCost, which the territory manager skips.
		m_Cost = cost.IsOk() ? cost.ToInt() : -1;
		m_IsRoot = paramNode.GetChild("Root").ToBool();
		m_Weight = (u32)paramNode.GetChild("Weight").ToInt();
		m_Radius = (u32)paramNode.GetChild("Radius").ToInt();
	}

	void Deinit() override {}
	void Serialize(ISerializer&) override {}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		Init(paramNode);
	}

	i32 GetCost() override { return m_Cost; }
	bool IsRoot() override { return m_IsRoot; }
	u32 GetWeight() override { return m_Weight; }
	u32 GetRadius() override { return m_Radius; }
};

REGISTER_COMPONENT_TYPE(TerritoryInfluence)
