#ifndef INCLUDED_SCRIPTINTERFACE_ENTITY
#define INCLUDED_SCRIPTINTERFACE_ENTITY

// One entity placed by a random map script: what the script's object
// {player, name, id, x, z, orientation} converts to.

#include <string>

#include "lib/types.h"

struct Entity
{
	std::wstring templateName;	// "name"
	u16 entityID = 0;	// "id"
	u16 playerID = 0;	// "player"
	float positionX = 0.f;	// "x"
	float positionZ = 0.f;	// "z"
	float orientationY = 0.f;	// "orientation"
};

#endif
