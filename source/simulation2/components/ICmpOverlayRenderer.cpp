/*
 * Lets scripts clear an entity's sprites and add new ones, each from four arguments.
 */
#include "simulation2/components/ICmpOverlayRenderer.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(OverlayRenderer)
DEFINE_INTERFACE_METHOD("Reset", ICmpOverlayRenderer, Reset, 0)
DEFINE_INTERFACE_METHOD("AddSprite", ICmpOverlayRenderer, AddSprite, 4)
END_INTERFACE_WRAPPER(OverlayRenderer)
