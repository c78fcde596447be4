#include "simulation2/components/ICmpAIManager.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder without AI players: there is nothing to compute and no
// command to push.
class CCmpAIManager : public ICmpAIManager
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(AIManager)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	void AddPlayer(const std::wstring&, int) override {}
	void PushCommands() override {}
	void StartComputation() override {}
};

REGISTER_COMPONENT_TYPE(AIManager)
