#ifndef INCLUDED_TESTSOUNDS
#define INCLUDED_TESTSOUNDS

// Sounds made by the tests themselves: Ogg Vorbis files encoded from
// generated signals, and OpenAL Soft's loopback device, which mixes only when
// asked and hands the samples to the test.

#include <AL/alc.h>
#include <string>
#include <vector>

// The bytes of an Ogg Vorbis file of a sine tone (noise when frequency is 0)
// at that amplitude, every channel alike. Higher quality (up to 1) makes
// bigger files.
std::string test_EncodeOgg(int channels, long rate, double seconds, double frequency, float amplitude = 0.5f, float quality = 0.1f);

// Makes the sound manager open OpenAL Soft's loopback device (stereo 16-bit
// at 44100 Hz) in place of a real one, and restores the default when it goes.
// The manager must not be running when either happens.
class LoopbackDevice
{
public:
	static const int RATE = 44100;

	LoopbackDevice();
	~LoopbackDevice();
	LoopbackDevice(const LoopbackDevice&) = delete;
	LoopbackDevice& operator=(const LoopbackDevice&) = delete;

	// Whether the loopback extension is there (tests skip without it).
	static bool Available();

	// Mixes frames of stereo samples of every playing source.
	std::vector<short> Render(size_t frames);

	// The largest absolute sample.
	static int Peak(const std::vector<short>& samples);
};

#endif
