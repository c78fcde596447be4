#ifndef INCLUDED_ICMPTEMPLATEMANAGER
#define INCLUDED_ICMPTEMPLATEMANAGER

// The system component that turns entity template names into parameter trees
// and remembers which template each entity was made from.
//
// A template name N is the file "simulation/templates/N.xml"; its root element
// "Entity" may name a parent template (attribute "parent"), which is layered
// first. The trees returned stay valid as long as the template manager.
// Interface id IID_TemplateManager; its script class is "ICmpTemplateManager".

#include <string>

#include "simulation2/system/Interface.h"

class CParamNode;

class ICmpTemplateManager : public IComponent
{
public:
	// Records that ent uses the template and returns the template's "Entity"
	// node, or null (logged) when it cannot be loaded. playerID is -1 for the
	// component manager.
	virtual const CParamNode* LoadTemplate(entity_id_t ent, const std::string& templateName, int playerID) = 0;

	// The template recorded for ent (loaded again by name), or null when none
	// was recorded.
	virtual const CParamNode* LoadLatestTemplate(entity_id_t ent) = 0;

	// The name of the template ent was made from; empty when unknown.
	virtual std::string GetCurrentTemplateName(entity_id_t ent) = 0;

	DECLARE_INTERFACE_TYPE(TemplateManager)
};

#endif
