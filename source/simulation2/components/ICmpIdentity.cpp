/*
 * Lets a script component supply an entity's identity: native callers of GetSelectionGroupName get
 * the result of the script method with that name, converted to a string.
 */
#include "simulation2/components/ICmpIdentity.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Identity)
END_INTERFACE_WRAPPER(Identity)

// The host of script components of this interface.
class CCmpIdentityScripted : public ICmpIdentity
{
public:
	DEFAULT_SCRIPT_WRAPPER(IdentityScripted)

	std::string GetSelectionGroupName() override
	{
		return m_Script.Call<std::string>("GetSelectionGroupName");
	}
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(IdentityScripted)
