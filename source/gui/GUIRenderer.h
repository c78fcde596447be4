/*
 * Turns one sprite, for one rectangle and cell, into a cached list of draw
 * calls (textured or plain quads with their effects), and draws such a list
 * with fixed-function GL.
 *
 * Building the cache decides everything (rectangles, texture coordinates
 * inputs, blending, effects) so that a cache can be tested as data without a
 * window; Draw only issues GL calls. Textures come from the texture manager
 * installed with SetTextureManager (the renderer's); without one, textured
 * images draw nothing.
 *
 * Main thread only.
 */

#ifndef INCLUDED_GUIRENDERER
#define INCLUDED_GUIRENDERER

#include <map>
#include <memory>
#include <vector>

#include "kt/CStr.h"
#include "kt/Overlay.h"

class CGUISprite;
class CTexture;
class CTextureManager;
struct SGUIImage;
typedef std::shared_ptr<CTexture> CTexturePtr;

namespace GUIRenderer
{
	// An image effect: texture-environment state set before and unset after
	// one call.
	class IGLState
	{
	public:
		virtual ~IGLState() {}
		virtual void Set(const CTexturePtr& texture) = 0;
		virtual void Unset() = 0;
	};

	struct SDrawCall
	{
		SDrawCall(const SGUIImage* image) : m_Image(image) {}

		// Texture coordinates of a textured call, from the texture's size now.
		CRect ComputeTexCoords() const;
		// The same for a texture of width x height texels.
		CRect ComputeTexCoords(float width, float height) const;

		const SGUIImage* m_Image;
		bool m_HasTexture = false;
		CTexturePtr m_Texture;
		CRect m_ImageRect;
		int m_CellIndex = 0;
		bool m_Blend = false;
		IGLState* m_Effect = nullptr;	// owned by the cache
		CRect m_QuadRect;
		float m_Z = 0.f;
		CColor m_BorderColor{ -1.f, -1.f, -1.f, 1.f };
		CColor m_BackColor{ -1.f, -1.f, -1.f, 1.f };
	};

	// Owns its calls' effects: a copy starts empty and assignment leaves the
	// target as it was, so no effect is ever shared between caches.
	class DrawCalls : public std::vector<SDrawCall>
	{
	public:
		DrawCalls() {}
		DrawCalls(const DrawCalls&) : std::vector<SDrawCall>() {}
		DrawCalls& operator=(const DrawCalls&) { return *this; }
		~DrawCalls() { clear(); }
		void clear();
	};

	// Rebuilds the cache for the rectangle and cell. Unknown names starting
	// "stretched:" or "colour:" are made into sprites and added to sprites.
	void UpdateDrawCallCache(DrawCalls& calls, const CStr8& spriteName, const CRect& size, int cellID,
		std::map<CStr8, CGUISprite>& sprites);

	void Draw(DrawCalls& calls);

	// The texture manager textured images are made with; not owned.
	void SetTextureManager(CTextureManager* textureManager);
	CTextureManager* GetTextureManager();
}

#endif // INCLUDED_GUIRENDERER
