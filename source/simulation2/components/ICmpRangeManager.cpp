#include "simulation2/components/ICmpRangeManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(RangeManager)
END_INTERFACE_WRAPPER(RangeManager)
