/*
 * Turns a named sprite into a list of quads and later replays that list through fixed-function
 * OpenGL. UpdateDrawCallCache finds or makes the sprite, then settles the rectangle, texture,
 * blending and effect of its images; Draw walks the result in order and works out texture
 * coordinates as it goes. The calls keep pointers to images inside the caller's sprite map, so
 * those sprites must outlive the cache unchanged. An effect's Set changes texture-environment
 * state, and its Unset must follow the quad before the next call is drawn.
 */
#include "gui/GUIRenderer.h"

#include <cmath>

#include "graphics/TextureManager.h"
#include "gui/CGUISprite.h"
#include "gui/GUIutil.h"
#include "lib/ogl.h"

namespace
{
	CTextureManager* g_TextureManager = nullptr;

	bool IsUnset(const CColor& c)
	{
		return c == GUIUnsetColor();
	}

	// Adds a colour, alpha included, to the texture. GL clamps the primary colour to 0..1, so the
	// constructor picks a combine method that lets the stored components stay in that range.
	class Effect_AddColor : public GUIRenderer::IGLState
	{
	public:
		explicit Effect_AddColor(const CColor& c)
		{
			const auto allIn = [&c](float lo, float hi) {
				return c.r >= lo && c.r <= hi && c.g >= lo && c.g <= hi && c.b >= lo && c.b <= hi && c.a >= lo && c.a <= hi;
			};
			if (allIn(0.f, 1.f))
			{
				m_Color = c;
				m_Method = GL_ADD;
			}
			else if (allIn(-1.f, 0.f))
			{
				m_Color = CColor(-c.r, -c.g, -c.b, -c.a);
				m_Method = GL_SUBTRACT;
			}
			else
			{
				if (!allIn(-0.5f, 0.5f))
					LOGWARNING(L"add_color effect has some components above 127 and some below -127 - colours will be clamped");
				// GL_ADD_SIGNED computes texture + colour - 0.5, so the bias added here cancels
				// out: 0.25 is stored as 0.75 and -0.25 as 0.25. Only -0.5 to 0.5 fits.
				m_Color = CColor(c.r + 0.5f, c.g + 0.5f, c.b + 0.5f, c.a + 0.5f);
				m_Method = GL_ADD_SIGNED;
			}
		}

