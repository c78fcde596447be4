#include "simulation2/components/ICmpTerrain.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpTerrain : public ICmpTerrain
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(Terrain)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	float GetExactGroundLevel(float, float) override { return 0.f; }

	CFixed GetGroundLevel(const CFixed&, const CFixed&) override { return CFixed(); }
	CFixedVector3D CalcNormal(const CFixed&, const CFixed&) override { return CFixedVector3D(); }
};

REGISTER_COMPONENT_TYPE(Terrain)
