// Feeds arbitrary bytes to the Ogg Vorbis stream reader: opening, the format
// queries and decoding to the end in chunks of varying size must neither
// crash nor read outside the input.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/app_hooks.h"
#include "lib/res/sound/ogg.h"

namespace {

ErrorReactionInternal QuietDisplay(const wchar_t*, size_t)
{
	return REACTION_CONTINUE;
}

void QuietLog(const wchar_t*)
{
}

}	// namespace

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
