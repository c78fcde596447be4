// The sound manager rendering through OpenAL Soft's loopback device: what
// the mixer really outputs, which voices get sources, fades on a test clock.

#include <AL/al.h>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/res/h_mgr.h"
#include "lib/res/sound/snd_mgr.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "sound/tests/TestSounds.h"

namespace {

class SoundManagerTest : public SoundTest
{
protected:
	// A playing voice of the file, on the listener.
	Handle PlayOnListener(const wchar_t* name, float priority = 0.0f)
	{
		Handle h = snd_open(m_VFS, name);
		EXPECT_GT(h, 0) << name;
		EXPECT_EQ(INFO::OK, snd_set_pos(h, 0.0f, 0.0f, 0.0f, true));
		EXPECT_EQ(INFO::OK, snd_play(h, priority));
		return h;
	}

	// Whether the handle still names a voice (a freed one reports, which
	// is cleared again).
	static bool IsLive(Handle h)
	{
		const bool live = snd_set_pitch(h, 1.0f) == INFO::OK;
		test_ClearDisplayedErrors();
		return live;
	}

	// The mixer fades a stopped source out over its next block: render that
	// before measuring the next voice.
	void FlushStoppedVoices()
	{
		m_Loopback->Render(4096);
	}

	// What the given number of updates, each followed by 8192 frames, render.
	std::vector<short> UpdateAndRender(int updates)
	{
		std::vector<short> all;
		for(int i = 0; i < updates; i++)
		{
			EXPECT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
			const std::vector<short> part = m_Loopback->Render(8192);
			all.insert(all.end(), part.begin(), part.end());
		}
		return all;
	}

	// A stream: stereo noise at the highest quality, over the clip limit.
	static const std::string& LongStream()
	{
		static const std::string bytes = test_EncodeOgg(2, 44100, 12.0, 0.0, 0.3f, 1.0f);
		return bytes;
	}
};

TEST_F(SoundManagerTest, ClipRendersSoundThenEndsItsVoice)
{
	struct Case { const char* name; int channels; } cases[] = { { "mono.ogg", 1 }, { "stereo.ogg", 2 } };
	for(const Case& c : cases)
	{
		Write(c.name, test_EncodeOgg(c.channels, 44100, 0.25, 440.0));
		const std::wstring name(c.name, c.name + strlen(c.name));
		EXPECT_LE(LoopbackDevice::Peak(m_Loopback->Render(1024)), LoopbackDevice::SILENCE) << "silence before any voice";

		Handle h = PlayOnListener(name.c_str());
		EXPECT_TRUE(snd_is_playing(h)) << c.name;
		EXPECT_GT(LoopbackDevice::Peak(m_Loopback->Render(4410)), 3000) << c.name;

		// Past its end the voice hands its buffer back, then goes.
		m_Loopback->Render(44100 / 2);
		EXPECT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
		EXPECT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
		EXPECT_FALSE(snd_is_playing(h)) << c.name;
		EXPECT_FALSE(IsLive(h)) << c.name;
		EXPECT_LE(LoopbackDevice::Peak(m_Loopback->Render(1024)), LoopbackDevice::SILENCE) << c.name;
	}
}

TEST_F(SoundManagerTest, LongClipIsDecodedWhole)
{
	// 300 s of stereo silence: a small file, but more than 50 MiB of samples.
	const double seconds = 300.0;
	const std::string bytes = test_EncodeOgg(2, 44100, seconds, 440.0, 0.0f, -0.1f);
	ASSERT_LE(bytes.size(), 512000u) << "must be a clip";
	Write("silence.ogg", bytes);

	PlayOnListener(L"silence.ogg");
	// The clip is the one buffer there is.
	ALint size = 0;
	for(ALuint id = 1; id < 4096; id++)
	{
		if(alIsBuffer(id))
			alGetBufferi(id, AL_SIZE, &size);
	}
	EXPECT_EQ(ALint(seconds * 44100) * 4, size);
}

TEST_F(SoundManagerTest, DefinitionFileGivesGainInPercent)
{
	mkdir((m_Temp / "audio").c_str(), 0700);
	Write("audio/tone.ogg", test_EncodeOgg(1, 44100, 1.0, 440.0, 0.2f));
	Write("audio/half.txt", "audio/tone.ogg 50\n");
	Write("audio/QUIET.TXT", "  audio/tone.ogg\t\t10");
	Write("audio/broken.txt", "audio/tone.ogg loud");

	Handle full = PlayOnListener(L"audio/tone.ogg");
	const int fullPeak = LoopbackDevice::Peak(m_Loopback->Render(8820));
	ASSERT_GT(fullPeak, 2000);
	ASSERT_EQ(INFO::OK, snd_free(full));
	EXPECT_EQ(0, full) << "freeing zeroes the variable";
	FlushStoppedVoices();

	struct Case { const wchar_t* name; float gain; } cases[] = { { L"audio/half.txt", 0.5f }, { L"audio/QUIET.TXT", 0.1f } };
	for(const Case& c : cases)
	{
		Handle h = PlayOnListener(c.name);
		ASSERT_EQ(1u, PlayingGains().size()) << c.name;
		EXPECT_FLOAT_EQ(c.gain, PlayingGains()[0]) << c.name;
		const int peak = LoopbackDevice::Peak(m_Loopback->Render(8820));
		EXPECT_NEAR(c.gain, float(peak) / float(fullPeak), 0.02) << c.name;
		ASSERT_EQ(INFO::OK, snd_free(h));
		FlushStoppedVoices();
	}

	EXPECT_EQ(ERR::CORRUPTED, snd_open(m_VFS, L"audio/broken.txt"));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"data is corrupted"));
}

