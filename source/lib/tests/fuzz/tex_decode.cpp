// Every image decoder on arbitrary bytes: the codec is picked from the first
// bytes as for a file, and a decoded image is then transformed as an upload
// would transform it (S3TC decompression, alpha, row order, the average
// colour of its chain).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/allocators/shared_ptr.h"
#include "lib/app_hooks.h"
#include "lib/debug.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"

namespace {

// Each report site is shown once and then suppressed: the fuzzer would
// otherwise spend its time writing crash logs.
ErrorReactionInternal SuppressDisplay(const wchar_t*, size_t)
{
	return REACTION_SUPPRESS;
}

bool Setup()
{
	AppHooks hooks = {};
	hooks.display_error = SuppressDisplay;
	app_hooks_update(&hooks);
	tex_codec_register_all();
	return true;
}

}	// namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static const bool ready = Setup();
	(void)ready;

	// An exact-size copy, so reading past the input is caught by the sanitizer.
	std::shared_ptr<u8> buf = Allocate(size ? size : 1);
	if(size)
		memcpy(buf.get(), data, size);
	Tex t;
	if(tex_decode(buf, size, &t) < 0)
		return 0;
	(void)tex_get_average_colour(&t);
	const size_t plainFlags = t.flags & ~(size_t)(TEX_DXT | TEX_MIPMAPS);
	(void)tex_transform_to(&t, plainFlags | ((t.flags & TEX_GREY) ? 0 : TEX_ALPHA) | TEX_BGR);
	return 0;
}
