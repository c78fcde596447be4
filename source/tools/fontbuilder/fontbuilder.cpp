// Renders the sample mod's bitmap fonts from the DejaVu faces that Debian
// installs: for each font a glyph table "fonts/<name>.fnt" (version 101) and
// its texture "fonts/<name>.png", written through the engine's image codecs.
//
//   fontbuilder <mod folder> [<folder of the DejaVu faces>]
//
// The glyphs are printable ASCII, the Latin, Greek, Cyrillic and Hebrew
// letters (and the Latin-1 signs) that the face has, and U+FFFD (the stand-in
// for characters a font lacks), packed in rows into a texture whose width is
// a power of two.
// Plain fonts are alpha textures; a stroked font is RGBA: white letters with a
// one-pixel black outline, for text over any background. The first row of
// glyphs starts at the texture's top edge.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "lib/allocators/dynarray.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"

namespace
{

struct SFontStyle
{
	const char* name;
	const char* face;
	int pixelSize;
	bool stroked;
};

// The fonts the shell and the sample GUI draw with: the "mono" ones of the
// monospaced face (the console and the profiler's tables line up by equal
// advances), the "sans" ones and the default of the proportional face.
const SFontStyle Fonts[] = {
	{ "mono-10", "DejaVuSansMono.ttf", 13, false },
	{ "mono-stroke-10", "DejaVuSansMono.ttf", 13, true },
	{ "sans-10", "DejaVuSans.ttf", 13, false },
	{ "default", "DejaVuSans.ttf", 14, false },
};

struct SGlyph
{
	unsigned codepoint;
	int w, h;		// bitmap size, outline included
	int left, top;	// bitmap origin relative to the pen on the baseline
	int advance;
	std::vector<unsigned char> fill, outline;	// w x h coverage
	int tx = 0, ty = 0;
};

// Coverage grown by one pixel in every direction.
std::vector<unsigned char> Dilate(const std::vector<unsigned char>& in, int w, int h)
{
	std::vector<unsigned char> out(in.size(), 0);
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			unsigned char m = 0;
			for (int dy = -1; dy <= 1; ++dy)
				for (int dx = -1; dx <= 1; ++dx)
				{
					const int sx = x + dx, sy = y + dy;
					if (sx >= 0 && sy >= 0 && sx < w && sy < h)
						m = std::max(m, in[sy * w + sx]);
				}
			out[y * w + x] = m;
		}
	return out;
}

// The blocks of the letters a player's name may be written in; of each, the
// characters the face has a glyph for. Combining marks are left out: a
// bitmap font draws each character on its own advance.
const struct SBlock
{
	unsigned first, last;
} Blocks[] = {
	{ 0x00A0, 0x024F },	// Latin-1 Supplement, Latin Extended-A and -B
	{ 0x1E00, 0x1EFF },	// Latin Extended Additional
	{ 0x0370, 0x03FF },	// Greek and Coptic
	{ 0x1F00, 0x1FFF },	// Greek Extended
	{ 0x0400, 0x052F },	// Cyrillic and its Supplement
	{ 0x05D0, 0x05F4 },	// Hebrew letters and punctuation
};

