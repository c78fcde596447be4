// Feeds arbitrary bytes to the Ogg Vorbis stream reader: opening, the format
// queries and decoding to the end in chunks of varying size must neither
// crash nor read outside the input.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/app_hooks.h"
#include "lib/res/sound/ogg.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "sound/tests/support/OggEncoder.h"

namespace {

ErrorReactionInternal QuietDisplay(const wchar_t*, size_t)
{
	return REACTION_CONTINUE;
}

void QuietLog(const wchar_t*)
{
}

// Sounds as a mod ships them: the sample mod's own, tones and noise in one
// and two channels at the usual rates, a sound of a few samples, comments,
// more channels than the engine plays, and two streams chained with their
// formats differing; and damaged ones: cut within the headers and within the
// audio, and nothing at all.
void WriteSeeds()
{
	for(const auto& file : fuzz_SampleFiles(".ogg"))
		fuzz_WriteSeed(fuzz_SeedName(file.first), file.second);
	const std::string stereo = test_EncodeOgg(2, 44100, 0.2, 0);
	fuzz_WriteSeed("mono-tone.ogg", test_EncodeOgg(1, 22050, 0.2, 440));
	fuzz_WriteSeed("stereo-noise.ogg", stereo);
	fuzz_WriteSeed("few-samples.ogg", test_EncodeOgg(1, 8000, 0.001, 1000));
	fuzz_WriteSeed("comments.ogg", test_EncodeOgg(1, 11025, 0.1, 220, 0.5f, 0.1f, { "TITLE=click", "ARTIST=", "=value", "no separator" }));
	fuzz_WriteSeed("three-channels.ogg", test_EncodeOgg(3, 16000, 0.1, 300));
	const std::string chained = test_EncodeOgg(1, 22050, 0.1, 500, 0.5f, 0.1f, {}, 1) + test_EncodeOgg(2, 48000, 0.06, 0, 0.5f, 0.1f, {}, 2);
	fuzz_WriteSeed("chained.ogg", chained);
	// The first page holds the identification header, the second the others.
	fuzz_WriteSeed("cut-in-headers.ogg", stereo.substr(0, stereo.find("OggS", stereo.find("OggS", 1) + 1) / 2));
	// Within the second stream's last page.
	fuzz_WriteSeed("cut-in-audio.ogg", chained.substr(0, chained.size() - 300));
	fuzz_WriteSeed("empty.ogg", std::string());
}

}	// namespace

// The decoder library keeps its list of stream serial numbers when it
// refuses a stream after reading one (a few bytes a refused file); leaks of
// our own, with no frame of the library, are still found.
extern "C" const char* __lsan_default_suppressions()
{
	return "leak:libvorbisfile.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static bool hooked = false;
	if(!hooked)
	{
		hooked = true;
		AppHooks hooks = {};
		hooks.display_error = QuietDisplay;
		hooks.log = QuietLog;
		app_hooks_update(&hooks);
	}

	// An exact-size copy, so that any read past the end is caught.
	std::shared_ptr<u8> buffer(new u8[size ? size : 1], std::default_delete<u8[]>());
	if(size)
		memcpy(buffer.get(), data, size);

	OggStreamPtr stream;
	if(OpenOggBuffer(buffer, size, stream) < 0)
		return 0;
	(void)stream->Format();
	(void)stream->SamplingRate();

	std::vector<unsigned char> chunk(65536);
	// The first byte varies the chunk size, odd sizes included.
	const size_t chunkSize = 1 + (size ? data[0] : 0) * 257;
	for(int i = 0; i < 4096; i++)
	{
		const Status n = stream->GetNextChunk(chunk.data(), chunkSize);
		if(n <= 0)
			break;
	}
	return 0;
}