		void Set(const CTexturePtr& texture) override
		{
			glEnable(GL_TEXTURE_2D);
			glColor4f(m_Color.r, m_Color.g, m_Color.b, m_Color.a);
			glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
			glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, m_Method);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, m_Method);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PRIMARY_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
			texture->Bind(0);
		}

		void Unset() override { glColor4f(1.f, 1.f, 1.f, 1.f); }

	private:
		CColor m_Color;
		GLint m_Method;
	};

	// Multiplies the texture by a colour whose red, green and blue may exceed 1. They are divided
	// by 1, 2 or 4, the only values GL_RGB_SCALE accepts, and the scale multiplies them back after
	// the combine.
	class Effect_MultiplyColor : public GUIRenderer::IGLState
	{
	public:
		explicit Effect_MultiplyColor(const CColor& c)
		{
			if (c.r <= 1.f && c.g <= 1.f && c.b <= 1.f)
			{
				m_Color = c;
				m_Scale = 1;
			}
			else if (c.r <= 2.f && c.g <= 2.f && c.b <= 2.f)
			{
				// For example (1.5, 1, 0.5) is stored as (0.75, 0.5, 0.25) with scale 2. Alpha
				// stays as it is because GL_RGB_SCALE does not touch it.
				m_Color = CColor(c.r / 2.f, c.g / 2.f, c.b / 2.f, c.a);
				m_Scale = 2;
			}
			else
			{
				if (c.r > 4.f || c.g > 4.f || c.b > 4.f)
					LOGWARNING(L"multiply_color effect has a component >1020 - colours will be clamped");
				m_Color = CColor(c.r / 4.f, c.g / 4.f, c.b / 4.f, c.a);
				m_Scale = 4;
			}
		}

		void Set(const CTexturePtr& texture) override
		{
			glEnable(GL_TEXTURE_2D);
			glColor4f(m_Color.r, m_Color.g, m_Color.b, m_Color.a);
			if (m_Scale == 1)
				glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
			else
			{
				glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
				glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
				glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
				glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
				glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
				glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
				glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
				glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
				glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
				glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
				glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
				glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, (float)m_Scale);
			}
			texture->Bind(0);
		}

		void Unset() override
		{
			// The scale is lasting state of the texture unit; left at 2 or 4 it would brighten
			// later GL_COMBINE draws.
			if (m_Scale != 1)
				glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.f);
			glColor4f(1.f, 1.f, 1.f, 1.f);
		}

	private:
		CColor m_Color;
		int m_Scale;
	};

	// Greys the texture on two units, because GL_DOT3_RGB reads its inputs as signed values around
	// 0.5 and the texture must first be moved into the upper half.
	class Effect_Greyscale : public GUIRenderer::IGLState
	{
	public:
		void Set(const CTexturePtr& texture) override
		{
			// Stage 0: half the texture plus one half; stage 1: the dot
			// product with weights that make 0.3 r + 0.59 g + 0.11 b of it.
			pglActiveTextureARB(GL_TEXTURE0);
			glEnable(GL_TEXTURE_2D);
			texture->Bind(0);
			glColor4f(0.5f, 0.5f, 0.5f, 1.f);
			const float white[4] = { 1.f, 1.f, 1.f, 1.f };
			glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
			glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
			glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_PRIMARY_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);

			pglActiveTextureARB(GL_TEXTURE1);
			// Stage 1 reads only the previous result and the constant, but a unit takes part only
			// while texturing is enabled on it with a complete texture, hence the second bind.
			glEnable(GL_TEXTURE_2D);
			texture->Bind(1);
			pglActiveTextureARB(GL_TEXTURE1);
			// Dot3 gives 4 * sum((a - 0.5) * (b - 0.5)). As a - 0.5 is half the texture, red
			// counts 4 * 0.5 * 0.15 = 0.3; green and blue give 0.59 and 0.11 likewise.
			const float weights[4] = { 0.65f, 0.795f, 0.555f, 1.f };
			glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, weights);
			glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
			glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
			glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
			// Some drivers refuse dot3 here; the error is expected and dropped.
			while (glGetError() == GL_INVALID_ENUM)
			{
			}
		}

		void Unset() override
		{
			// Unit 1 is still the active one, so this must come before the switch; unit 0 is then
			// left active for Draw, which disables it itself.
			glDisable(GL_TEXTURE_2D);
			pglActiveTextureARB(GL_TEXTURE0);
			glColor4f(1.f, 1.f, 1.f, 1.f);
		}
	};

	// The whole rectangle, as sprites made from a name have it.
	CClientArea WholeArea()
	{
		return CClientArea(CRect(0, 0, 0, 0), CRect(0, 0, 100, 100));
	}
}

void GUIRenderer::SetTextureManager(CTextureManager* textureManager)
{
	g_TextureManager = textureManager;
}

CTextureManager* GUIRenderer::GetTextureManager()
{
	return g_TextureManager;
}

void GUIRenderer::DrawCalls::clear()
{
	// The vector's own clear would drop the pointers without deleting the effects.
	for (SDrawCall& call : *this)
		delete call.m_Effect;
	std::vector<SDrawCall>::clear();
}