TEST_F(SoundManagerTest, FadesFollowTheirCurveAndAFadeToSilenceEndsTheVoice)
{
	Write("tone.ogg", test_EncodeOgg(1, 44100, 1.0, 440.0));

	// 2 s from 1 to 0 along the S-curve: half way at 1 s, gone at 2 s.
	Handle h = PlayOnListener(L"tone.ogg");
	ASSERT_EQ(INFO::OK, snd_set_loop(h, true));
	ASSERT_EQ(INFO::OK, snd_fade(h, 1.0f, 0.0f, 2.0f, FT_S_CURVE));
	s_Now = 1.0;
	ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
	ASSERT_EQ(1u, PlayingGains().size());
	EXPECT_FLOAT_EQ(0.5f, PlayingGains()[0]);
	EXPECT_EQ(ERR::LOGIC_ERROR, snd_set_gain(h, 0.3f)) << "no gain of its own during a fade";
	s_Now = 2.0;
	ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
	EXPECT_FALSE(IsLive(h)) << "a looping voice faded to 0 is freed too";
	EXPECT_TRUE(PlayingGains().empty());

	// From 0.2 to 1 over 2 s, seen at 0.5 s and 1 s; then the fade is over and
	// the gain is the voice's own again.
	struct Case { FadeType type; float atQuarter; float atHalf; } cases[] = {
		{ FT_LINEAR, 0.2f + 0.8f * 0.25f, 0.2f + 0.8f * 0.5f },
		{ FT_EXPONENTIAL, 0.2f + 0.8f * 0.015625f, 0.2f + 0.8f * 0.125f },
		{ FT_S_CURVE, 0.2f + 0.8f * 0.1464466f, 0.2f + 0.8f * 0.5f },
	};
	for(const Case& c : cases)
	{
		s_Now = 10.0;
		Handle v = PlayOnListener(L"tone.ogg");
		ASSERT_EQ(INFO::OK, snd_fade(v, 0.2f, 1.0f, 2.0f, c.type));
		s_Now = 10.5;
		snd_update(nullptr, nullptr, nullptr);
		EXPECT_NEAR(c.atQuarter, PlayingGains().at(0), 1e-5) << c.type;
		s_Now = 11.0;
		snd_update(nullptr, nullptr, nullptr);
		EXPECT_NEAR(c.atHalf, PlayingGains().at(0), 1e-5) << c.type;
		s_Now = 12.5;
		snd_update(nullptr, nullptr, nullptr);
		EXPECT_FLOAT_EQ(1.0f, PlayingGains().at(0)) << c.type;
		EXPECT_EQ(INFO::OK, snd_set_gain(v, 0.25f)) << c.type;
		EXPECT_FLOAT_EQ(0.25f, PlayingGains().at(0)) << c.type;
		ASSERT_EQ(INFO::OK, snd_free(v));
	}
}

