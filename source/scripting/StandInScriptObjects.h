/*
 * Stand-ins for the two bound objects of the older script layer whose
 * native classes belong to layers not built yet: the game view ("GameView")
 * and the renderer ("Renderer"). The sound object ("Sound") is the real
 * JSI_Sound of the sound layer, registered by whoever builds the GUI's
 * script context above it.
 *
 * Each binds exactly the script face those classes give (names, types,
 * conversions, what a setter does after a successful conversion), so that GUI
 * scripts can run against them now. The real CGameViewImpl and CRenderer
 * derive from CJSObject themselves and replace these classes; the effects a
 * real class has (reloading shaders, selecting a render path) are the virtual
 * functions below.
 *
 * Register a class once per scripting host with its ScriptingInit(); install
 * a renderer or game view with EngineHooks so that the host's "renderer" and
 * "gameView" properties find them. Main thread only.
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

// The renderer's water settings, shown as per-instance accessors.
struct SWaterSettingsStandIn
{
	bool m_RenderWater = true;
	float m_HorizonHeight = -150.0f;
	float m_Murkiness = 0.45f;
	float m_ReflectionTintStrength = 0.0f;
	float m_RepeatPeriod = 16.0f;
	float m_Shininess = 150.0f;
	float m_SpecularStrength = 0.4f;
	float m_Waviness = 8.0f;
};

// "Renderer": the renderer's script options.
class CRendererStandIn : public CJSObject<CRendererStandIn, false>
{
public:
	// Adds the instance accessors "fancyWater" and "horizonHeight",
	// "waterMurkiness", "waterReflTintStrength", "waterRepeatPeriod",
	// "waterShininess", "waterSpecularStrength", "waterWaviness" over m_Water.
	CRendererStandIn();
	~CRendererStandIn() override;

	// The class-wide accessors "fastPlayerColor", "renderpath",
	// "sortAllTransparent", "displayFrustum", "shadowZBias", "shadowMapSize",
	// "disableCopyShadow", "shadows", "depthTextureBits", "shadowAlphaFix",
	// "shadowPCF", "skipSubmit", "skySet" (in this order, all writable) and the
	// class, without a constructor.
	static void ScriptingInit();

	// Options read every frame.
	bool m_SortAllTransparent = false;
	bool m_DisplayFrustum = false;
	bool m_DisableCopyShadow = false;
	bool m_SkipSubmit = false;
	float m_ShadowZBias = 0.02f;
	int m_ShadowMapSize = 0;
	SWaterSettingsStandIn m_Water;

	// Options behind the function accessors.
	bool m_FastPlayerColor = true;
	CStr8 m_RenderPathName = "fixed";
	bool m_Shadows = false;
	bool m_ShadowPCF = false;
	bool m_ShadowAlphaFix = true;
	int m_DepthTextureBits = 0;
	CStrW m_SkySet = L"default";

	// What the renderer does when an option changes (nothing here).
	virtual void ReloadShaders() {}
	virtual void RecreateShadowMapTexture() {}
	// Selects the render path of that name; the stand-in takes any name.
	virtual void SelectRenderPath(const CStr8& name) { m_RenderPathName = name; }
	virtual void SelectSkySet(const CStrW& name) { m_SkySet = name; }

	JS::Value JSI_GetFastPlayerColor(JSContext* cx);
	void JSI_SetFastPlayerColor(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetRenderPath(JSContext* cx);
	void JSI_SetRenderPath(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetShadows(JSContext* cx);
	void JSI_SetShadows(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetShadowPCF(JSContext* cx);
	void JSI_SetShadowPCF(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetShadowAlphaFix(JSContext* cx);
	void JSI_SetShadowAlphaFix(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetDepthTextureBits(JSContext* cx);
	void JSI_SetDepthTextureBits(JSContext* cx, JS::HandleValue value);
	JS::Value JSI_GetSky(JSContext* cx);
	void JSI_SetSky(JSContext* cx, JS::HandleValue value);
};

#endif // INCLUDED_STANDINSCRIPTOBJECTS