void GUIRenderer::UpdateDrawCallCache(DrawCalls& calls, const CStr8& spriteName, const CRect& size, int cellID,
	std::map<CStr8, CGUISprite>& sprites)
{
	// Emptied first, so every early return below leaves a cache that draws nothing.
	calls.clear();
	if (size.left == size.right && size.top == size.bottom)
		return;

	std::map<CStr8, CGUISprite>::iterator it = sprites.find(spriteName);
	if (it == sprites.end())
	{
		CGUISprite sprite;
		SGUIImage image;
		image.m_Size = WholeArea();
		image.m_TextureSize = WholeArea();
		if (spriteName.compare(0, 10, "stretched:") == 0)
			image.m_TextureName = Path(L"art/textures/ui") / CStr8(spriteName.substr(10)).FromUTF8();
		else if (spriteName.compare(0, 7, "colour:") == 0)
		{
			const CStrW value = CStr8(spriteName.substr(7)).FromUTF8();
			if (!GUIParseColor(value, image.m_BackColor, 255.f))
			{
				LOGERROR(L"GUI: Error parsing sprite 'colour' (\"%ls\")", value.c_str());
				return;
			}
		}
		else
		{
			LOGERROR(L"Trying to use a sprite that doesn't exist (\"%hs\").", spriteName.c_str());
			return;
		}
		sprite.AddImage(image);
		// Kept in the map, so the name is parsed once and the image pointers taken below stay
		// valid: std::map does not move its elements on later inserts. A name that fails is not
		// stored and is reported again at the next rebuild.
		it = sprites.insert(std::make_pair(spriteName, sprite)).first;
	}

	const std::vector<SGUIImage>& images = it->second.m_Images;
	calls.reserve(images.size());
	for (const SGUIImage& image : images)
	{
		SDrawCall call(&image);
		const CRect rect = image.m_Size.GetClientArea(size);
		// Images of no width or height are dropped before an effect is allocated, so skipping
		// leaks nothing.
		if (rect.GetWidth() == 0.f || rect.GetHeight() == 0.f)
			continue;
		call.m_QuadRect = rect;
		if (image.m_RoundCoordinates)
		{
			// Rounds to whole pixels by truncating after adding a half: 10.4 becomes 10 and 10.6
			// becomes 11. Only the drawn quad is rounded; m_ImageRect keeps the exact rectangle
			// for the texture coordinates.
			call.m_QuadRect.left = (float)(int)(rect.left + 0.5f);
			call.m_QuadRect.top = (float)(int)(rect.top + 0.5f);
			call.m_QuadRect.right = (float)(int)(rect.right + 0.5f);
			call.m_QuadRect.bottom = (float)(int)(rect.bottom + 0.5f);
		}

		if (image.m_TextureName.empty())
		{
			call.m_HasTexture = false;
			call.m_Blend = std::fabs(image.m_BackColor.a - 1.f) >= 0.0000001f;
		}
		else if (g_TextureManager)
		{
			CTextureProperties props(image.m_TextureName);
			props.SetFilter(GL_LINEAR_MIPMAP_LINEAR);
			props.SetWrap(image.m_WrapMode);
			props.SetMaxAnisotropy(1.f);
			call.m_Texture = g_TextureManager->CreateTexture(props);
			call.m_Texture->Prefetch();
			call.m_HasTexture = true;
			call.m_Blend = false;
			call.m_ImageRect = rect;
			call.m_CellIndex = cellID;
		}
		else
			continue;

		call.m_BackColor = image.m_BackColor;
		call.m_BorderColor = image.m_Border ? image.m_BorderColor : GUIUnsetColor();
		call.m_Z = image.m_DeltaZ;

		if (image.m_Effects)
		{
			const SGUIImageEffects& fx = *image.m_Effects;
			// An add colour wins over a multiply colour, which wins over greyscale. A negative
			// alpha term or an alpha factor other than 1 may make an opaque texture translucent,
			// so blending is forced.
			if (!IsUnset(fx.m_AddColor))
			{
				call.m_Effect = new Effect_AddColor(fx.m_AddColor);
				if (fx.m_AddColor.a < 0.f)
					call.m_Blend = true;
			}
			else if (!IsUnset(fx.m_MultiplyColor))
			{
				call.m_Effect = new Effect_MultiplyColor(fx.m_MultiplyColor);
				if (fx.m_MultiplyColor.a != 1.f)
					call.m_Blend = true;
			}
			else if (fx.m_Greyscale)
				call.m_Effect = new Effect_Greyscale();
		}
		calls.push_back(call);
	}
}

CRect GUIRenderer::SDrawCall::ComputeTexCoords() const
{
	return ComputeTexCoords(m_Texture ? (float)m_Texture->GetWidth() : 0.f, m_Texture ? (float)m_Texture->GetHeight() : 0.f);
}