TEST_F(SoundManagerTest, RefusedArguments)
{
	Write("tone.ogg", test_EncodeOgg(1, 22050, 0.2, 440.0));
	Handle h = snd_open(m_VFS, L"tone.ogg");
	ASSERT_GT(h, 0);
	Handle freed = snd_open(m_VFS, L"tone.ogg");
	Handle copy = freed;
	ASSERT_EQ(INFO::OK, snd_free(freed));

	struct Case { const char* what; Status ret; Status expected; } cases[] = {
		{ "gain 1.5", snd_set_gain(h, 1.5f), ERR::INVALID_PARAMETER },
		{ "gain -0.1", snd_set_gain(h, -0.1f), ERR::INVALID_PARAMETER },
		{ "pitch 0", snd_set_pitch(h, 0.0f), ERR::INVALID_PARAMETER },
		{ "position NaN", snd_set_pos(h, NAN, 0.0f, 0.0f, false), ERR::INVALID_PARAMETER },
		{ "position infinite", snd_set_pos(h, 0.0f, 0.0f, -INFINITY, true), ERR::INVALID_PARAMETER },
		{ "fade type 0", snd_fade(h, 1.0f, 0.0f, 1.0f, FadeType(0)), ERR::INVALID_PARAMETER },
		{ "fade type 5", snd_fade(h, 1.0f, 0.0f, 1.0f, FadeType(5)), ERR::INVALID_PARAMETER },
		{ "fade to 2", snd_fade(h, 1.0f, 2.0f, 1.0f, FT_LINEAR), ERR::INVALID_PARAMETER },
		{ "master gain -1", snd_set_master_gain(-1.0f), ERR::INVALID_PARAMETER },
		{ "freed voice", snd_set_gain(copy, 0.5f), ERR::INVALID_HANDLE },
		{ "negative handle", snd_play(ERR::TRY_AGAIN, 1.0f), ERR::TRY_AGAIN },
		{ "missing file", snd_open(m_VFS, L"missing.ogg"), ERR::VFS_FILE_NOT_FOUND },
		{ "no file system", snd_open(PIVFS(), L"tone.ogg"), ERR::INVALID_PARAMETER },
	};
	for(const Case& c : cases)
		EXPECT_EQ(c.expected, c.ret) << c.what;

	EXPECT_EQ(INFO::OK, snd_set_gain(h, 1.0f)) << "refusals leave the voice usable";
	EXPECT_FALSE(snd_is_playing(copy));
	EXPECT_EQ(INFO::OK, snd_free(copy = 0));
}

