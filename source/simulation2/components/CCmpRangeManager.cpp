#include "simulation2/components/ICmpRangeManager.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpRangeManager : public ICmpRangeManager
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(RangeManager)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	ELosVisibility GetLosVisibility(entity_id_t, int) override { return VIS_VISIBLE; }

	std::vector<entity_id_t> ExecuteQuery(entity_id_t, const CFixed&, const CFixed&, const std::vector<int>&, int) override { return std::vector<entity_id_t>(); }
	u32 CreateActiveQuery(entity_id_t, const CFixed&, const CFixed&, const std::vector<int>&, int) override { return 0; }
	void DestroyActiveQuery(u32) override {}
	void EnableActiveQuery(u32) override {}
	void DisableActiveQuery(u32) override {}
	std::vector<entity_id_t> ResetActiveQuery(u32) override { return std::vector<entity_id_t>(); }
	std::vector<entity_id_t> GetEntitiesByPlayer(int) override { return std::vector<entity_id_t>(); }
	void SetDebugOverlay(bool) override {}
	void SetBounds(CFixed, CFixed, CFixed, CFixed, ssize_t) override {}
	void SetLosRevealAll(int, bool) override {}
	void SetLosCircular(bool) override {}
	bool GetLosCircular() override { return false; }
	i32 GetPercentMapExplored(int) override { return 0; }
};

REGISTER_COMPONENT_TYPE(RangeManager)
