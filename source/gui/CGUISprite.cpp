#include "gui/CGUISprite.h"

CGUISpriteInstance& CGUISpriteInstance::operator=(const CStr8& spriteName)
{
	m_SpriteName = spriteName;
	m_DrawCallCache.clear();
	Invalidate();
	return *this;
}

CGUISpriteInstance& CGUISpriteInstance::operator=(const CGUISpriteInstance& other)
{
	// The calls are never shared (their effects are owned), so the target
	// rebuilds its own rather than keep calls of its old name.
	if (this != &other)
	{
		m_SpriteName = other.m_SpriteName;
		m_DrawCallCache.clear();
		Invalidate();
	}
	return *this;
}

void CGUISpriteInstance::Invalidate()
{
	m_CachedSize = CRect();
	m_CachedCellID = -1;
}

void CGUISpriteInstance::Draw(const CRect& rect, int cellID, std::map<CStr8, CGUISprite>& sprites)
{
	if (rect != m_CachedSize || cellID != m_CachedCellID)
	{
		GUIRenderer::UpdateDrawCallCache(m_DrawCallCache, m_SpriteName, rect, cellID, sprites);
		m_CachedSize = rect;
		m_CachedCellID = cellID;
		++m_Rebuilds;
	}
	GUIRenderer::Draw(m_DrawCallCache);
}
