#include "simulation2/components/ICmpFootprint.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpFootprint : public ICmpFootprint
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(Footprint)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	void GetShape(EShape& shape, CFixed& size0, CFixed& size1, CFixed& height) override { shape = CIRCLE; size0 = size1 = height = CFixed(); }
	CFixedVector3D PickSpawnPoint(entity_id_t) override { return CFixedVector3D(); }
};

REGISTER_COMPONENT_TYPE(Footprint)
