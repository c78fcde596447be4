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
#include <vector>

#include "simulation2/system/Interface.h"

class CParamNode;

class ICmpTemplateManager : public IComponent
{
public:
	// Records that ent uses the template and returns the template's "Entity"
	// node, or null (logged) when it cannot be loaded. playerID is -1 for the
	// component manager.
	virtual const CParamNode* LoadTemplate(entity_id_t ent, const std::string& templateName, int playerID) = 0;

	// The template's "Entity" node, validated against the entity schema (once
	// per name), or null (logged) when it cannot be loaded or is invalid.
	virtual const CParamNode* GetTemplate(const std::string& templateName) = 0;

	// As GetTemplate without the validation.
	virtual const CParamNode* GetTemplateWithoutValidation(const std::string& templateName) = 0;

	// The template recorded for ent (loaded again by name), or null when none
	// was recorded.
	virtual const CParamNode* LoadLatestTemplate(entity_id_t ent) = 0;

	// The name of the template ent was made from; empty when unknown.
	virtual std::string GetCurrentTemplateName(entity_id_t ent) = 0;

	// The ids of every entity whose recorded template is templateName, in
	// ascending order.
	virtual std::vector<entity_id_t> GetEntitiesUsingTemplate(const std::string& templateName) = 0;

	// The names of every template file, in the order of the folder walk
	// ("template_*" files at the top level left out), then, with
	// includeActors, "actor|" + the path of every actor file.
	virtual std::vector<std::string> FindAllTemplates(bool includeActors) = 0;

	// Turns validation off for the rest of the component's life.
	virtual void DisableValidation() = 0;

	DECLARE_INTERFACE_TYPE(TemplateManager)
};

#endif