TEST_F(SoundManagerTest, BadFilesFailToOpen)
{
	const std::string good = test_EncodeOgg(2, 44100, 0.5, 440.0);
	Write("text.ogg", "plain words, no sound");
	Write("cut.ogg", good.substr(0, 100));

	EXPECT_EQ(ERR::NOT_SUPPORTED, snd_open(m_VFS, L"text.ogg"));
	EXPECT_LT(snd_open(m_VFS, L"cut.ogg"), 0);
	// A definition whose sound path names a folder.
	Write("slash.txt", "audio/ 50");
	Write("backslash.txt", "audio\\ 50");
	EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, snd_open(m_VFS, L"slash.txt"));
	EXPECT_EQ(ERR::VFS_FILE_NOT_FOUND, snd_open(m_VFS, L"backslash.txt"));
	EXPECT_FALSE(test_DisplayedErrorsContain(L"IsDirectory"));
	// Nothing half-made stays behind: shutting down finds no buffer or source
	// astray (its checks would be displayed).
	test_ClearDisplayedErrors();
	EXPECT_EQ(INFO::OK, snd_shutdown());
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(SoundManagerTest, PriorityFallsWithDistance)
{
	Write("tone.ogg", test_EncodeOgg(1, 22050, 1.0, 440.0));
	ASSERT_EQ(INFO::OK, snd_disable(false));
	ASSERT_EQ(INFO::OK, snd_set_max_voices(1));

	struct Voice { float x; bool relative; float priority; };
	struct Case { const char* what; float listenerX; Voice a; Voice b; bool aWins; } cases[] = {
		// 31.7 units away is past hearing: priority -1 ranks below 0.
		{ "far beats nothing", 0.0f, { 31.7f, false, 100.0f }, { 0.0f, false, 0.0f }, false },
		{ "near voice beats quieter one", 0.0f, { 30.0f, false, 100.0f }, { 0.0f, false, 0.0f }, true },
		// 100 / 10^(400/1000) = 39.8
		{ "distance lowers the rank", 0.0f, { 20.0f, false, 100.0f }, { 0.0f, false, 40.0f }, false },
		{ "just above", 0.0f, { 20.0f, false, 100.0f }, { 0.0f, false, 39.7f }, true },
		// Relative voices measure from the listener, wherever it is.
		{ "relative keeps its priority", 1000.0f, { 0.0f, true, 5.0f }, { 1000.0f, false, 4.9f }, true },
		{ "relative offset counts", 1000.0f, { 20.0f, true, 5.0f }, { 1000.0f, false, 4.9f }, false },
		// A priority that is no number ranks below every audible voice and
		// leaves the ranking of the others intact.
		{ "NaN priority ranks last", 0.0f, { 0.0f, false, NAN }, { 0.0f, false, 1.0f }, false },
	};
	for(const Case& c : cases)
	{
		const float listener[3] = { c.listenerX, 0.0f, 0.0f };
		const float dir[3] = { 0.0f, 0.0f, -1.0f };
		const float up[3] = { 0.0f, 1.0f, 0.0f };
		ASSERT_EQ(INFO::OK, snd_update(listener, dir, up));
		Handle handles[2];
		const Voice* voices[2] = { &c.a, &c.b };
		for(int i = 0; i < 2; i++)
		{
			handles[i] = snd_open(m_VFS, L"tone.ogg");
			ASSERT_EQ(INFO::OK, snd_set_pos(handles[i], voices[i]->x, 0.0f, 0.0f, voices[i]->relative));
			// Looping: the loser stays a voice, only silent.
			ASSERT_EQ(INFO::OK, snd_set_loop(handles[i], true));
			ASSERT_EQ(INFO::OK, snd_play(handles[i], voices[i]->priority));
		}
		ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
		EXPECT_EQ(c.aWins, snd_is_playing(handles[0])) << c.what;
		EXPECT_EQ(!c.aWins, snd_is_playing(handles[1])) << c.what;
		EXPECT_TRUE(IsLive(handles[0]) && IsLive(handles[1])) << c.what;
		for(Handle& h : handles)
			ASSERT_EQ(INFO::OK, snd_free(h));
	}
}

