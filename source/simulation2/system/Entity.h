#ifndef INCLUDED_SIM_ENTITY
#define INCLUDED_SIM_ENTITY

// Entity ids of the simulation.
//
// An entity is nothing but this number; its data and behaviour live in its
// components. Ordinary ids count from 2 and are the same on every machine of
// a game. Local ids (bit 29 set) exist on one machine only: they are never
// saved or hashed, and script components never hear global messages about
// them, so that whatever a machine shows for itself alone cannot make the
// simulations of two machines differ.

#include "lib/types.h"

typedef u32 entity_id_t;

// No entity.
const entity_id_t INVALID_ENTITY = 0;
// The entity that carries the system components.
const entity_id_t SYSTEM_ENTITY = 1;
// The first ordinary id handed out after a reset.
const entity_id_t FIRST_ENTITY = 2;
// The bit that marks a local entity, and the first local id.
const entity_id_t ENTITY_TAGMASK_LOCAL = 0x20000000;
const entity_id_t FIRST_LOCAL_ENTITY = ENTITY_TAGMASK_LOCAL;

#define ENTITY_IS_LOCAL(ent) (((ent) & ENTITY_TAGMASK_LOCAL) != 0)

#endif
