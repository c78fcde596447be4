#include "simulation2/components/ICmpVision.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Vision)
END_INTERFACE_WRAPPER(Vision)
