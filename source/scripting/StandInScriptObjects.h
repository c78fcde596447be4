/*
 * A stand-in for the bound object of the older script layer whose native
 * class belongs to a layer not built yet: the game view ("GameView"). The
 * renderer ("Renderer") is the real CRenderer of the renderer layer and the
 * sound object ("Sound") the real JSI_Sound of the sound layer, registered by
 * whoever builds the GUI's script context above them.
 *
 * It binds exactly the script face that class gives (names, types,
 * conversions), so that GUI scripts can run against it now; the real
 * CGameViewImpl derives from CJSObject itself and replaces it.
 *
 * Register the class once per scripting host with its ScriptingInit();
 * install a game view with EngineHooks so that the host's "gameView" property
 * finds it. Main thread only.
 */

#ifndef INCLUDED_STANDINSCRIPTOBJECTS
#define INCLUDED_STANDINSCRIPTOBJECTS

#include "lib/types.h"
#include "scripting/ScriptableObject.h"

// "GameView": the view's culling and camera flags.
class CGameViewStandIn : public CJSObject<CGameViewStandIn, false>
{
public:
	// The class-wide bool accessors "culling", "lockCullCamera" and
	// "constrainCamera" (writable) and the class, without a constructor.
	static void ScriptingInit();

	bool Culling = true;
	bool LockCullCamera = false;
	bool ConstrainCamera = true;
};

#endif // INCLUDED_STANDINSCRIPTOBJECTS
