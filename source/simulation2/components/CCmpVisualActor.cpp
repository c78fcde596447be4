#include "simulation2/components/ICmpVisual.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpVisualActor : public ICmpVisual
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(VisualActor)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	CVector3D GetPosition() override { return CVector3D(); }
	CBound GetBounds() override { return CBound(); }

	void SelectAnimation(const std::string&, bool, float, const std::wstring&) override {}
	void SelectMovementAnimation(float) override {}
	void SetAnimationSyncRepeat(float) override {}
	void SetAnimationSyncOffset(float) override {}
	void SetShadingColour(const CFixed&, const CFixed&, const CFixed&, const CFixed&) override {}
	void SetVariable(const std::string&, float) override {}
};

REGISTER_COMPONENT_TYPE(VisualActor)
