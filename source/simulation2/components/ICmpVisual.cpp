#include "simulation2/components/ICmpVisual.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Visual)
END_INTERFACE_WRAPPER(Visual)
