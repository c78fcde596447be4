#include "simulation2/components/ICmpObstruction.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpObstruction : public ICmpObstruction
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(Obstruction)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	CFixed GetUnitRadius() override { return CFixed(); }
	bool CheckFoundation(const std::string&) override { return false; }
	std::vector<entity_id_t> GetConstructionCollisions() override { return std::vector<entity_id_t>(); }
	void SetActive(bool) override {}
	void SetDisableBlockMovementPathfinding(bool) override {}
	bool GetBlockMovementFlag() override { return false; }
	void SetControlGroup(entity_id_t) override {}
};

REGISTER_COMPONENT_TYPE(Obstruction)
