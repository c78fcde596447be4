/*
 * Exposes footprints to scripts, turning GetShape's four output parameters into one script object.
 */
#include "simulation2/components/ICmpFootprint.h"

#include "simulation2/system/InterfaceScripted.h"
#include "simulation2/system/SimContext.h"

BEGIN_INTERFACE_WRAPPER(Footprint)
DEFINE_INTERFACE_METHOD("PickSpawnPoint", ICmpFootprint, PickSpawnPoint, 1)
DEFINE_INTERFACE_METHOD("GetShape", ICmpFootprint, GetShape_wrapper, 0)
END_INTERFACE_WRAPPER(Footprint)

CScriptVal ICmpFootprint::GetShape_wrapper()
{
	// Output parameters have no direct script counterpart, hence this wrapper under the script
	// name GetShape.
	EShape shape;
	CFixed size0, size1, height;
	GetShape(shape, size0, size1, height);

	ScriptInterface& scriptInterface = GetSimContext().GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	JS::RootedValue obj(rq.cx);
	if (!scriptInterface.Eval("({})", &obj))
		return CScriptVal();

	if (shape == CIRCLE)
	{
		// size1 is ignored for a circle: size0 = 3, size1 = 0, height = 2 gives type "circle",
		// radius 3, height 2.
		scriptInterface.SetProperty(obj, "type", std::string("circle"));
		scriptInterface.SetProperty(obj, "radius", size0);
	}
	else
	{
		scriptInterface.SetProperty(obj, "type", std::string("square"));
		scriptInterface.SetProperty(obj, "width", size0);
		scriptInterface.SetProperty(obj, "depth", size1);
	}
	scriptInterface.SetProperty(obj, "height", height);
	return CScriptVal(obj);
}
