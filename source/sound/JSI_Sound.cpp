/*
 * Binds sound-manager voices to script objects: Construct builds an object around a path, and its
 * methods forward script calls to the snd_ functions. All of them share m_Handle, where 0 means
 * the object holds no voice, so each method tests it before touching the sound manager. Play, Free
 * and a completed request to fade to silence set it back to 0, after which the object remains
 * usable but its actions return false. ScriptingInit has to run before scripts can create these
 * objects.
 */
#include "sound/JSI_Sound.h"

#include "kt/Filesystem.h"
#include "lib/res/sound/snd_mgr.h"
#include "lib/utf8.h"
#include "maths/Vector3D.h"
#include "scriptinterface/ScriptEngine.h"

namespace {

// Reading argv past argc would touch slots that are not this call's arguments, so a missing one
// reads as undefined. fromMarkedLocation is valid here because the engine already keeps the
// argument slots rooted.
JS::HandleValue Arg(uintN argc, JS::Value* argv, uintN i)
{
	if(i < argc)
		return JS::HandleValue::fromMarkedLocation(&argv[i]);
	return JS::UndefinedHandleValue;
}

// The value in out counts only when this returns true; callers leave their floats uninitialised
// and return at once on false.
bool NumberArg(JSContext* cx, uintN argc, JS::Value* argv, uintN i, float& out)
{
	return ToPrimitive<float>(cx, Arg(argc, argv, i), out);
}

// A call without its arguments is the script's fault: shown as a failed
// check, and the call does nothing.
bool EnoughArgs(uintN argc, uintN needed, const wchar_t* check)
{
	if(argc >= needed)
		return true;
	debug_warn(check);
	return false;
}

}	// namespace

JSI_Sound::JSI_Sound(const Path& pathname)
	: m_Handle(snd_open(g_VFS, pathname))
{
	// snd_open reports failure as a negative value, which would pass the !m_Handle tests as if it
	// were a voice. Storing 0 leaves one test for every later method.
	if(m_Handle < 0)
	{
		// Without a voice every method says so.
		m_Handle = 0;
		return;
	}
	(void)snd_set_pos(m_Handle, 0.0f, 0.0f, 0.0f, true);
}

JSI_Sound::~JSI_Sound()
{
	// A voice handed over by Play or a fade to silence has already left m_Handle at 0, so it is
	// not freed a second time here. A looping voice is still held and ends with the object.
	if(m_Handle > 0)
		(void)snd_free(m_Handle);
}

void JSI_Sound::ScriptingInit()
{
	// The list is emptied first so that a repeated call does not enter each method twice, and
	// filled before the base class registers it.
	m_Methods.clear();
	m_Methods.push_back({ "toString", CNativeFunction<JSI_Sound, false, CStr8, &JSI_Sound::ToString>::JSFunction, 0, 0 });
	m_Methods.push_back({ "play", CNativeFunction<JSI_Sound, false, bool, &JSI_Sound::Play>::JSFunction, 0, 0 });
	m_Methods.push_back({ "loop", CNativeFunction<JSI_Sound, false, bool, &JSI_Sound::Loop>::JSFunction, 0, 0 });
	m_Methods.push_back({ "free", CNativeFunction<JSI_Sound, false, bool, &JSI_Sound::Free>::JSFunction, 0, 0 });
	m_Methods.push_back({ "setGain", CNativeFunction<JSI_Sound, false, bool, &JSI_Sound::SetGain>::JSFunction, 0, 0 });
	m_Methods.push_back({ "setPitch", CNativeFunction<JSI_Sound, false, bool, &JSI_Sound::SetPitch>::JSFunction, 0, 0 });
	m_Methods.push_back({ "setPosition", CNativeFunction<JSI_Sound, false, bool, &JSI_Sound::SetPosition>::JSFunction, 0, 0 });
	m_Methods.push_back({ "fade", CNativeFunction<JSI_Sound, false, bool, &JSI_Sound::Fade>::JSFunction, 0, 0 });
	CJSObject<JSI_Sound>::ScriptingInit("Sound", Construct, 1);
}

