#ifndef INCLUDED_SIMFUZZSUPPORT
#define INCLUDED_SIMFUZZSUPPORT

// Shared by the simulation's state fuzzers: the pieces their seed writers
// build worlds from, and the bytes of components as a saved game holds them.

#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>

#include "simulation2/serialization/StdSerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"

// The settings of the component name from its XML text (the XML reader must
// have started); a text the parser refuses is a fault of the seed writer.
inline CParamNode fuzz_Param(const std::string& xml, const char* name)
{
	CParamNode node;
	if (CParamNode::LoadXMLString(node, xml.c_str()) != KTRETURN_OK)
		abort();
	return node.GetChild(name);
}

inline CParamNode fuzz_PositionParam()
{
	return fuzz_Param("<Position><Anchor>upright</Anchor><Altitude>0</Altitude><Floating>false</Floating>"
		"<TurnRate>6.0</TurnRate></Position>", "Position");
}

// The components' states one after another, as one serializer writes them.
inline std::string fuzz_SerializedState(CComponentManager& man, std::initializer_list<IComponent*> components)
{
	std::ostringstream stream;
	CStdSerializer serializer(man.GetScriptInterface(), stream);
	for (IComponent* component : components)
		component->Serialize(serializer);
	return stream.str();
}

#endif
