#ifndef INCLUDED_JSI_SOUND
#define INCLUDED_JSI_SOUND

// The GUI scripts' "Sound": one voice of the sound manager, made by
// new Sound(path) and owned by the collector, which frees the voice the
// object still holds when it collects the object.
//
// Each method returns true when it acted and false when the object holds no
// voice (it could not be opened, was played or freed) or an argument did not
// convert. "play" hands the voice to the sound manager, which frees it when
// it has played out; "fade" to gain 0 does the same once the fade ends (a
// fade the manager refuses leaves the voice with the object).
// Script sounds play with priority 0, below every sound-group voice within
// hearing when sources are scarce.

#include "lib/res/h_mgr.h"
#include "scripting/ScriptableObject.h"

class JSI_Sound : public CJSObject<JSI_Sound>
{
public:
	// Opens a voice for the file through g_VFS and puts it on the listener.
	explicit JSI_Sound(const Path& pathname);
	~JSI_Sound() override;

	// Registers the class "Sound" with the scripting host.
	static void ScriptingInit();

	// new Sound(path); without an argument the parameter error (null).
	static bool Construct(JSContext* cx, unsigned argc, JS::Value* vp);

	bool Play(JSContext* cx, uintN argc, JS::Value* argv);
	bool Loop(JSContext* cx, uintN argc, JS::Value* argv);
	bool Free(JSContext* cx, uintN argc, JS::Value* argv);
	bool SetGain(JSContext* cx, uintN argc, JS::Value* argv);
	bool SetPitch(JSContext* cx, uintN argc, JS::Value* argv);
	// A "Vector3D" places the voice there in world coordinates; any other
	// value puts it back on the listener.
	bool SetPosition(JSContext* cx, uintN argc, JS::Value* argv);
	// (initial gain, final gain, seconds) along an S-curve.
	bool Fade(JSContext* cx, uintN argc, JS::Value* argv);
	// "[object Sound: <file>]", "(null)" without a voice.
	CStr8 ToString(JSContext* cx, uintN argc, JS::Value* argv);

private:
	bool SetNumber(JSContext* cx, uintN argc, JS::Value* argv, Status (*setter)(Handle, float));

	Handle m_Handle;
};

#endif
