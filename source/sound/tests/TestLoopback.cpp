/*
 * Gives the sound tests a device that mixes only on request. Available looks up the loopback
 * functions, the LoopbackDevice constructor hands the sound manager an opener, and the device
 * which that opener returns is kept in g_loopback, from which Render draws samples. SoundTest puts
 * this around each test: VFS and opener are in place before the test opens a sound, and the
 * manager is shut down before the opener is withdrawn.
 */
#include "sound/tests/TestSounds.h"

#include <AL/al.h>
#include <AL/alext.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kt/Filesystem.h"
#include "lib/res/h_mgr.h"
#include "lib/res/sound/snd_mgr.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"

namespace {

LPALCLOOPBACKOPENDEVICESOFT p_alcLoopbackOpenDeviceSOFT;
LPALCRENDERSAMPLESSOFT p_alcRenderSamplesSOFT;
ALCdevice* g_loopback;

const ALCint g_loopbackAttributes[] = {
	ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
	ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
	ALC_FREQUENCY, LoopbackDevice::RATE,
	0
};

bool LoadFunctions()
{
	if(!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
		return false;
	p_alcLoopbackOpenDeviceSOFT = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
	p_alcRenderSamplesSOFT = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
	return p_alcLoopbackOpenDeviceSOFT && p_alcRenderSamplesSOFT;
}

ALCdevice* OpenLoopback(const char* name)
{
	// Render needs the very device the manager plays on, so the pointer is kept on its way
	// through.
	g_loopback = LoopbackDevice::Open(name);
	return g_loopback;
}

}	// namespace

ALCdevice* LoopbackDevice::Open(const char*)
{
	return Available() ? p_alcLoopbackOpenDeviceSOFT(nullptr) : nullptr;
}

bool LoopbackDevice::Available()
{
	// A local static: the lookup runs at the first call and its result holds for the whole
	// process.
	static const bool available = LoadFunctions();
	return available;
}

LoopbackDevice::LoopbackDevice()
{
	if(Available())
		snd_set_device_opener(OpenLoopback, g_loopbackAttributes);
}

LoopbackDevice::~LoopbackDevice()
{
	snd_set_device_opener(nullptr, nullptr);
	g_loopback = nullptr;
}

std::vector<short> LoopbackDevice::Render(size_t frames)
{
	// Two samples a frame, so 2205 frames give 4410; they stay zero while no device is open.
	std::vector<short> samples(frames * 2);
	if(g_loopback)
		p_alcRenderSamplesSOFT(g_loopback, samples.data(), (ALCsizei)frames);
	return samples;
}

int LoopbackDevice::Peak(const std::vector<short>& samples)
{
	int peak = 0;
	// As an int, the magnitude of -32768 fits; a short could not hold it.
	for(short s : samples)
		peak = std::max(peak, std::abs((int)s));
	return peak;
}

double SoundTest::s_Now;

void SoundTest::SetUp()
{
	// Once per process; later calls say so.
	ASSERT_GE(h_mgr_init(), 0);
	// The skip leaves SetUp with m_VFS and m_Loopback empty. TearDown still runs, and resetting
	// empty pointers does nothing.
	if(!LoopbackDevice::Available())
		GTEST_SKIP() << "OpenAL Soft's loopback device is missing";
	m_VFS = CreateVfs(64 * 1024 * 1024);
	ASSERT_EQ(INFO::OK, m_VFS->Mount(L"", Path(m_Temp.Get() + "/")));
	g_VFS = m_VFS;
	m_Loopback = std::make_unique<LoopbackDevice>();
	s_Now = 0.0;
	snd_set_clock([]() { return s_Now; });
	test_ClearDisplayedErrors();
}

void SoundTest::TearDown()
{
	EXPECT_EQ(INFO::OK, snd_shutdown());
	m_Loopback.reset();
	snd_set_clock(nullptr);
	// Tests may lower the number of sources; the next one starts with all.
	snd_set_max_voices(64);
	g_VFS.reset();
}

void SoundTest::Write(const std::string& name, const std::string& contents)
{
	test_WriteFile(m_Temp / name, contents);
	// The folder may have been listed already.
	(void)m_VFS->Invalidate(Path(name));
}

std::vector<float> SoundTest::PlayingGains()
{
	std::vector<float> gains;
	// OpenAL has no call that lists sources, so the names 1 to 4095 are probed; a source with a
	// higher name would be missed.
	for(ALuint id = 1; id < 4096; id++)
	{
		if(!alIsSource(id))
			continue;
		ALint state;
		alGetSourcei(id, AL_SOURCE_STATE, &state);
		if(state != AL_PLAYING)
			continue;
		float gain;
		alGetSourcef(id, AL_GAIN, &gain);
		gains.push_back(gain);
	}
	return gains;
}
