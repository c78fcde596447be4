/*
 * Publishes part of ICmpPosition to scripts, tying each script method name to a native method.
 * GetDistanceTravelled and the two interpolated getters used for drawing have no entry, so this
 * table does not offer them.
 */
#include "simulation2/components/ICmpPosition.h"

#include "simulation2/system/InterfaceScripted.h"

// The last number is the native method's parameter count, 2 for MoveTo(x, z) and 0 for
// GetPosition(), so a changed signature needs its entry changed too.
BEGIN_INTERFACE_WRAPPER(Position)
DEFINE_INTERFACE_METHOD("IsInWorld", ICmpPosition, IsInWorld, 0)
DEFINE_INTERFACE_METHOD("MoveOutOfWorld", ICmpPosition, MoveOutOfWorld, 0)
DEFINE_INTERFACE_METHOD("MoveTo", ICmpPosition, MoveTo, 2)
DEFINE_INTERFACE_METHOD("JumpTo", ICmpPosition, JumpTo, 2)
DEFINE_INTERFACE_METHOD("SetHeightOffset", ICmpPosition, SetHeightOffset, 1)
DEFINE_INTERFACE_METHOD("GetHeightOffset", ICmpPosition, GetHeightOffset, 0)
DEFINE_INTERFACE_METHOD("SetHeightFixed", ICmpPosition, SetHeightFixed, 1)
DEFINE_INTERFACE_METHOD("IsFloating", ICmpPosition, IsFloating, 0)
DEFINE_INTERFACE_METHOD("GetPosition", ICmpPosition, GetPosition, 0)
DEFINE_INTERFACE_METHOD("GetPosition2D", ICmpPosition, GetPosition2D, 0)
DEFINE_INTERFACE_METHOD("TurnTo", ICmpPosition, TurnTo, 1)
DEFINE_INTERFACE_METHOD("SetYRotation", ICmpPosition, SetYRotation, 1)
DEFINE_INTERFACE_METHOD("SetXZRotation", ICmpPosition, SetXZRotation, 2)
DEFINE_INTERFACE_METHOD("GetRotation", ICmpPosition, GetRotation, 0)
END_INTERFACE_WRAPPER(Position)
