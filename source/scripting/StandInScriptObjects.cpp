/*
 * Binds three C++ members to script property names first, then passes on the class name under
 * which scripts see them.
 */
#include "scripting/StandInScriptObjects.h"

//------------------------------------------------------------------------
// GameView

void CGameViewStandIn::ScriptingInit()
{
	AddProperty(L"culling", &CGameViewStandIn::Culling);
	AddProperty(L"lockCullCamera", &CGameViewStandIn::LockCullCamera);
	AddProperty(L"constrainCamera", &CGameViewStandIn::ConstrainCamera);
	CJSObject<CGameViewStandIn, false>::ScriptingInit("GameView");
}
