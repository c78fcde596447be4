// Sound groups read from XML and played on the loopback device.

#include <AL/al.h>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/res/sound/snd_mgr.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Vector3D.h"
#include "scripting/tests/ScriptingTestSetup.h"
#include "sound/SoundGroup.h"
#include "sound/tests/TestSounds.h"

namespace {

// Adds the XML reader and an audio folder to SoundTest. The reader is started after the base is
// set up and ended before the base is torn down, and neither happens for a skipped test.
class SoundGroupTest : public SoundTest
{
protected:
	void SetUp() override
	{
		SoundTest::SetUp();
		// A skip in the base only returns from the base's SetUp, so this one has to stop by
		// itself.
		if(IsSkipped())
			return;
		CZezodoziz::Startup();
		mkdir((m_Temp / "audio").c_str(), 0700);
	}

	void TearDown() override
	{
		// TearDown runs for skipped tests too, and then the reader was never started.
		if(!IsSkipped())
			CZezodoziz::Terminate();
		SoundTest::TearDown();
	}

	std::wstring Log() { return DecodedLog(m_Logger); }

	// The peak of what the group's next voice renders; it has ended (and
	// been freed) on return.
	int PlayNextPeak(CSoundGroup& group, const CVector3D& position = CVector3D())
	{
		group.PlayNext(position);
		// 2205 frames are 0.05 s at 44100 Hz, half of the 0.1 s tones the tests write, so the peak
		// is taken while the voice still sounds.
		const int peak = LoopbackDevice::Peak(m_Loopback->Render(2205));
		// Another 0.2 s takes the voice past its end. Only short files can be played through here:
		// one longer than about 0.25 s would still be playing at the check below.
		m_Loopback->Render(8820);
		snd_update(nullptr, nullptr, nullptr);
		snd_update(nullptr, nullptr, nullptr);
		EXPECT_TRUE(PlayingGains().empty()) << "the voice has played out";
		// Thrown away, so that nothing the mixer may still give out from this voice can enter the
		// next call's peak.
		m_Loopback->Render(4096);
		return peak;
	}

