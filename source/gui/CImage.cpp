/*
 * Draws one sprite over the object's cached rectangle: the constructor registers the settings, and
 * Draw reads the sprite and cell from them on each call.
 */
#include "gui/CImage.h"

#include "gui/CGUI.h"
#include "gui/GUIutil.h"

CImage::CImage()
{
	AddSetting(GUIST_CGUISpriteInstance, "sprite");
	AddSetting(GUIST_int, "cell_id");
	AddSetting(GUIST_CStrW, "tooltip");
	AddSetting(GUIST_CStr, "tooltip_style");
}

void CImage::Draw()
{
	if (!GetGUI())
		return;
	CGUISpriteInstance* sprite = nullptr;
	int cell = 0;
	GUI<CGUISpriteInstance>::GetSettingPointer(this, "sprite", sprite);
	GUI<int>::GetSetting(this, "cell_id", cell);
	GetGUI()->DrawSprite(*sprite, cell, GetBufferedZ(), m_CachedActualSize);
}
