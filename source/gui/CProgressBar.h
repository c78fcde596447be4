/*
 * CProgressBar: a value of 0..100 ("caption") drawn as a bar sprite over a
 * background, filled from the left; values outside are clamped.
 */

#ifndef INCLUDED_CPROGRESSBAR
#define INCLUDED_CPROGRESSBAR

#include "gui/IGUIObject.h"

class CProgressBar : public IGUIObject
{
public:
	CProgressBar();
	static IGUIObject* ConstructObject() { return new CProgressBar(); }
	void HandleMessage(SGUIMessage& message) override;
	void Draw() override;
	bool DrawsThroughPage() const override { return true; }
};

#endif
