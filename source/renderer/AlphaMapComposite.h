#ifndef INCLUDED_ALPHAMAPCOMPOSITE
#define INCLUDED_ALPHAMAPCOMPOSITE

/*
The 14 terrain blend masks packed side by side into one alpha texture, so that
every blend between terrain textures is drawn with the same texture. Mask i
(in the order of g_AlphaMapNames) occupies s + 4 columns: two padding columns
repeating its first column, its s columns, two repeating its last, so that
linear filtering at a mask's border never reads its neighbour. The composite
is s high and as wide as the smallest power of two holding 14 (s + 4) columns.

Every mask must be square, of the first mask's size and depth; the size must
be a power of two. A mask that breaks that, or fails to load, fails the whole
composite with an error naming it: a composite of mixed masks would blend the
terrain with garbage.
*/

#include <string>
#include <vector>

#include "lib/types.h"

const size_t NUM_ALPHA_MAPS = 14;

// The mask files in "art/textures/terrain/alphamaps/standard", in order.
extern const char* const g_AlphaMapNames[NUM_ALPHA_MAPS];

// One mask as loaded: its pixels, rows in file order, bpp / 8 bytes apart.
struct SAlphaMapImage
{
	const u8* data = nullptr;
	size_t width = 0;
	size_t height = 0;
	size_t bpp = 0;
};

struct SAlphaMapComposite
{
	size_t width = 0;
	size_t height = 0;
	// One alpha byte a pixel, width x height.
	std::vector<u8> pixels;
	// u0, u1, v0, v1 of each mask.
	float coords[NUM_ALPHA_MAPS][4] = {};
};

// Packs the masks; false with the reason (naming the mask) in error.
bool PackAlphaMaps(const SAlphaMapImage (&masks)[NUM_ALPHA_MAPS], SAlphaMapComposite& out, std::string& error);

#endif