TEST_F(SoundManagerTest, SourceLimitSilencesTheLowestAndFreesThoseThatDoNotLoop)
{
	Write("tone.ogg", test_EncodeOgg(1, 22050, 1.0, 440.0));
	const size_t numVoices = 70;
	std::vector<Handle> handles;
	for(size_t i = 0; i < numVoices; i++)
	{
		Handle h = snd_open(m_VFS, L"tone.ogg");
		ASSERT_GT(h, 0);
		snd_set_pos(h, 0.0f, 0.0f, 0.0f, true);
		snd_set_loop(h, i % 2 == 0);
		// Priorities 70 down to 1: the last six rank lowest.
		ASSERT_EQ(INFO::OK, snd_play(h, float(numVoices - i)));
		handles.push_back(h);
	}
	ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));

	EXPECT_EQ(64u, PlayingGains().size());
	for(size_t i = 0; i < numVoices; i++)
	{
		const bool silenced = i >= 64;
		EXPECT_EQ(!silenced, snd_is_playing(handles[i])) << i;
		EXPECT_EQ(!silenced || i % 2 == 0, IsLive(handles[i])) << i;
	}

	// A silenced looping voice plays again once it outranks the rest.
	for(size_t i = 0; i < 64; i++)
		ASSERT_EQ(INFO::OK, snd_free(handles[i]));
	ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
	EXPECT_TRUE(snd_is_playing(handles[64]));
	EXPECT_TRUE(snd_is_playing(handles[66]));
	EXPECT_EQ(3u, PlayingGains().size());
}

TEST_F(SoundManagerTest, StreamPlaysToItsEnd)
{
	Write("long.ogg", LongStream());
	ASSERT_GT(LongStream().size(), 512000u) << "must be a stream";

	Handle h = PlayOnListener(L"long.ogg");
	size_t frames = 0, lastSounding = 0;
	for(int i = 0; i < 1000 && IsLive(h); i++)
	{
		ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
		const std::vector<short> samples = m_Loopback->Render(8192);
		for(size_t f = 0; f < samples.size() / 2; f++)
		{
			if(std::abs(samples[2 * f]) > LoopbackDevice::SILENCE || std::abs(samples[2 * f + 1]) > LoopbackDevice::SILENCE)
				lastSounding = frames + f + 1;
		}
		frames += samples.size() / 2;
	}
	EXPECT_FALSE(IsLive(h)) << "the voice ends with its stream";
	EXPECT_NEAR(12.0 * 44100, double(lastSounding), 0.01 * 44100) << "all 12 s were heard";
}

TEST_F(SoundManagerTest, StreamDecodesOnlyAFewChunksAhead)
{
	Write("long.ogg", LongStream());
	Handle h = PlayOnListener(L"long.ogg");
	// Frames far shorter than a chunk: the queue must not grow with them,
	// or a long stream would end up decoded whole into OpenAL's memory.
	for(int i = 0; i < 30; i++)
	{
		ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
		m_Loopback->Render(256);
	}
	ALint queued = 0;
	for(ALuint id = 1; id < 1024; id++)
	{
		if(alIsSource(id))
		{
			ALint n = 0;
			alGetSourcei(id, AL_BUFFERS_QUEUED, &n);
			queued += n;
		}
	}
	EXPECT_GE(queued, 2);
	EXPECT_LE(queued, 4);
	ASSERT_EQ(INFO::OK, snd_free(h));
}

TEST_F(SoundManagerTest, LoopingStreamStartsAgainAtItsEnd)
{
	Write("long.ogg", LongStream());
	Handle h = snd_open(m_VFS, L"long.ogg");
	ASSERT_EQ(INFO::OK, snd_set_pos(h, 0.0f, 0.0f, 0.0f, true));
	ASSERT_EQ(INFO::OK, snd_set_loop(h, true));
	ASSERT_EQ(INFO::OK, snd_play(h, 0.0f));
	// 15 s rendered of a 12 s file: the last second still sounds.
	std::vector<short> last;
	for(size_t frames = 0; frames < 15 * 44100; frames += 8192)
	{
		ASSERT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr));
		last = m_Loopback->Render(8192);
	}
	EXPECT_TRUE(snd_is_playing(h));
	EXPECT_GT(LoopbackDevice::Peak(last), 1000);
}

