/*
 * Exposes the placement checks and blocking switches of an obstruction to scripts, while the
 * shape's tag, its square and the moving flag stay native-only.
 */
#include "simulation2/components/ICmpObstruction.h"

#include "simulation2/system/InterfaceScripted.h"

// The last number is the method's parameter count, 1 for SetActive(bool), and must follow the
// declaration.
BEGIN_INTERFACE_WRAPPER(Obstruction)
DEFINE_INTERFACE_METHOD("GetUnitRadius", ICmpObstruction, GetUnitRadius, 0)
DEFINE_INTERFACE_METHOD("CheckFoundation", ICmpObstruction, CheckFoundation, 1)
DEFINE_INTERFACE_METHOD("GetConstructionCollisions", ICmpObstruction, GetConstructionCollisions, 0)
DEFINE_INTERFACE_METHOD("SetActive", ICmpObstruction, SetActive, 1)
DEFINE_INTERFACE_METHOD("SetDisableBlockMovementPathfinding", ICmpObstruction, SetDisableBlockMovementPathfinding, 1)
DEFINE_INTERFACE_METHOD("GetBlockMovementFlag", ICmpObstruction, GetBlockMovementFlag, 0)
DEFINE_INTERFACE_METHOD("SetControlGroup", ICmpObstruction, SetControlGroup, 1)
END_INTERFACE_WRAPPER(Obstruction)
