#include "scripting/StandInScriptObjects.h"

#include "scripting/EngineHooks.h"
#include "scriptinterface/ScriptEngine.h"

//------------------------------------------------------------------------
// GameView

void CGameViewStandIn::ScriptingInit()
{
	AddProperty(L"culling", &CGameViewStandIn::Culling);
	AddProperty(L"lockCullCamera", &CGameViewStandIn::LockCullCamera);
	AddProperty(L"constrainCamera", &CGameViewStandIn::ConstrainCamera);
	CJSObject<CGameViewStandIn, false>::ScriptingInit("GameView");
}

//------------------------------------------------------------------------
// Renderer

namespace
{
	// Setters act only on a value that converts; whatever the conversion
	// raised is dropped, as accessor conversions are silent.
	template<typename T>
	bool Converted(JSContext* cx, JS::HandleValue value, T& out)
	{
		if (ToPrimitive<T>(cx, value, out))
			return true;
		ClearPendingConversionError(cx);
		return false;
	}
}

CRendererStandIn::CRendererStandIn()
{
	AddLocalProperty(L"fancyWater", &m_Water.m_RenderWater);
	AddLocalProperty(L"horizonHeight", &m_Water.m_HorizonHeight);
	AddLocalProperty(L"waterMurkiness", &m_Water.m_Murkiness);
	AddLocalProperty(L"waterReflTintStrength", &m_Water.m_ReflectionTintStrength);
	AddLocalProperty(L"waterRepeatPeriod", &m_Water.m_RepeatPeriod);
	AddLocalProperty(L"waterShininess", &m_Water.m_Shininess);
	AddLocalProperty(L"waterSpecularStrength", &m_Water.m_SpecularStrength);
	AddLocalProperty(L"waterWaviness", &m_Water.m_Waviness);
}

CRendererStandIn::~CRendererStandIn()
{
	if (EngineHooks::GetRenderer() == this)
		EngineHooks::SetRenderer(nullptr);
}

void CRendererStandIn::ScriptingInit()
{
	AddProperty(L"fastPlayerColor", &CRendererStandIn::JSI_GetFastPlayerColor, &CRendererStandIn::JSI_SetFastPlayerColor);
	AddProperty(L"renderpath", &CRendererStandIn::JSI_GetRenderPath, &CRendererStandIn::JSI_SetRenderPath);
	AddProperty(L"sortAllTransparent", &CRendererStandIn::m_SortAllTransparent);
	AddProperty(L"displayFrustum", &CRendererStandIn::m_DisplayFrustum);
	AddProperty(L"shadowZBias", &CRendererStandIn::m_ShadowZBias);
	AddProperty(L"shadowMapSize", &CRendererStandIn::m_ShadowMapSize);
	AddProperty(L"disableCopyShadow", &CRendererStandIn::m_DisableCopyShadow);
	AddProperty(L"shadows", &CRendererStandIn::JSI_GetShadows, &CRendererStandIn::JSI_SetShadows);
	AddProperty(L"depthTextureBits", &CRendererStandIn::JSI_GetDepthTextureBits, &CRendererStandIn::JSI_SetDepthTextureBits);
	AddProperty(L"shadowAlphaFix", &CRendererStandIn::JSI_GetShadowAlphaFix, &CRendererStandIn::JSI_SetShadowAlphaFix);
	AddProperty(L"shadowPCF", &CRendererStandIn::JSI_GetShadowPCF, &CRendererStandIn::JSI_SetShadowPCF);
	AddProperty(L"skipSubmit", &CRendererStandIn::m_SkipSubmit);
	AddProperty(L"skySet", &CRendererStandIn::JSI_GetSky, &CRendererStandIn::JSI_SetSky);
	CJSObject<CRendererStandIn, false>::ScriptingInit("Renderer");
}

JS::Value CRendererStandIn::JSI_GetFastPlayerColor(JSContext*)
{
	return ToJSVal(m_FastPlayerColor);
}

void CRendererStandIn::JSI_SetFastPlayerColor(JSContext* cx, JS::HandleValue value)
{
	bool fast;
	if (Converted(cx, value, fast))
		m_FastPlayerColor = fast;
}

JS::Value CRendererStandIn::JSI_GetRenderPath(JSContext*)
{
	return ToJSVal(m_RenderPathName);
}

void CRendererStandIn::JSI_SetRenderPath(JSContext* cx, JS::HandleValue value)
{
	CStr8 name;
	if (Converted(cx, value, name))
		SelectRenderPath(name);
}

JS::Value CRendererStandIn::JSI_GetShadows(JSContext*)
{
	return ToJSVal(m_Shadows);
}

void CRendererStandIn::JSI_SetShadows(JSContext* cx, JS::HandleValue value)
{
	if (Converted(cx, value, m_Shadows))
		ReloadShaders();
}

JS::Value CRendererStandIn::JSI_GetShadowPCF(JSContext*)
{
	return ToJSVal(m_ShadowPCF);
}

void CRendererStandIn::JSI_SetShadowPCF(JSContext* cx, JS::HandleValue value)
{
	if (Converted(cx, value, m_ShadowPCF))
		ReloadShaders();
}

JS::Value CRendererStandIn::JSI_GetShadowAlphaFix(JSContext*)
{
	return ToJSVal(m_ShadowAlphaFix);
}

void CRendererStandIn::JSI_SetShadowAlphaFix(JSContext* cx, JS::HandleValue value)
{
	if (Converted(cx, value, m_ShadowAlphaFix))
		RecreateShadowMapTexture();
}

JS::Value CRendererStandIn::JSI_GetDepthTextureBits(JSContext*)
{
	return ToJSVal(m_DepthTextureBits);
}

void CRendererStandIn::JSI_SetDepthTextureBits(JSContext* cx, JS::HandleValue value)
{
	int bits;
	if (Converted(cx, value, bits))
		m_DepthTextureBits = bits;
}

JS::Value CRendererStandIn::JSI_GetSky(JSContext*)
{
	return ToJSVal(m_SkySet);
}

void CRendererStandIn::JSI_SetSky(JSContext* cx, JS::HandleValue value)
{
	CStrW name;
	if (Converted(cx, value, name))
		SelectSkySet(name);
}
