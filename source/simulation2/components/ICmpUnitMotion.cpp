/*
 * Connects ICmpUnitMotion with script in both directions. The method table lets scripts call a
 * native motion component, while the host class lets a script implement the interface, passing
 * each native call to the script method of the same name. A change to an operation's name or
 * arguments therefore has to reach the interface, the host and, where it is listed, the table.
 */
#include "simulation2/components/ICmpUnitMotion.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

// GetPassabilityClass has no entry, although the host below forwards it for native callers.
BEGIN_INTERFACE_WRAPPER(UnitMotion)
DEFINE_INTERFACE_METHOD("MoveToPointRange", ICmpUnitMotion, MoveToPointRange, 4)
DEFINE_INTERFACE_METHOD("IsInTargetRange", ICmpUnitMotion, IsInTargetRange, 3)
DEFINE_INTERFACE_METHOD("MoveToTargetRange", ICmpUnitMotion, MoveToTargetRange, 3)
DEFINE_INTERFACE_METHOD("MoveToFormationOffset", ICmpUnitMotion, MoveToFormationOffset, 3)
DEFINE_INTERFACE_METHOD("FaceTowardsPoint", ICmpUnitMotion, FaceTowardsPoint, 2)
DEFINE_INTERFACE_METHOD("StopMoving", ICmpUnitMotion, StopMoving, 0)
DEFINE_INTERFACE_METHOD("SetSpeed", ICmpUnitMotion, SetSpeed, 1)
DEFINE_INTERFACE_METHOD("GetWalkSpeed", ICmpUnitMotion, GetWalkSpeed, 0)
DEFINE_INTERFACE_METHOD("GetRunSpeed", ICmpUnitMotion, GetRunSpeed, 0)
DEFINE_INTERFACE_METHOD("SetUnitRadius", ICmpUnitMotion, SetUnitRadius, 1)
DEFINE_INTERFACE_METHOD("SetDebugOverlay", ICmpUnitMotion, SetDebugOverlay, 1)
END_INTERFACE_WRAPPER(UnitMotion)

// The host of script components of this interface.
class CCmpUnitMotionScripted : public ICmpUnitMotion
{
public:
	DEFAULT_SCRIPT_WRAPPER(UnitMotionScripted)

	bool MoveToPointRange(const CFixed& x, const CFixed& z, const CFixed& minRange, const CFixed& maxRange) override
	{
		// The script method is chosen by this string, so renaming the C++ method alone does not
		// change what is called, and the compiler does not catch a misspelling.
		return m_Script.Call<bool>("MoveToPointRange", x, z, minRange, maxRange);
	}

	bool IsInTargetRange(entity_id_t target, const CFixed& minRange, const CFixed& maxRange) override
	{
		return m_Script.Call<bool>("IsInTargetRange", target, minRange, maxRange);
	}

	bool MoveToTargetRange(entity_id_t target, const CFixed& minRange, const CFixed& maxRange) override
	{
		return m_Script.Call<bool>("MoveToTargetRange", target, minRange, maxRange);
	}

	void MoveToFormationOffset(entity_id_t target, const CFixed& x, const CFixed& z) override
	{
		// The interface returns nothing here, so the caller gets no success flag, unlike with the
		// two range moves above.
		m_Script.CallVoid("MoveToFormationOffset", target, x, z);
	}

	void FaceTowardsPoint(const CFixed& x, const CFixed& z) override
	{
		m_Script.CallVoid("FaceTowardsPoint", x, z);
	}

	void StopMoving() override
	{
		m_Script.CallVoid("StopMoving");
	}

	void SetSpeed(const CFixed& speed) override
	{
		m_Script.CallVoid("SetSpeed", speed);
	}

	CFixed GetWalkSpeed() override
	{
		// The script is asked on every call and nothing is cached here, so a speed changed in the
		// script shows at the next call.
		return m_Script.Call<CFixed>("GetWalkSpeed");
	}

	CFixed GetRunSpeed() override
	{
		return m_Script.Call<CFixed>("GetRunSpeed");
	}

	u16 GetPassabilityClass() override
	{
		// The answer reaches native callers as a u16, which can hold 0 to 65535.
		return m_Script.Call<u16>("GetPassabilityClass");
	}

	void SetUnitRadius(const CFixed& radius) override
	{
		m_Script.CallVoid("SetUnitRadius", radius);
	}

	void SetDebugOverlay(bool enabled) override
	{
		m_Script.CallVoid("SetDebugOverlay", enabled);
	}
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(UnitMotionScripted)
