#include "simulation2/components/ICmpSelectable.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Selectable)
END_INTERFACE_WRAPPER(Selectable)
