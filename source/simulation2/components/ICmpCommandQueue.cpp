#include "simulation2/components/ICmpCommandQueue.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(CommandQueue)
END_INTERFACE_WRAPPER(CommandQueue)
