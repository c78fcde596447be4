/*
 * Lets a script component implement the AI interface: a native call to GetRepresentation is
 * forwarded to the script method of that name. The wrapper lists no methods for scripts to call.
 */
#include "simulation2/components/ICmpAIInterface.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(AIInterface)
END_INTERFACE_WRAPPER(AIInterface)

// The host of script components of this interface.
class CCmpAIInterfaceScripted : public ICmpAIInterface
{
public:
	DEFAULT_SCRIPT_WRAPPER(AIInterfaceScripted)

	CScriptVal GetRepresentation() override
	{
		return m_Script.Call<CScriptVal>("GetRepresentation");
	}
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(AIInterfaceScripted)
