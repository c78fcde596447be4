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

//------------------------------------------------------------------------
// Sound

namespace
{
	ISoundVoices* g_Voices = nullptr;

	// Argument i, undefined past the end.
	JS::HandleValue Arg(uintN argc, JS::Value* argv, uintN i)
	{
		if (i < argc)
			return JS::HandleValue::fromMarkedLocation(&argv[i]);
		return JS::UndefinedHandleValue;
	}

	bool NumberArg(JSContext* cx, uintN argc, JS::Value* argv, uintN i, float& out)
	{
		return ToPrimitive<float>(cx, Arg(argc, argv, i), out);
	}
}

CSoundStandIn::CSoundStandIn(const CStrW& path)
	: m_FileName(path), m_Voice(g_Voices ? g_Voices->Open(path) : 0)
{
}

CSoundStandIn::~CSoundStandIn()
{
	if (m_Voice && g_Voices)
		g_Voices->Free(m_Voice);
}

void CSoundStandIn::SetVoices(ISoundVoices* voices)
{
	g_Voices = voices;
}

void CSoundStandIn::ScriptingInit()
{
	m_Methods.clear();
	m_Methods.push_back({ "toString", CNativeFunction<CSoundStandIn, false, CStr8, &CSoundStandIn::ToString>::JSFunction, 0, 0 });
	m_Methods.push_back({ "play", CNativeFunction<CSoundStandIn, false, bool, &CSoundStandIn::Play>::JSFunction, 0, 0 });
	m_Methods.push_back({ "loop", CNativeFunction<CSoundStandIn, false, bool, &CSoundStandIn::Loop>::JSFunction, 0, 0 });
	m_Methods.push_back({ "free", CNativeFunction<CSoundStandIn, false, bool, &CSoundStandIn::Free>::JSFunction, 0, 0 });
	m_Methods.push_back({ "setGain", CNativeFunction<CSoundStandIn, false, bool, &CSoundStandIn::SetGain>::JSFunction, 0, 0 });
	m_Methods.push_back({ "setPitch", CNativeFunction<CSoundStandIn, false, bool, &CSoundStandIn::SetPitch>::JSFunction, 0, 0 });
	m_Methods.push_back({ "setPosition", CNativeFunction<CSoundStandIn, false, bool, &CSoundStandIn::SetPosition>::JSFunction, 0, 0 });
	m_Methods.push_back({ "fade", CNativeFunction<CSoundStandIn, false, bool, &CSoundStandIn::Fade>::JSFunction, 0, 0 });
	CJSObject<CSoundStandIn, false>::ScriptingInit("Sound", Construct, 1);
}

bool CSoundStandIn::Construct(JSContext* cx, unsigned argc, JS::Value* vp)
{
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	try
	{
		if (argc < 1)
			return jsu_report_param_error(cx, args.rval().address());
		CStrW path;
		if (!ToPrimitive<CStrW>(cx, args[0], path))
			return false;
		CSoundStandIn* sound = new CSoundStandIn(path);
		// The script object owns the sound from here on.
		sound->SetEngineOwned(false);
		JSObject* obj = sound->GetScript();
		if (!obj)
		{
			delete sound;
			return false;
		}
		args.rval().setObject(*obj);
		return true;
	}
	catch (...)
	{
		return ScriptingReportNativeException(cx);
	}
}

bool CSoundStandIn::Play(JSContext*, uintN, JS::Value*)
{
	if (!m_Voice)
		return false;
	// Playing hands the voice to the sound system, which frees it when done.
	g_Voices->Play(m_Voice);
	m_Voice = 0;
	return true;
}

bool CSoundStandIn::Loop(JSContext*, uintN, JS::Value*)
{
	if (!m_Voice)
		return false;
	g_Voices->Loop(m_Voice);
	return true;
}

bool CSoundStandIn::Free(JSContext*, uintN, JS::Value*)
{
	if (!m_Voice)
		return false;
	g_Voices->Free(m_Voice);
	m_Voice = 0;
	return true;
}

bool CSoundStandIn::SetGain(JSContext* cx, uintN argc, JS::Value* argv)
{
	if (!m_Voice)
		return false;
	ENSURE(argc >= 1);
	float gain;
	if (!NumberArg(cx, argc, argv, 0, gain))
		return false;
	g_Voices->SetGain(m_Voice, gain);
	return true;
}

bool CSoundStandIn::SetPitch(JSContext* cx, uintN argc, JS::Value* argv)
{
	if (!m_Voice)
		return false;
	ENSURE(argc >= 1);
	float pitch;
	if (!NumberArg(cx, argc, argv, 0, pitch))
		return false;
	g_Voices->SetPitch(m_Voice, pitch);
	return true;
}

bool CSoundStandIn::SetPosition(JSContext* cx, uintN argc, JS::Value* argv)
{
	if (!m_Voice)
		return false;
	ENSURE(argc >= 1);
	JS::HandleValue arg = Arg(argc, argv, 0);
	if (CVector3D* position = arg.isObject() ? ToNative<CVector3D>(cx, &arg.toObject()) : nullptr)
		g_Voices->SetPosition(m_Voice, *position, false);
	else
		g_Voices->SetPosition(m_Voice, CVector3D(0.0f, 0.0f, 0.0f), true);
	return true;
}

bool CSoundStandIn::Fade(JSContext* cx, uintN argc, JS::Value* argv)
{
	if (!m_Voice)
		return false;
	ENSURE(argc >= 3);
	float initialGain, finalGain, length;
	if (!NumberArg(cx, argc, argv, 0, initialGain) || !NumberArg(cx, argc, argv, 1, finalGain) || !NumberArg(cx, argc, argv, 2, length))
		return false;
	g_Voices->Fade(m_Voice, initialGain, finalGain, length);
	return true;
}

CStr8 CSoundStandIn::ToString(JSContext*, uintN, JS::Value*)
{
	return "[object Sound: " + (m_FileName.empty() ? CStr8("(null)") : m_FileName.ToUTF8()) + "]";
}