CRect GUIRenderer::SDrawCall::ComputeTexCoords(float w, float h) const
{
	// Without a texture size the whole texture is used, which also avoids dividing by zero below.
	if (w == 0.f || h == 0.f)
		return CRect(0, 0, 1, 1);

	CRect block = m_Image->m_TextureSize.GetClientArea(m_ImageRect);
	if (m_Image->m_FixedHAspectRatio != 0.f)
		block.right = block.left + block.GetHeight() * m_Image->m_FixedHAspectRatio;

	CRect source;
	if (m_Image->m_TexturePlacementInFile != CRect())
		source = m_Image->m_TexturePlacementInFile;
	else if ((int)m_Image->m_CellSize.cx != 0)
	{
		const int cellWidth = (int)m_Image->m_CellSize.cx;
		const int cellHeight = (int)m_Image->m_CellSize.cy;
		// Cells are numbered row by row. A texture 256 wide with 64 x 64 cells has 4 per row, so
		// cell 6 is column 2, row 1: texels (128, 64) to (192, 128). The minimum of 1 keeps a cell
		// wider than the texture from causing a division by zero.
		const int perRow = std::max(1, (int)w / cellWidth);
		const int col = m_CellIndex % perRow;
		const int row = m_CellIndex / perRow;
		source = CRect((float)(cellWidth * col), (float)(cellHeight * row), (float)(cellWidth * (col + 1)),
			(float)(cellHeight * (row + 1)));
	}
	else
		source = CRect(0, 0, w, h);

	// Texels per GUI pixel. An image 200 wide with a block 100 wide from the same corner, showing
	// all of a 64-texel texture, gets 0.64: coordinates run from 0 to 128 texels, then from 0 to 2
	// after the division, which is two repeats under a repeating wrap mode.
	const float sx = source.GetWidth() / block.GetWidth();
	const float sy = source.GetHeight() / block.GetHeight();
	const CPos offset = source.TopLeft() - block.TopLeft();
	CRect coords = m_ImageRect - m_ImageRect.TopLeft();
	coords = coords.Scale(sx, sy);
	coords = coords + m_ImageRect.TopLeft() + offset;
	coords.left /= w;
	coords.right /= w;
	coords.top /= h;
	coords.bottom /= h;
	return coords;
}

void GUIRenderer::Draw(DrawCalls& calls)
{
	glDisable(GL_BLEND);
	// Favours sharper mipmap levels; set back to 0 at the end because the bias outlives this
	// function.
	glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, -1.f);

	for (SDrawCall& call : calls)
	{
		const CRect& q = call.m_QuadRect;
		if (call.m_HasTexture)
		{
			if (call.m_Effect)
				call.m_Effect->Set(call.m_Texture);
			else
			{
				glEnable(GL_TEXTURE_2D);
				glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
				call.m_Texture->Bind(0);
			}
			if (call.m_Blend || call.m_Texture->HasAlpha())
			{
				glEnable(GL_BLEND);
				glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
			}
			const CRect t = call.ComputeTexCoords();
			glBegin(GL_QUADS);
			glTexCoord2f(t.right, t.bottom);
			glVertex3f(q.right, q.bottom, call.m_Z);
			glTexCoord2f(t.left, t.bottom);
			glVertex3f(q.left, q.bottom, call.m_Z);
			glTexCoord2f(t.left, t.top);
			glVertex3f(q.left, q.top, call.m_Z);
			glTexCoord2f(t.right, t.top);
			glVertex3f(q.right, q.top, call.m_Z);
			glEnd();
			if (call.m_Effect)
				call.m_Effect->Unset();
			else
				glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
			glDisable(GL_TEXTURE_2D);
		}
		else
		{
			glDisable(GL_TEXTURE_2D);
			if (call.m_Blend)
			{
				glEnable(GL_BLEND);
				glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
			}
			const CColor& c = call.m_BackColor;
			glColor4f(c.r, c.g, c.b, c.a);
			glBegin(GL_QUADS);
			glVertex3f(q.right, q.bottom, call.m_Z);
			glVertex3f(q.left, q.bottom, call.m_Z);
			glVertex3f(q.left, q.top, call.m_Z);
			glVertex3f(q.right, q.top, call.m_Z);
			glEnd();
			if (!IsUnset(call.m_BorderColor))
			{
				const CColor& b = call.m_BorderColor;
				glColor4f(b.r, b.g, b.b, b.a);
				glBegin(GL_LINE_LOOP);
				// Moves the outline half a pixel inwards onto pixel centres: for edges at 10 and
				// 20 the lines run at 10.5 and 19.5, covering pixels 10 and 19, inside the quad.
				glVertex3f(q.left + 0.5f, q.top + 0.5f, call.m_Z);
				glVertex3f(q.right - 0.5f, q.top + 0.5f, call.m_Z);
				glVertex3f(q.right - 0.5f, q.bottom - 0.5f, call.m_Z);
				glVertex3f(q.left + 0.5f, q.bottom - 0.5f, call.m_Z);
				glEnd();
			}
			glColor4f(1.f, 1.f, 1.f, 1.f);
		}
		glDisable(GL_BLEND);
	}

	glTexEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 0.f);
}
