// Writes the sample mod's terrain textures and blend masks. The textures are
// 64 x 64 images of "art/textures/terrain/types" that tile seamlessly, each of
// its own colour and grain, so that the kinds of ground can be told apart:
// grass, the darker grass of the map edges ("grass.1"), flowered meadow,
// bare earth and the ponds' shallow and deep beds. The masks are the 14 grey
// 64 x 64 images of "art/textures/terrain/alphamaps/standard". A mask is bright where the tile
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

	// A value in 0..1 for the integer lattice point, the same for every run.
	float Hash(u32 x, u32 y, u32 seed)
	{
		u32 h = x * 374761393u + y * 668265263u + seed * 2246822519u;
		h = (h ^ (h >> 13)) * 1274126177u;
		return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.f;
	}

	// Smooth noise of the given period in texels, wrapping at SIZE so that
	// the texture tiles without a seam.
	float Noise(int x, int y, int period, u32 seed)
	{
		const int cells = SIZE / period;
		const float fx = (float)x / period, fy = (float)y / period;
		const int x0 = (int)fx, y0 = (int)fy;
		const float tx = fx - x0, ty = fy - y0;
		const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
		auto at = [&](int i, int j) { return Hash((u32)(i % cells), (u32)(j % cells), seed); };
		const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
		const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
		return top + (bottom - top) * sy;
	}

	struct STerrainLook
	{
		const wchar_t* path;
		u8 base[3];
		float grain;		// brightness swing of the fine noise
		float patches;		// brightness swing of the broad patches
		u8 speck[2][3];		// colours of the specks (flowers, pebbles)
		float speckShare;	// the share of texels that are specks
	};

	const STerrainLook g_Looks[] = {
		{ L"grass/grass.png", { 60, 140, 50 }, 0.16f, 0.12f, { { 40, 105, 35 }, { 85, 165, 60 } }, 0.08f },
		{ L"grass/grass.1.png", { 42, 108, 40 }, 0.14f, 0.18f, { { 30, 80, 30 }, { 60, 130, 45 } }, 0.06f },
		{ L"grass/meadow.png", { 122, 162, 64 }, 0.12f, 0.10f, { { 235, 232, 205 }, { 228, 196, 60 } }, 0.05f },
		{ L"dirt.png", { 120, 90, 60 }, 0.18f, 0.14f, { { 150, 130, 100 }, { 85, 62, 42 } }, 0.06f },
		{ L"water/shallow.png", { 40, 90, 160 }, 0.08f, 0.08f, { { 55, 105, 170 }, { 35, 80, 145 } }, 0.03f },
		{ L"water/deep.png", { 20, 50, 120 }, 0.06f, 0.08f, { { 28, 60, 130 }, { 16, 42, 108 } }, 0.02f },
	};

	bool WriteTerrainTexture(const STerrainLook& look, u32 seed)
	{
		std::shared_ptr<u8> pixels(new u8[SIZE * SIZE * 3], std::default_delete<u8[]>());
		for (int y = 0; y < SIZE; ++y)
			for (int x = 0; x < SIZE; ++x)
			{
				const float light = 1.f + look.patches * (2.f * Noise(x, y, 16, seed) - 1.f) +
					look.grain * (Noise(x, y, 2, seed + 1) - 0.5f) + look.grain * (Hash((u32)x, (u32)y, seed + 2) - 0.5f);
				const float speck = Hash((u32)x, (u32)y, seed + 3);
				u8* p = pixels.get() + (y * SIZE + x) * 3;
				for (int c = 0; c < 3; ++c)
				{
					float value = look.base[c] * light;
					if (speck < look.speckShare)
						value = look.speck[speck < look.speckShare / 2 ? 0 : 1][c];
					p[c] = (u8)std::max(0L, std::min(255L, std::lround(value)));
				}
			}
		Tex t;
		if (tex_wrap(SIZE, SIZE, 24, 0, pixels, 0, &t) < 0)
			return false;
		const bool ok = tex_write(&t, g_VFS, Path(L"art/textures/terrain/types") / look.path) >= 0;
		tex_free(&t);
		return ok;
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
	for (size_t i = 0; i < sizeof(g_Looks) / sizeof(g_Looks[0]); ++i)
		if (!WriteTerrainTexture(g_Looks[i], (u32)i * 4))
		{
			fprintf(stderr, "%s: writing %ls failed\n", argv[0], g_Looks[i].path);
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
