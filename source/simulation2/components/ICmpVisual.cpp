/*
 * Lets scripts control an entity's animations, shading colour and variables; the table holds no
 * getters.
 */
#include "simulation2/components/ICmpVisual.h"

#include "simulation2/system/InterfaceScripted.h"

// SelectAnimation and SetShadingColour take four arguments, SetVariable two and the other three
// one each.
BEGIN_INTERFACE_WRAPPER(Visual)
DEFINE_INTERFACE_METHOD("SelectAnimation", ICmpVisual, SelectAnimation, 4)
DEFINE_INTERFACE_METHOD("SelectMovementAnimation", ICmpVisual, SelectMovementAnimation, 1)
DEFINE_INTERFACE_METHOD("SetAnimationSyncRepeat", ICmpVisual, SetAnimationSyncRepeat, 1)
DEFINE_INTERFACE_METHOD("SetAnimationSyncOffset", ICmpVisual, SetAnimationSyncOffset, 1)
DEFINE_INTERFACE_METHOD("SetShadingColour", ICmpVisual, SetShadingColour, 4)
DEFINE_INTERFACE_METHOD("SetVariable", ICmpVisual, SetVariable, 2)
END_INTERFACE_WRAPPER(Visual)
