#include "simulation2/components/ICmpOverlayRenderer.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(OverlayRenderer)
END_INTERFACE_WRAPPER(OverlayRenderer)