	TestLogger m_Logger;
};

TEST_F(SoundGroupTest, PlaysItsFilesInOrder)
{
	// Told apart by loudness.
	Write("audio/a.ogg", test_EncodeOgg(1, 44100, 0.1, 440.0, 0.05f));
	Write("audio/b.ogg", test_EncodeOgg(1, 44100, 0.1, 440.0, 0.15f));
	Write("audio/c.ogg", test_EncodeOgg(1, 44100, 0.1, 440.0, 0.3f));
	Write("audio/abc.xml",
		"<soundgroup><gain>1</gain><omnipresent>1</omnipresent><path>audio</path>"
		"<sound>a.ogg</sound><sound>b.ogg</sound><sound>c.ogg</sound></soundgroup>");

	CSoundGroup group(L"audio/abc.xml");
	ASSERT_EQ(3u, group.GetFileNames().size());
	int peaks[4];
	// Four calls for three files, so that the last one shows the return to the first.
	for(int& peak : peaks)
		peak = PlayNextPeak(group);
	EXPECT_LT(LoopbackDevice::SILENCE * 10, peaks[0]);
	// The amplitudes 0.05, 0.15 and 0.3 differ by factors of 3 and 2. Asking for only 2 and 1.5
	// leaves room for lossy encoding and dithering.
	EXPECT_LT(peaks[0] * 2, peaks[1]) << "b after a";
	EXPECT_LT(peaks[1] * 3 / 2, peaks[2]) << "c after b";
	EXPECT_NEAR(peaks[0], peaks[3], peaks[0] / 10) << "a again after c";
}

TEST_F(SoundGroupTest, ValuesFromTheFile)
{
	// Several entries each try a rule: a gain above the limit, a flag with the text yes, a
	// threshold with a fraction, an unknown element between two sounds, and a second pitch after
	// the first.
	Write("audio/values.xml",
		"<soundgroup>"
		"<gain>1.5</gain><pitch>1.25</pitch><priority>70</priority>"
		"<randorder>1</randorder><randgain>yes</randgain><randpitch>1</randpitch><looping>1</looping><omnipresent>0</omnipresent>"
		"<gainlower>0.3</gainlower><gainupper>0.6</gainupper><pitchlower>0.5</pitchlower><pitchupper>1.5</pitchupper>"
		"<conegain>0.25</conegain><coneinner>90</coneinner><coneouter>180</coneouter>"
		"<threshold>4.9</threshold><decay>1.5</decay><replacement>quiet</replacement>"
		"<path>audio/fx/</path><sound>one.ogg</sound><unknown>ignored</unknown><sound>two.ogg</sound>"
		"<pitch>0.75</pitch>"
		"</soundgroup>");
	CSoundGroup group;
	ASSERT_TRUE(group.LoadSoundGroup(L"audio/values.xml"));

	EXPECT_EQ(1.0f, group.GetGain()) << "clamped to 1";
	EXPECT_EQ(0.75f, group.GetPitch()) << "the later element wins";
	EXPECT_EQ(70.0f, group.GetPriority());
	// 1 + 4 + 8 = 13. The bits 2 and 16 stay clear because randgain holds yes and omnipresent
	// holds 0.
	EXPECT_EQ(CSoundGroup::eRandOrder | CSoundGroup::eRandPitch | CSoundGroup::eLoop, group.GetFlags()) << "only a text of 1 sets a flag";
	EXPECT_EQ(0.3f, group.GetGainLower());
	EXPECT_EQ(0.6f, group.GetGainUpper());
	EXPECT_EQ(0.5f, group.GetPitchLower());
	EXPECT_EQ(1.5f, group.GetPitchUpper());
	EXPECT_EQ(0.25f, group.GetConeOuterGain());
	EXPECT_EQ(90.0f, group.GetConeInnerAngle());
	EXPECT_EQ(180.0f, group.GetConeOuterAngle());
	// 4.9 is cut to 4, not rounded to 5.
	EXPECT_EQ(4u, group.GetThreshold());
	EXPECT_EQ(1.5f, group.GetDecay());
	EXPECT_EQ(L"quiet", group.GetReplacement());
	EXPECT_EQ(Path(L"audio/fx/"), group.GetPath());
	EXPECT_EQ((std::vector<std::wstring>{ L"one.ogg", L"two.ogg" }), group.GetFileNames());

	// Defaults come back; what was loaded to play stays.
	group.SetDefaultValues();
	EXPECT_EQ(0.5f, group.GetGain());
	EXPECT_EQ(60.0f, group.GetPriority());
	EXPECT_EQ(0, group.GetFlags());
	EXPECT_EQ(0.8f, group.GetGainLower());
	EXPECT_EQ(1.1f, group.GetPitchUpper());
	EXPECT_EQ(3u, group.GetThreshold());
	EXPECT_EQ(2u, group.GetFileNames().size());
}

TEST_F(SoundGroupTest, RandomValuesAreHundredthsWithinTheRange)
{
	// The range has 20 possible results, 0.80 to 0.99, as the upper bound is excluded; 2000 draws
	// make it very likely that each turns up. The 1e-6 allows for hundredths that a float cannot
	// hold exactly.
	for(int i = 0; i < 2000; i++)
	{
		const float v = CSoundGroup::RandFloat(0.8f, 1.0f);
		ASSERT_GE(v, 0.8f - 1e-6f);
		ASSERT_LE(v, 0.99f + 1e-6f);
		ASSERT_NEAR(std::round(v * 100.0f), v * 100.0f, 1e-3) << v;
	}

	// Ranges without a step in them, or inverted ones, give their lower
	// bound, never 0.
	struct Case { float lower; float upper; float expected; } cases[] = {
		{ 0.5f, 0.5f, 0.5f },
		{ 1.0f, 0.8f, 1.0f },
		{ 0.801f, 0.809f, 0.8f },
	};
	// Between 0.801 and 0.809 lies no hundredth, so the result is trunc(80.1) / 100 = 0.8, a
	// little under the lower bound. Such ranges must not raise an error display either.
	for(const Case& c : cases)
	{
		test_ClearDisplayedErrors();
		EXPECT_FLOAT_EQ(c.expected, CSoundGroup::RandFloat(c.lower, c.upper)) << c.lower << ".." << c.upper;
		EXPECT_TRUE(test_DisplayedErrors().empty()) << c.lower << ".." << c.upper;
	}

	// Through a played voice.
	Write("audio/tone.ogg", test_EncodeOgg(1, 44100, 1.0, 440.0));
	Write("audio/random.xml", "<soundgroup><randgain>1</randgain><path>audio</path><sound>tone.ogg</sound></soundgroup>");
	CSoundGroup group(L"audio/random.xml");
	// Nothing is rendered between the calls, so the device's time stands still and all ten voices
	// are still playing when their gains are read.
	for(int i = 0; i < 10; i++)
		group.PlayNext(CVector3D());
	const std::vector<float> gains = PlayingGains();
	ASSERT_EQ(10u, gains.size());
	// The file names no range, so the group's defaults apply, with 0.8 as the lower gain.
	for(float gain : gains)
	{
		EXPECT_TRUE(gain >= 0.8f - 1e-6f && gain <= 0.99f + 1e-6f) << gain;
		EXPECT_NEAR(std::round(gain * 100.0f), gain * 100.0f, 1e-3) << gain;
	}
}

TEST_F(SoundGroupTest, OmnipresentIsHeardFarFromTheListener)
{
	Write("audio/tone.ogg", test_EncodeOgg(1, 44100, 0.1, 440.0, 0.3f));
	Write("audio/everywhere.xml", "<soundgroup><gain>1</gain><omnipresent>1</omnipresent><path>audio</path><sound>tone.ogg</sound></soundgroup>");
	Write("audio/here.xml", "<soundgroup><gain>1</gain><path>audio</path><sound>tone.ogg</sound></soundgroup>");

	const float listener[3] = { 1000.0f, 0.0f, 0.0f };
	const float dir[3] = { 0.0f, 0.0f, -1.0f };
	const float up[3] = { 0.0f, 1.0f, 0.0f };
	ASSERT_EQ(INFO::OK, snd_disable(false));
	// Puts the listener 1000 units from the origin. PlayNextPeak later calls snd_update with null
	// pointers, and the last expectation of this test relies on the listener still being here.
	ASSERT_EQ(INFO::OK, snd_update(listener, dir, up));

	CSoundGroup everywhere(L"audio/everywhere.xml");
	CSoundGroup here(L"audio/here.xml");
	EXPECT_GT(PlayNextPeak(everywhere), 3000);
	EXPECT_LE(PlayNextPeak(here, CVector3D(0.0f, 0.0f, 0.0f)), LoopbackDevice::SILENCE);
	// The same group at the listener's own position is loud, which shows that the silence before
	// came from distance and not from a group that plays nothing.
	EXPECT_GT(PlayNextPeak(here, CVector3D(1000.0f, 0.0f, 0.0f)), 3000);
}

TEST_F(SoundGroupTest, BadGroupsAndFilesAreLoggedAndPlayNothing)
{
	// Three different faults: a well-formed file with another root, a file whose sound element is
	// never closed, and a valid group that names a file which does not exist.
	Write("audio/wrong.xml", "<sounds><sound>a.ogg</sound></sounds>");
	Write("audio/broken.xml", "<soundgroup><sound>a.ogg</soundgroup>");
	Write("audio/missing_file.xml", "<soundgroup><path>audio</path><sound>nothere.ogg</sound></soundgroup>");

	CSoundGroup wrong;
	EXPECT_FALSE(wrong.LoadSoundGroup(L"audio/wrong.xml"));
	EXPECT_NE(std::wstring::npos, Log().find(L"Invalid SoundGroup format (unrecognised root element 'sounds')"));
	EXPECT_TRUE(wrong.GetFileNames().empty());
	// After a failed load the file list is empty, so this call must return without opening a
	// voice.
	wrong.PlayNext(CVector3D());
	EXPECT_TRUE(PlayingGains().empty());

	CSoundGroup broken;
	EXPECT_FALSE(broken.LoadSoundGroup(L"audio/broken.xml"));
	CSoundGroup absent;
	EXPECT_FALSE(absent.LoadSoundGroup(L"audio/absent.xml"));

	CSoundGroup missing(L"audio/missing_file.xml");
	missing.PlayNext(CVector3D());
	// This fault shows only when the group is played. The logged name is the path element and the
	// file name joined with a slash, though the path was given without one.
	EXPECT_NE(std::wstring::npos, Log().find(L"PlayNext: snd_open failed: pathname=audio/nothere.ogg, error="));
}

TEST_F(SoundGroupTest, SampleModGroupPlays)
{
	// The sample mod read-only, the XMB cache in the test's folder.
	g_VFS = CreateVfs(16 * 1024 * 1024);
	// This mount goes into the VFS that has just replaced the one from SetUp. Requiring the folder
	// makes a missing sample mod fail here and not later as an empty group.
	ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/"), VFS_MOUNT_REQUIRE_EXISTING));
	ASSERT_EQ(INFO::OK, g_VFS->Mount(L"cache/", Path(m_Temp.Get() + "/"), 0, 1));

	CSoundGroup group(L"audio/interface/select.xml");
	ASSERT_EQ(2u, group.GetFileNames().size());
	EXPECT_GT(PlayNextPeak(group), 1000);
	EXPECT_GT(PlayNextPeak(group), 1000);

	// snd_open is given a .txt path here, where the groups name sound files. The test opened this
	// handle itself, so it also has to free it.
	Handle h = snd_open(g_VFS, L"audio/interface/click_quiet.txt");
	ASSERT_GT(h, 0);
	EXPECT_EQ(INFO::OK, snd_free(h));
}

TEST_F(SoundGroupTest, DisabledSoundLogsNothing)
{
	Write("audio/tone.ogg", test_EncodeOgg(1, 44100, 0.1, 440.0));
	Write("audio/g.xml", "<soundgroup><path>audio</path><sound>tone.ogg</sound></soundgroup>");
	ASSERT_EQ(INFO::OK, snd_disable(true));
	CSoundGroup group(L"audio/g.xml");
	// Taken after the group has loaded, so that anything logged by loading is not put down to
	// PlayNext.
	const std::wstring before = Log();
	group.PlayNext(CVector3D());
	EXPECT_EQ(before, Log());
	// Back on for the tests that follow.
	ASSERT_EQ(INFO::OK, snd_disable(false));
}

}	// namespace
