#include "simulation2/components/ICmpPosition.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Position)
END_INTERFACE_WRAPPER(Position)
