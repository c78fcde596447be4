#include "simulation2/components/ICmpOverlayRenderer.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpOverlayRenderer : public ICmpOverlayRenderer
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(OverlayRenderer)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	void Reset() override {}
	void AddSprite(const Path&, const CFixedVector2D&, const CFixedVector2D&, const CFixedVector3D&) override {}
};

REGISTER_COMPONENT_TYPE(OverlayRenderer)
