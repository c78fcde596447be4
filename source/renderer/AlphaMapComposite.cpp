/*
 * Checks that the fourteen masks agree in size and depth, then copies the first byte of each pixel
 * into one wide alpha image and records where each mask lies in it; out is written only once the
 * checks have passed.
 */
#include "renderer/AlphaMapComposite.h"

const char* const g_AlphaMapNames[NUM_ALPHA_MAPS] = {
	"blendcircle.png", "blendlshape.png", "blendedge.png", "blendedgecorner.png", "blendedgetwocorners.png",
	"blendfourcorners.png", "blendtwooppositecorners.png", "blendlshapecorner.png", "blendtwocorners.png",
	"blendcorner.png", "blendtwoedges.png", "blendthreecorners.png", "blendushape.png", "blendbad.png"
};

bool PackAlphaMaps(const SAlphaMapImage (&masks)[NUM_ALPHA_MAPS], SAlphaMapComposite& out, std::string& error)
{
	// The first mask sets the size and depth that the others must share, so the test after the
	// loop holds for all of them.
	const size_t s = masks[0].width;
	const size_t bpp = masks[0].bpp;
	for (size_t i = 0; i < NUM_ALPHA_MAPS; ++i)
	{
		const SAlphaMapImage& mask = masks[i];
		if (!mask.data || mask.width != mask.height)
		{
			error = std::string("alpha map \"") + g_AlphaMapNames[i] + "\" is not square";
			return false;
		}
		if (mask.width != s || mask.bpp != bpp)
		{
			error = std::string("alpha map \"") + g_AlphaMapNames[i] + "\" differs from \"" + g_AlphaMapNames[0]
				+ "\" in size or pixel depth";
			return false;
		}
	}
	if (s == 0 || (s & (s - 1)) != 0 || bpp < 8 || bpp % 8 != 0)
	{
		error = "alpha maps must be a power of two wide with whole bytes a pixel";
		return false;
	}

	const size_t stride = s + 4;
	// For example, with s = 32 each mask takes 36 columns, 14 of them take 504, and w becomes 512.
	size_t w = 1;
	while (w < NUM_ALPHA_MAPS * stride)
		w *= 2;
	out.width = w;
	out.height = s;
	out.pixels.assign(w * s, 0);

	const size_t step = bpp / 8;
	for (size_t i = 0; i < NUM_ALPHA_MAPS; ++i)
	{
		// First column of the mask proper, after its two padding columns.
		const size_t o = i * stride + 2;
		for (size_t r = 0; r < s; ++r)
		{
			const u8* src = masks[i].data + r * s * step;
			u8* dst = &out.pixels[r * w];
			dst[o - 2] = dst[o - 1] = src[0];
			for (size_t c = 0; c < s; ++c)
				dst[o + c] = src[c * step];
			dst[o + s] = dst[o + s + 1] = src[(s - 1) * step];
		}
		// The range leaves out the padding: with s = 32, mask 1 has o = 38 and spans 38/512 to
		// 70/512.
		out.coords[i][0] = float(o) / float(w);
		out.coords[i][1] = float(o + s) / float(w);
		out.coords[i][2] = 0.f;
		out.coords[i][3] = 1.f;
	}
	return true;
}
