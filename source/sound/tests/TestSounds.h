#ifndef INCLUDED_TESTSOUNDS
#define INCLUDED_TESTSOUNDS

// Sounds made by the tests themselves: Ogg Vorbis files encoded from
// generated signals (OggEncoder.h), and OpenAL Soft's loopback device, which
// mixes only when asked and hands the samples to the test.

#include <AL/alc.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "sound/tests/support/OggEncoder.h"

// Makes the sound manager open OpenAL Soft's loopback device (stereo 16-bit
// at 44100 Hz) in place of a real one, and restores the default when it goes.
// The manager must not be running when either happens.
class LoopbackDevice
{
public:
	static constexpr int RATE = 44100;

	LoopbackDevice();
	~LoopbackDevice();
	LoopbackDevice(const LoopbackDevice&) = delete;
	LoopbackDevice& operator=(const LoopbackDevice&) = delete;

	// Whether the loopback extension is there (tests skip without it).
	static bool Available();

	// A new loopback device (the name is ignored), for use as a device opener.
	static ALCdevice* Open(const char* name);

	// Mixes frames of stereo samples of every playing source.
	std::vector<short> Render(size_t frames);

	// The largest absolute sample.
	static int Peak(const std::vector<short>& samples);

	// The mixer dithers its 16-bit output: silence is a sample of at most this.
	static constexpr int SILENCE = 2;
};

// The sound manager on a loopback device, with a clock the test sets
// (m_Now, seconds) and a VFS over the test's folder, also installed as g_VFS.
// Tests skip when the loopback device is missing. The manager is shut down
// after each test.
class SoundTest : public TempDirTest
{
protected:
	void SetUp() override;
	void TearDown() override;

	// Writes a file below the mounted folder (its folders must exist).
	void Write(const std::string& name, const std::string& contents);

	// Gains of the OpenAL sources that are playing now.
	static std::vector<float> PlayingGains();

	static double s_Now;
	PIVFS m_VFS;
	std::unique_ptr<LoopbackDevice> m_Loopback;
};

#endif
