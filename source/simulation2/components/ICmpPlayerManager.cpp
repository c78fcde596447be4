/*
 * Lets native code use a player manager written in script: the host class passes each interface
 * call to the script method of the same name and converts the answer to the native return type.
 * The wrapper block is empty, so it publishes no methods.
 */
#include "simulation2/components/ICmpPlayerManager.h"

#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ComponentTypeScript.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(PlayerManager)
END_INTERFACE_WRAPPER(PlayerManager)

// The host of script components of this interface.
class CCmpPlayerManagerScripted : public ICmpPlayerManager
{
public:
	DEFAULT_SCRIPT_WRAPPER(PlayerManagerScripted)

	void AddPlayer(int ent) override
	{
		m_Script.CallVoid("AddPlayer", ent);
	}

	int GetNumPlayers() override
	{
		return m_Script.Call<int>("GetNumPlayers");
	}

	entity_id_t GetPlayerByID(int playerID) override
	{
		return m_Script.Call<entity_id_t>("GetPlayerByID", playerID);
	}
};

REGISTER_COMPONENT_SCRIPT_WRAPPER(PlayerManagerScripted)
