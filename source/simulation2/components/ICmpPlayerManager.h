#ifndef INCLUDED_ICMPPLAYERMANAGER
#define INCLUDED_ICMPPLAYERMANAGER

// The players of the game (implemented in script).
// Interface id IID_PlayerManager; its script class is "ICmpPlayerManager".

#include "simulation2/system/Interface.h"

class ICmpPlayerManager : public IComponent
{
public:
	// ent: the player's entity.
	virtual void AddPlayer(int ent) = 0;

	virtual int GetNumPlayers() = 0;

	// The entity of that player; 0 (no entity) when unknown.
	virtual entity_id_t GetPlayerByID(int playerID) = 0;

	DECLARE_INTERFACE_TYPE(PlayerManager)
};

#endif
