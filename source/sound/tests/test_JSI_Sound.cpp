// The GUI scripts' Sound objects over the real sound manager (OpenAL's null
// output).

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/res/h_mgr.h"
#include "lib/res/sound/snd_mgr.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/scripting/JSInterface_Vector3D.h"
#include "scripting/tests/ScriptingTestSetup.h"
#include "sound/JSI_Sound.h"
#include "sound/tests/TestSounds.h"

namespace {

class SoundScriptTest : public ScriptingTest
{
protected:
	void SetUp() override
	{
		ASSERT_GE(h_mgr_init(), 0);
		JSI_Vector3D::init();
		JSI_Sound::ScriptingInit();
		mkdir(RealPath("audio").c_str(), 0700);
		WriteRealFile(RealPath("audio/x.ogg"), test_EncodeOgg(1, 22050, 0.5, 440.0));
	}

	static int PlayingSources()
	{
		int playing = 0;
		for(ALuint id = 1; id < 1024; id++)
		{
			ALint state = 0;
			if(alIsSource(id))
			{
				alGetSourcei(id, AL_SOURCE_STATE, &state);
				playing += state == AL_PLAYING;
			}
		}
		return playing;
	}

	void TearDown() override
	{
		// Collected sounds free their voices before the manager goes.
		m_Host.reset();
		EXPECT_EQ(INFO::OK, snd_shutdown());
	}
};

TEST_F(SoundScriptTest, PlayOnceHandsTheVoiceOver)
{
	EXPECT_EQ("true,false", RunString("var s = new Sound('audio/x.ogg'); [s.play(), s.play()].join()"));
	EXPECT_EQ("true", RunString("new Sound('audio/x.ogg').play()"));
}

TEST_F(SoundScriptTest, MethodsActOnTheVoice)
{
	EXPECT_EQ("[object Sound: audio/x.ogg],true,true,true,true,true,true,true,false",
		RunString("var s = new Sound('audio/x.ogg');"
			"[String(s), s.setGain(0.5), s.setPitch(1.5), s.setPosition(new Vector3D(1, 2, 3)), s.setPosition(7),"
			" s.loop(), s.fade(1, 0.5, 3), s.free(), s.free()].join()"));

	// A fade to silence lets go of the voice; one to 0.5 keeps it.
	EXPECT_EQ("true,false", RunString("var f = new Sound('audio/x.ogg'); [f.fade(1, 0, 3), f.play()].join()"));
	EXPECT_EQ("true,true", RunString("var g = new Sound('audio/x.ogg'); [g.fade(1, 0.5, 3), g.play()].join()"));
	// A fade the manager refuses never ends the voice, so the object keeps
	// it: a looping sound let go of here could never be stopped.
	test_ClearDisplayedErrors();
	EXPECT_EQ("true,true,true", RunString("var l = new Sound('audio/x.ogg'); [l.loop(), l.fade(2, 0, 3), l.free()].join()"));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Invalid parameter"));

	// Numbers that do not convert, and missing arguments.
	test_ClearDisplayedErrors();
	EXPECT_EQ("false,false,false", RunString("var h = new Sound('audio/x.ogg'); [h.setGain(), h.fade(1, 0), h.setGain({ valueOf() { return 'x'; } })].join()"));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"argc >= 1"));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"argc >= 3"));
}

TEST_F(SoundScriptTest, CollectedSoundFreesTheVoiceItHolds)
{
	// A looping sound keeps its voice, so only the collector can end it.
	ASSERT_EQ("true", RunString("var s = new Sound('audio/x.ogg'); s.loop()"));
	ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
	EXPECT_EQ(1, PlayingSources());

	ASSERT_TRUE(Run("s = null"));
	JS::PrepareForFullGC(Cx());
	JS::NonIncrementalGC(Cx(), JS::GCOptions::Shrink, JS::GCReason::API);
	ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
	EXPECT_EQ(0, PlayingSources());
}

TEST_F(SoundScriptTest, WithoutAVoiceEverythingIsFalse)
{
	EXPECT_EQ("[object Sound: (null)],false,false,false,false,false,false,false",
		RunString("var m = new Sound('audio/missing.ogg');"
			"[String(m), m.play(), m.loop(), m.free(), m.setGain(1), m.setPitch(1), m.setPosition(1), m.fade(1, 0, 1)].join()"));

	EXPECT_EQ("null", RunString("String(new Sound())"));
	EXPECT_EQ(1u, LogCount(L"Invalid parameter(s) or count"));
}

}	// namespace
