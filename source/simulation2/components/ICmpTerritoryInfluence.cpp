/*
 * Defines the interface's script wrapper with an empty method table.
 */
#include "simulation2/components/ICmpTerritoryInfluence.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(TerritoryInfluence)
END_INTERFACE_WRAPPER(TerritoryInfluence)
