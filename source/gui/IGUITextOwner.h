/*
 * The mix-in of objects that show laid-out text. Layout is expensive, so the
 * texts are rebuilt lazily: a change of a setting that affects them, or of
 * the object's size, only marks them stale, and the next draw rebuilds them
 * once through the control's SetupText.
 */

#ifndef INCLUDED_IGUITEXTOWNER
#define INCLUDED_IGUITEXTOWNER

#include <vector>

#include "gui/IGUIObject.h"

struct SGUIText;

class IGUITextOwner : virtual public IGUIObject
{
public:
	~IGUITextOwner() override;

	void AddText(SGUIText* text);
	void HandleMessage(SGUIMessage& message) override;
	void UpdateCachedSize() override;
	void DrawText(int index, const CColor& color, const CPos& pos, float z, const CRect& clipping = CRect());
	bool MouseOverIcon() override;

	// Places the text's size in area by "text_align" and "text_valign".
	void CalculateTextPosition(CRect& area, CPos& pos, SGUIText& text);

	// Runs SetupText when the texts are stale (drawing does it first).
	void UpdateText();
	// Number of SetupText runs, for tests and the profile.
	int GetSetupCount() const { return m_SetupCount; }
	const std::vector<SGUIText*>& GetTexts() const { return m_GeneratedTexts; }

protected:
	// Refreshes m_GeneratedTexts from the settings.
	virtual void SetupText() = 0;

	std::vector<SGUIText*> m_GeneratedTexts;
	bool m_GeneratedTextsValid = false;
	int m_SetupCount = 0;
};

#endif