bool RenderGlyph(FT_Face face, unsigned codepoint, bool stroked, SGlyph& glyph)
{
	if (FT_Load_Char(face, codepoint, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
		return false;
	const FT_GlyphSlot slot = face->glyph;
	const FT_Bitmap& bitmap = slot->bitmap;
	const int pad = stroked ? 1 : 0;
	glyph.codepoint = codepoint;
	glyph.w = (int)bitmap.width + 2 * pad;
	glyph.h = (int)bitmap.rows + 2 * pad;
	glyph.left = slot->bitmap_left - pad;
	glyph.top = slot->bitmap_top + pad;
	glyph.advance = (int)(slot->advance.x >> 6);
	glyph.fill.assign((size_t)glyph.w * glyph.h, 0);
	for (unsigned y = 0; y < bitmap.rows; ++y)
		for (unsigned x = 0; x < bitmap.width; ++x)
			glyph.fill[(y + pad) * glyph.w + x + pad] = bitmap.buffer[y * bitmap.pitch + x];
	if (stroked)
		glyph.outline = Dilate(glyph.fill, glyph.w, glyph.h);
	return true;
}

bool WritePng(const std::string& path, int w, int h, int bpp, std::vector<unsigned char>& pixels)
{
	std::shared_ptr<u8> data(new u8[pixels.size()], std::default_delete<u8[]>());
	std::copy(pixels.begin(), pixels.end(), data.get());
	Tex t;
	const size_t flags = TEX_TOP_DOWN | (bpp == 8 ? TEX_GREY : TEX_ALPHA);
	if (tex_wrap((size_t)w, (size_t)h, (size_t)bpp, flags, data, 0, &t) < 0)
		return false;
	DynArray da;
	const bool encoded = tex_encode(&t, L".png", &da) == INFO::OK;
	bool written = false;
	if (encoded)
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out.write((const char*)da.base, (std::streamsize)da.pos);
		written = (bool)out;
		da_free(&da);
	}
	tex_free(&t);
	return written;
}

bool BuildFont(FT_Library library, const std::string& faces, const SFontStyle& style, const std::string& fontsFolder)
{
	FT_Face face;
	const std::string facePath = faces + "/" + style.face;
	if (FT_New_Face(library, facePath.c_str(), 0, &face) != 0)
	{
		fprintf(stderr, "fontbuilder: cannot open the face %s\n", facePath.c_str());
		return false;
	}
	FT_Set_Pixel_Sizes(face, 0, (FT_UInt)style.pixelSize);

	std::vector<SGlyph> glyphs;
	std::vector<unsigned> codepoints;
	for (unsigned c = 32; c < 127; ++c)
		codepoints.push_back(c);
	for (const SBlock& block : Blocks)
		for (unsigned c = block.first; c <= block.last; ++c)
			if (FT_Get_Char_Index(face, c) != 0)
				codepoints.push_back(c);
	codepoints.push_back(0xFFFD);
	std::sort(codepoints.begin(), codepoints.end());
	for (unsigned c : codepoints)
	{
		SGlyph glyph;
		if (RenderGlyph(face, c, style.stroked, glyph))
			glyphs.push_back(glyph);
	}
	const int lineSpacing = (int)(face->size->metrics.height >> 6);
	const int height = (int)(face->size->metrics.ascender >> 6);
	FT_Done_Face(face);

	// Rows of glyphs, 1 pixel apart, in a texture 512 pixels wide.
	const int textureW = 512;
	int x = 1, y = 0, rowH = 0;
	for (SGlyph& glyph : glyphs)
	{
		if (x + glyph.w + 1 > textureW)
		{
			x = 1;
			y += rowH + 1;
			rowH = 0;
		}
		glyph.tx = x;
		glyph.ty = y;
		x += glyph.w + 1;
		rowH = std::max(rowH, glyph.h);
	}
	int textureH = 1;
	while (textureH < y + rowH + 1)
		textureH *= 2;

	const int bytesPerPixel = style.stroked ? 4 : 1;
	std::vector<unsigned char> pixels((size_t)textureW * textureH * bytesPerPixel, 0);
	for (const SGlyph& glyph : glyphs)
		for (int gy = 0; gy < glyph.h; ++gy)
			for (int gx = 0; gx < glyph.w; ++gx)
			{
				// Upside down in its cell (see the table below).
				const int row = glyph.ty + glyph.h - 1 - gy;
				unsigned char* p = &pixels[(((size_t)row * textureW) + glyph.tx + gx) * bytesPerPixel];
				const unsigned char fill = glyph.fill[gy * glyph.w + gx];
				if (!style.stroked)
				{
					p[0] = fill;
					continue;
				}
				const unsigned char outline = glyph.outline[gy * glyph.w + gx];
				p[0] = p[1] = p[2] = fill;
				p[3] = std::max(fill, outline);
			}

	const std::string base = fontsFolder + "/" + style.name;
	if (!WritePng(base + ".png", textureW, textureH, bytesPerPixel * 8, pixels))
	{
		fprintf(stderr, "fontbuilder: cannot write %s.png\n", base.c_str());
		return false;
	}

	std::ofstream fnt(base + ".fnt", std::ios::trunc);
	fnt << "101\n" << textureW << " " << textureH << "\n" << (style.stroked ? "rgba" : "a") << "\n"
		<< glyphs.size() << "\n" << lineSpacing << "\n" << height << "\n";
	// The engine draws text with y upwards: a glyph's quad spans -oy to h - oy
	// about the baseline, so oy is its depth below the baseline, and its
	// texture rows run from -y / height upwards, wrapping at the texture's
	// height: a cell whose first image row is r is written at
	// (height - r) mod height, its glyph upside down in it.
	for (const SGlyph& glyph : glyphs)
		fnt << glyph.codepoint << " " << glyph.tx << " " << (textureH - glyph.ty) % textureH << " " << glyph.w << " "
			<< glyph.h << " " << glyph.left << " " << glyph.h - glyph.top << " " << glyph.advance << "\n";
	if (!fnt)
	{
		fprintf(stderr, "fontbuilder: cannot write %s.fnt\n", base.c_str());
		return false;
	}
	printf("%s: %d glyphs, %dx%d\n", style.name, (int)glyphs.size(), textureW, textureH);
	return true;
}

}

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		fprintf(stderr, "usage: fontbuilder <mod folder> [<folder of the DejaVu faces>]\n");
		return 1;
	}
	const std::string fontsFolder = std::string(argv[1]) + "/fonts";
	const std::string faces = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu";

	FT_Library library;
	if (FT_Init_FreeType(&library) != 0)
	{
		fprintf(stderr, "fontbuilder: FreeType does not start\n");
		return 1;
	}
	tex_codec_register_all();
	bool ok = true;
	for (const SFontStyle& style : Fonts)
		ok = BuildFont(library, faces, style, fontsFolder) && ok;
	tex_codec_unregister_all();
	FT_Done_FreeType(library);
	return ok ? 0 : 1;
}