TEST_F(SoundManagerTest, TwoVoicesOfOneStreamEachPlayTheWholeFile)
{
	Write("long.ogg", LongStream());
	Handle single = PlayOnListener(L"long.ogg");
	const std::vector<short> alone = UpdateAndRender(6);
	ASSERT_EQ(INFO::OK, snd_free(single));
	FlushStoppedVoices();

	// Two voices at once are the same signal twice: with one decoder between
	// them each would get every other chunk.
	Handle a = PlayOnListener(L"long.ogg");
	Handle b = PlayOnListener(L"long.ogg");
	const std::vector<short> both = UpdateAndRender(6);
	ASSERT_EQ(alone.size(), both.size());
	size_t mismatches = 0;
	for(size_t i = 0; i < alone.size(); i++)
		// Dither: up to SILENCE in each rendering.
		mismatches += std::abs(2 * int(alone[i]) - int(both[i])) > 3 * LoopbackDevice::SILENCE;
	EXPECT_EQ(0u, mismatches);
	snd_free(a);
	snd_free(b);
}

TEST_F(SoundManagerTest, NoDeviceMeansNoSound)
{
	Write("tone.ogg", test_EncodeOgg(1, 22050, 0.2, 440.0));
	struct Case { const char* what; ALCdevice* (*opener)(const char*); const ALCint* attributes; } cases[] = {
		{ "no device", [](const char*) -> ALCdevice* { return nullptr; }, nullptr },
		// A real device name that the null output does not have.
		{ "unknown device", [](const char* name) { return alcOpenDevice(name); }, nullptr },
		// A loopback device needs its output format to make a context.
		{ "no context", LoopbackDevice::Open, nullptr },
	};
	for(const Case& c : cases)
	{
		snd_set_device_opener(c.opener, c.attributes);
		ASSERT_EQ(INFO::OK, snd_dev_set("Velmora test device that is not there"));
		EXPECT_LT(snd_disable(false), 0) << c.what;
		EXPECT_EQ(ERR::TRY_AGAIN, snd_open(m_VFS, L"tone.ogg")) << c.what;
		EXPECT_EQ(INFO::OK, snd_update(nullptr, nullptr, nullptr)) << c.what;
		// Another device is tried afresh.
		ASSERT_EQ(INFO::OK, snd_dev_set(nullptr));
	}

	m_Loopback = std::make_unique<LoopbackDevice>();
	ASSERT_EQ(INFO::OK, snd_disable(false));
	Handle h = PlayOnListener(L"tone.ogg");
	EXPECT_TRUE(snd_is_playing(h));
}

TEST_F(SoundManagerTest, ListenerGainAndDeviceNames)
{
	ASSERT_EQ(INFO::OK, snd_set_master_gain(0.5f)) << "before OpenAL starts";
	ASSERT_EQ(INFO::OK, snd_disable(false));
	float gain = 0.0f;
	alGetListenerf(AL_GAIN, &gain);
	EXPECT_EQ(0.5f, gain);
	ASSERT_EQ(INFO::OK, snd_set_master_gain(1.0f));
	alGetListenerf(AL_GAIN, &gain);
	EXPECT_EQ(1.0f, gain);

	if(snd_dev_prepare_enum() == INFO::OK)
	{
		size_t count = 0;
		while(const char* name = snd_dev_next())
		{
			EXPECT_STRNE("", name);
			count++;
		}
		EXPECT_GE(count, 1u) << "the null output names itself";
		EXPECT_EQ(nullptr, snd_dev_next());
	}
}

TEST_F(SoundManagerTest, DisabledSoundOpensNothingAndSaysNothing)
{
	Write("tone.ogg", test_EncodeOgg(1, 22050, 0.2, 440.0));
	ASSERT_EQ(INFO::OK, snd_disable(true));
	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::TRY_AGAIN, snd_open(m_VFS, L"tone.ogg"));
	EXPECT_TRUE(test_DisplayedErrors().empty());
	ASSERT_EQ(INFO::OK, snd_disable(false));
	EXPECT_GT(snd_open(m_VFS, L"tone.ogg"), 0);
}

}	// namespace
