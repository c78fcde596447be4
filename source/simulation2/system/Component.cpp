/*
 * Supplies the fallback behaviour of components that leave the optional hooks alone.
 */
#include "simulation2/system/Component.h"

#include "scriptinterface/ScriptEngine.h"

IComponent::~IComponent()
{
}

void IComponent::HandleMessage(const CMessage&, bool)
{
}

const JSClass* IComponent::GetJSClass() const
{
	return nullptr;
}

JS::HandleValue IComponent::GetJSInstance() const
{
	return JS::NullHandleValue;
}

// Static, so a component type's own version hides this one, not overrides it.
std::string IComponent::GetSchema()
{
	return "<empty/>";
}
