#include "simulation2/components/ICmpTemplateManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(TemplateManager)
END_INTERFACE_WRAPPER(TemplateManager)
