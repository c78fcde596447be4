#include "simulation2/components/ICmpVision.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpVision : public ICmpVision
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(Vision)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	CFixed GetRange() override { return CFixed(); }
	bool GetRetainInFog() override { return false; }
	bool GetAlwaysVisible() override { return false; }
};

REGISTER_COMPONENT_TYPE(Vision)
