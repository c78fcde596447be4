#include "simulation2/components/ICmpTerritoryManager.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

class CCmpTerritoryManager : public ICmpTerritoryManager
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(TerritoryManager)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	bool NeedUpdate(size_t*) override { return false; }
	const Grid<u8>& GetTerritoryGrid() override { return m_Empty; }
	i32 GetOwner(const CFixed&, const CFixed&) override { return 0; }
	bool IsConnected(const CFixed&, const CFixed&) override { return false; }

	Grid<u8> m_Empty;
};

REGISTER_COMPONENT_TYPE(TerritoryManager)