bool JSI_Sound::Construct(JSContext* cx, unsigned argc, JS::Value* vp)
{
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	// C++ exceptions must not unwind through the script engine's frames, so whatever is thrown
	// below becomes a script error.
	try
	{
		if(argc < 1)
			return jsu_report_param_error(cx, args.rval().address());
		CStrW pathname;
		if(!ToPrimitive<CStrW>(cx, args[0], pathname))
			return false;
		// A file that cannot be opened does not fail the construction: the script gets an object
		// whose play() returns false.
		JSI_Sound* sound = new JSI_Sound(Path(std::wstring(pathname)));
		// The script object owns the sound from here on.
		sound->SetEngineOwned(false);
		JSObject* obj = sound->GetScript();
		if(!obj)
		{
			// Without a script object nothing else refers to the sound, so it is deleted here,
			// which also frees its voice.
			delete sound;
			return false;
		}
		args.rval().setObject(*obj);
		return true;
	}
	catch(...)
	{
		return ScriptingReportNativeException(cx);
	}
}

bool JSI_Sound::Play(JSContext*, uintN, JS::Value*)
{
	if(!m_Handle)
		return false;
	(void)snd_play(m_Handle, 0.0f);
	// The voice now frees itself when it has played out.
	m_Handle = 0;
	return true;
}

// Unlike Play this keeps the handle, since a looping voice does not play out by itself; the script
// can still adjust, fade or free it.
bool JSI_Sound::Loop(JSContext*, uintN, JS::Value*)
{
	if(!m_Handle)
		return false;
	(void)snd_set_loop(m_Handle, true);
	(void)snd_play(m_Handle, 0.0f);
	return true;
}

bool JSI_Sound::Free(JSContext*, uintN, JS::Value*)
{
	if(!m_Handle)
		return false;
	(void)snd_free(m_Handle);
	m_Handle = 0;
	return true;
}

bool JSI_Sound::SetGain(JSContext* cx, uintN argc, JS::Value* argv)
{
	return SetNumber(cx, argc, argv, snd_set_gain);
}

bool JSI_Sound::SetPitch(JSContext* cx, uintN argc, JS::Value* argv)
{
	return SetNumber(cx, argc, argv, snd_set_pitch);
}

// Shared by SetGain and SetPitch, which differ only in the function passed. The setter's status is
// dropped, so true means the number was passed on, not that the manager accepted it.
bool JSI_Sound::SetNumber(JSContext* cx, uintN argc, JS::Value* argv, Status (*setter)(Handle, float))
{
	// The voice is tested first, so an object without one returns false without the argument
	// warning.
	if(!m_Handle || !EnoughArgs(argc, 1, L"argc >= 1"))
		return false;
	float value;
	if(!NumberArg(cx, argc, argv, 0, value))
		return false;
	(void)setter(m_Handle, value);
	return true;
}

bool JSI_Sound::SetPosition(JSContext* cx, uintN argc, JS::Value* argv)
{
	if(!m_Handle || !EnoughArgs(argc, 1, L"argc >= 1"))
		return false;
	JS::HandleValue arg = Arg(argc, argv, 0);
	// toObject may only be called on an object, hence the isObject test first. Null, numbers and
	// objects that are not a CVector3D all take the else branch.
	if(CVector3D* position = arg.isObject() ? ToNative<CVector3D>(cx, &arg.toObject()) : nullptr)
		(void)snd_set_pos(m_Handle, position->X, position->Y, position->Z, false);
	else
		(void)snd_set_pos(m_Handle, 0.0f, 0.0f, 0.0f, true);
	return true;
}

bool JSI_Sound::Fade(JSContext* cx, uintN argc, JS::Value* argv)
{
	if(!m_Handle || !EnoughArgs(argc, 3, L"argc >= 3"))
		return false;
	// All three numbers are converted before the voice is touched, so a bad third argument leaves
	// no half-applied fade. For example, fade(1, 0, 2) gives up the handle, while fade(1, 0.5, 2)
	// keeps it for later calls.
	float initialGain, finalGain, length;
	if(!NumberArg(cx, argc, argv, 0, initialGain) || !NumberArg(cx, argc, argv, 1, finalGain) || !NumberArg(cx, argc, argv, 2, length))
		return false;
	// A voice faded to silence frees itself when the fade ends; one whose
	// fade was refused does not, so the object keeps it.
	if(snd_fade(m_Handle, initialGain, finalGain, length, FT_S_CURVE) == INFO::OK && finalGain == 0.0f)
		m_Handle = 0;
	return true;
}

CStr8 JSI_Sound::ToString(JSContext*, uintN, JS::Value*)
{
	const std::string name = m_Handle ? utf8_from_wstring(h_filename(m_Handle).string()) : std::string("(null)");
	return CStr8("[object Sound: ") + CStr8(name) + CStr8("]");
}
