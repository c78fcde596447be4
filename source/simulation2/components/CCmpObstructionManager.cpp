#include "simulation2/components/ICmpObstructionManager.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpObstructionManager : public ICmpObstructionManager
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(ObstructionManager)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	void SetPassabilityCircular(bool) override {}
	void SetDebugOverlay(bool) override {}
};

REGISTER_COMPONENT_TYPE(ObstructionManager)
