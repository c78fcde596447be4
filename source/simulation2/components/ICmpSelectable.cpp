/*
 * Lets scripts set an entity's selection highlight, passing the colour as one argument.
 */
#include "simulation2/components/ICmpSelectable.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(Selectable)
DEFINE_INTERFACE_METHOD("SetSelectionHighlight", ICmpSelectable, SetSelectionHighlight, 1)
END_INTERFACE_WRAPPER(Selectable)
