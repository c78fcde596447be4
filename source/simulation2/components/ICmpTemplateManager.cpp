/*
 * Gives scripts template lookup by name and by entity. LoadTemplate, LoadLatestTemplate,
 * GetTemplateWithoutValidation and DisableValidation have no entry, so this table does not offer
 * them.
 */
#include "simulation2/components/ICmpTemplateManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(TemplateManager)
DEFINE_INTERFACE_METHOD("GetTemplate", ICmpTemplateManager, GetTemplate, 1)
DEFINE_INTERFACE_METHOD("GetCurrentTemplateName", ICmpTemplateManager, GetCurrentTemplateName, 1)
DEFINE_INTERFACE_METHOD("FindAllTemplates", ICmpTemplateManager, FindAllTemplates, 1)
DEFINE_INTERFACE_METHOD("GetEntitiesUsingTemplate", ICmpTemplateManager, GetEntitiesUsingTemplate, 1)
END_INTERFACE_WRAPPER(TemplateManager)
