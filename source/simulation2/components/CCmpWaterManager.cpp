#include "simulation2/components/ICmpWaterManager.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpWaterManager : public ICmpWaterManager
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(WaterManager)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	float GetExactWaterLevel(float, float) override { return 0.f; }

	void SetWaterLevel(const CFixed&) override {}
	CFixed GetWaterLevel(const CFixed&, const CFixed&) override { return CFixed(); }
};

REGISTER_COMPONENT_TYPE(WaterManager)
