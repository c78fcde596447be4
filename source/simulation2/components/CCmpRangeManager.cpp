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
};

REGISTER_COMPONENT_TYPE(RangeManager)
