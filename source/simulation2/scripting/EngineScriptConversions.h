#ifndef INCLUDED_ENGINESCRIPTCONVERSIONS
#define INCLUDED_ENGINESCRIPTCONVERSIONS

// The simulation's own script conversions (specialisations of
// ScriptInterface::ToJSVal / FromJSVal); include this before converting any of
// these types.
//
// - CFixed: the number raw / 65536 and back. Script numbers are taken by the
//   language's ToNumber (strings parsed, booleans 0 or 1); NaN and infinities
//   become 0; other values round half away from zero, saturating outside the
//   16.16 range.
// - CFixedVector2D / CFixedVector3D: objects {x, y(, z)} of such numbers; a
//   value that is not an object fails without a report.
// - CColor: {r, g, b, a} as floats; failures are script errors ("jsval not
//   an object", "Failed to get property CColor.r" ...).
// - CParamNode (and const CParamNode*, null giving undefined): the template
//   node's cached script object, deep-frozen, so every script shares one
//   immutable object per node.
// - IComponent*: null for null; a script component's own object; for a
//   native component a new object of its interface's script class on every
//   conversion. Such objects stop working (script error) once the component
//   is destroyed.
// - SFoundComponent: as IComponent*, wrapping a native component of a known
//   class without reading the component.
// - Grid<u16>: {width, height, data} with data a Uint16Array copy of the
//   cells, row by row.

#include <vector>

#include "lib/types.h"
#include "maths/Fixed.h"
#include "scriptinterface/ScriptInterface.h"

class CComponentManager;
class CFixedVector2D;
class CFixedVector3D;
class CParamNode;
class IComponent;
struct CColor;
template<typename T>
class Grid;

// A component found for a script (Engine.QueryInterface), with the script
// class of its wrapper when its type tells it (a native type whose
// components all have that class), else null: then the component itself is
// asked, as for any IComponent*. The component's memory is often far away,
// and the script's method call on the wrapper reads it soon enough.
struct SFoundComponent
{
	IComponent* component;
	const JSClass* wrapperClass;
	CComponentManager* componentManager;
};

template<> void ScriptInterface::ToJSVal<CFixed>(JSContext* cx, JS::MutableHandleValue ret, const CFixed& val);
template<> bool ScriptInterface::FromJSVal<CFixed>(JSContext* cx, JS::HandleValue val, CFixed& ret);
template<> void ScriptInterface::ToJSVal<CFixedVector2D>(JSContext* cx, JS::MutableHandleValue ret, const CFixedVector2D& val);
template<> bool ScriptInterface::FromJSVal<CFixedVector2D>(JSContext* cx, JS::HandleValue val, CFixedVector2D& ret);
template<> void ScriptInterface::ToJSVal<CFixedVector3D>(JSContext* cx, JS::MutableHandleValue ret, const CFixedVector3D& val);
template<> bool ScriptInterface::FromJSVal<CFixedVector3D>(JSContext* cx, JS::HandleValue val, CFixedVector3D& ret);
template<> void ScriptInterface::ToJSVal<CColor>(JSContext* cx, JS::MutableHandleValue ret, const CColor& val);
template<> bool ScriptInterface::FromJSVal<CColor>(JSContext* cx, JS::HandleValue val, CColor& ret);
template<> void ScriptInterface::ToJSVal<CParamNode>(JSContext* cx, JS::MutableHandleValue ret, const CParamNode& val);
template<> void ScriptInterface::ToJSVal<const CParamNode*>(JSContext* cx, JS::MutableHandleValue ret, const CParamNode* const& val);
template<> void ScriptInterface::ToJSVal<IComponent*>(JSContext* cx, JS::MutableHandleValue ret, IComponent* const& val);
template<> void ScriptInterface::ToJSVal<SFoundComponent>(JSContext* cx, JS::MutableHandleValue ret, const SFoundComponent& val);
template<> void ScriptInterface::ToJSVal<std::vector<IComponent*>>(JSContext* cx, JS::MutableHandleValue ret, const std::vector<IComponent*>& val);
template<> void ScriptInterface::ToJSVal<Grid<u16>>(JSContext* cx, JS::MutableHandleValue ret, const Grid<u16>& val);

#endif
