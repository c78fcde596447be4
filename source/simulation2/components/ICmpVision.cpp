/*
 * Lets scripts read an entity's vision range, its fog retention flag and its always-visible flag;
 * the table holds no setters.
 */
#include "simulation2/components/ICmpVision.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Vision)
DEFINE_INTERFACE_METHOD("GetRange", ICmpVision, GetRange, 0)
DEFINE_INTERFACE_METHOD("GetRetainInFog", ICmpVision, GetRetainInFog, 0)
DEFINE_INTERFACE_METHOD("GetAlwaysVisible", ICmpVision, GetAlwaysVisible, 0)
END_INTERFACE_WRAPPER(Vision)
