#include "simulation2/components/ICmpProjectileManager.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpProjectileManager : public ICmpProjectileManager
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(ProjectileManager)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	void LaunchProjectileAtEntity(entity_id_t, entity_id_t, const CFixed&, const CFixed&) override {}
	void LaunchProjectileAtPoint(entity_id_t, const CFixedVector3D&, const CFixed&, const CFixed&) override {}
};

REGISTER_COMPONENT_TYPE(ProjectileManager)
