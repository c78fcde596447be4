// The glyph table reader of the bitmap fonts on arbitrary text.

#include <cstddef>
#include <cstdint>

#include "lib/app_hooks.h"
#include "lib/debug.h"
#include "lib/res/graphics/unifont.h"

namespace {

// Each report site is shown once, then suppressed.
ErrorReactionInternal SuppressDisplay(const wchar_t*, size_t)
{
	return REACTION_SUPPRESS;
}

bool Setup()
{
	AppHooks hooks = {};
	hooks.display_error = SuppressDisplay;
	app_hooks_update(&hooks);
	return true;
}

}	// namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static const bool ready = Setup();
	(void)ready;
	(void)unifont_detail::ParseGlyphTable((const char*)data, size);
	return 0;
}
