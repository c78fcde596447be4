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
		return WrapPixels(pathname, 4, 4, pixels, GL_NEAREST);
	}

	// A texture of w x h RGB pixels, uploaded with the minification filter
	// (a mipmapping one makes its mipmaps).
	static CTexturePtr WrapPixels(const Path& pathname, size_t w, size_t h, const std::shared_ptr<u8>& rgb, GLint filter)
	{
		Tex t;
		EXPECT_EQ(INFO::OK, tex_wrap(w, h, 24, 0, rgb, 0, &t));
		Handle handle = ogl_tex_wrap(&t, g_VFS, pathname);
		EXPECT_GT(handle, 0);
		ogl_tex_set_filter(handle, filter);
		EXPECT_EQ(INFO::OK, ogl_tex_upload(handle));
		CTexturePtr texture(new CTexture(handle, CTextureProperties(pathname), nullptr));
		ogl_tex_free(handle);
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
