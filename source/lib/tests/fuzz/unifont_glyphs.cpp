// The glyph table reader of the bitmap fonts on arbitrary text.

#include <cstddef>
#include <cstdint>

#include "lib/res/graphics/unifont.h"
#include "lib/tests/fuzz/FuzzSupport.h"

namespace {

// The sample mod's own tables, as the font builder wrote them.
void WriteSeeds()
{
	for(const auto& file : fuzz_SampleFiles(".fnt"))
		fuzz_WriteSeed(fuzz_SeedName(file.first), file.second);
}

}	// namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	(void)unifont_detail::ParseGlyphTable((const char*)data, size);
	return 0;
}
