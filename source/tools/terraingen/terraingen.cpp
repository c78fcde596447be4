// Writes the sample mod's terrain blend masks: the 14 grey 64 x 64 images of
// "art/textures/terrain/alphamaps/standard". A mask is bright where the tile
// keeps its own texture and dark where the blended neighbour's texture shows;
// each is drawn for the neighbours that carry the neighbour texture in the
// first pattern the blend classification maps to it, in the mask's own
// orientation (u along x from neighbour 0, v along z from neighbour 2).
//
//     terraingen <mod folder>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "kt/CStr.h"
#include "kt/Filesystem.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"
#include "renderer/AlphaMapComposite.h"

namespace
{
	const int SIZE = 64;

	// Which of the eight neighbours (0: -x, then counter-clockwise in steps
	// of 45 degrees: 1 -x-z, 2 -z, 3 +x-z, 4 +x, 5 +x+z, 6 +z, 7 -x+z) carry
	// the blended texture, as bits.
	const unsigned g_Carrying[NUM_ALPHA_MAPS] = {
		0xFF,	// circle: all of them
		0xF8,	// L shape: 3 to 7
		0xE0,	// edge: 5, 6, 7
		0xE8,	// edge and corner: 3, 5, 6, 7
		0xEA,	// edge and two corners: 1, 3, 5, 6, 7
		0xAA,	// four corners
		0x88,	// two opposite corners: 3 and 7
		0xEB,	// L shape and corner: 0, 1, 3, 5, 6, 7
		0xA0,	// two corners: 5 and 7
		0x80,	// corner: 7
		0xEE,	// two edges: 1, 2, 3, 5, 6, 7
		0xA8,	// three corners: 3, 5, 7
		0xFE,	// U shape: all but 0
		0x00	// bad: none, drawn as a grey the eye notices
	};

	// How much of the tile's own texture shows at (u, v) next to a carrying
	// neighbour: 0 at the shared edge or corner, 1 from half a tile away.
	float Own(int k, float u, float v)
	{
		const float cu[8] = { 0, 0, 0.5f, 1, 1, 1, 0.5f, 0 };
		const float cv[8] = { 0.5f, 0, 0, 0, 0.5f, 1, 1, 1 };
		float d;
		if (k % 2 == 0)
			d = (k == 0 || k == 4) ? std::fabs(u - cu[k]) : std::fabs(v - cv[k]);
		else
			d = std::hypot(u - cu[k], v - cv[k]);
		return std::min(1.f, d / 0.5f);
	}

	bool WriteMask(size_t index)
	{
		std::shared_ptr<u8> pixels(new u8[SIZE * SIZE], std::default_delete<u8[]>());
		for (int y = 0; y < SIZE; ++y)
			for (int x = 0; x < SIZE; ++x)
			{
				const float u = (x + 0.5f) / SIZE, v = (y + 0.5f) / SIZE;
				float own = 1.f;
				for (int k = 0; k < 8; ++k)
					if (g_Carrying[index] & (1u << k))
						own = std::min(own, Own(k, u, v));
				if (g_Carrying[index] == 0)
					own = 0.5f;
				pixels.get()[y * SIZE + x] = u8(std::lround(own * 255.f));
			}
		Tex t;
		if (tex_wrap(SIZE, SIZE, 8, TEX_GREY, pixels, 0, &t) < 0)
			return false;
		const Path path = Path(L"art/textures/terrain/alphamaps/standard") / CStr8(g_AlphaMapNames[index]).FromUTF8();
		const bool ok = tex_write(&t, g_VFS, path) >= 0;
		tex_free(&t);
		return ok;
	}
}

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		fprintf(stderr, "usage: %s <mod folder>\n", argv[0]);
		return 2;
	}
	setlocale(LC_CTYPE, "C.UTF-8");
	timer_LatchStartTime();
	tex_codec_register_all();
	g_VFS = CreateVfs(1024 * 1024);
	if (g_VFS->Mount(L"", Path(std::string(argv[1])) / L"", 0, 0) != INFO::OK)
	{
		fprintf(stderr, "%s: cannot mount %s\n", argv[0], argv[1]);
		return 1;
	}
	for (size_t i = 0; i < NUM_ALPHA_MAPS; ++i)
		if (!WriteMask(i))
		{
			fprintf(stderr, "%s: writing %s failed\n", argv[0], g_AlphaMapNames[i]);
			return 1;
		}
	g_VFS.reset();
	tex_codec_unregister_all();
	return 0;
}
