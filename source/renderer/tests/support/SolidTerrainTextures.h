#ifndef INCLUDED_SOLIDTERRAINTEXTURES
#define INCLUDED_SOLIDTERRAINTEXTURES

// Terrain textures of one colour each, made in memory for drawing tests: a
// texture whose name (without folder and extension) is in the table takes
// that colour, every other one the default. Needs a GL context and the
// handle manager.

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "graphics/TerrainTextureEntry.h"
#include "graphics/TextureManager.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/tex/tex.h"

class SolidTerrainTextures : public ITerrainTextureLoader
{
public:
	struct RGB
	{
		u8 r, g, b;
	};

	SolidTerrainTextures(std::map<std::wstring, RGB> colours, RGB otherwise) : m_Colours(std::move(colours)), m_Default(otherwise) {}

	CTexturePtr CreateTexture(const Path& pathname) override
	{
		const auto found = m_Colours.find(pathname.Basename().string());
		const RGB colour = found == m_Colours.end() ? m_Default : found->second;
		std::shared_ptr<u8> pixels(new u8[4 * 4 * 3], std::default_delete<u8[]>());
		for (int i = 0; i < 16; ++i)
		{
			pixels.get()[3 * i] = colour.r;
			pixels.get()[3 * i + 1] = colour.g;
			pixels.get()[3 * i + 2] = colour.b;
		}
		Tex t;
		EXPECT_EQ(INFO::OK, tex_wrap(4, 4, 24, 0, pixels, 0, &t));
		Handle h = ogl_tex_wrap(&t, g_VFS, pathname);
		EXPECT_GT(h, 0);
		ogl_tex_set_filter(h, GL_NEAREST);
		EXPECT_EQ(INFO::OK, ogl_tex_upload(h));
		CTexturePtr texture(new CTexture(h, CTextureProperties(pathname), nullptr));
		ogl_tex_free(h);
		return texture;
	}

	bool TryGetBaseColor(const CTexturePtr&, u32& color) override
	{
		color = 0;
		return true;
	}

private:
	std::map<std::wstring, RGB> m_Colours;
	RGB m_Default;
};

#endif
