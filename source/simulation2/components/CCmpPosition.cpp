#include "simulation2/components/ICmpPosition.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpPosition : public ICmpPosition
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(Position)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	bool IsInWorld() override { return false; }
	void MoveOutOfWorld() override {}
	void MoveTo(const CFixed&, const CFixed&) override {}
	void JumpTo(const CFixed&, const CFixed&) override {}
	void SetHeightOffset(const CFixed&) override {}
	CFixed GetHeightOffset() override { return CFixed(); }
	void SetHeightFixed(const CFixed&) override {}
	bool IsFloating() override { return false; }
	CFixedVector3D GetPosition() override { return CFixedVector3D(); }
	CFixedVector2D GetPosition2D() override { return CFixedVector2D(); }
	void TurnTo(const CFixed&) override {}
	void SetYRotation(const CFixed&) override {}
	void SetXZRotation(const CFixed&, const CFixed&) override {}
	CFixedVector3D GetRotation() override { return CFixedVector3D(); }
};

REGISTER_COMPONENT_TYPE(Position)
