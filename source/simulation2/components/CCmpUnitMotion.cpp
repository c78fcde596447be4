#include "simulation2/components/ICmpUnitMotion.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and answers
// every operation with a neutral value.
class CCmpUnitMotion : public ICmpUnitMotion
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(UnitMotion)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	bool MoveToPointRange(const CFixed&, const CFixed&, const CFixed&, const CFixed&) override { return false; }
	bool IsInTargetRange(entity_id_t, const CFixed&, const CFixed&) override { return false; }
	bool MoveToTargetRange(entity_id_t, const CFixed&, const CFixed&) override { return false; }
	void MoveToFormationOffset(entity_id_t, const CFixed&, const CFixed&) override {}
	void FaceTowardsPoint(const CFixed&, const CFixed&) override {}
	void StopMoving() override {}
	void SetSpeed(const CFixed&) override {}
	CFixed GetWalkSpeed() override { return CFixed(); }
	CFixed GetRunSpeed() override { return CFixed(); }
	u16 GetPassabilityClass() override { return 0; }
	void SetUnitRadius(const CFixed&) override {}
	void SetDebugOverlay(bool) override {}
};

REGISTER_COMPONENT_TYPE(UnitMotion)
