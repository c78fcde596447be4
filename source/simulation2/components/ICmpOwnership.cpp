#include "simulation2/components/ICmpOwnership.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Ownership)
END_INTERFACE_WRAPPER(Ownership)
