/*
 * CImage: one sprite over the object's whole rectangle.
 */

#ifndef INCLUDED_CIMAGE
#define INCLUDED_CIMAGE

#include "gui/IGUIObject.h"

class CImage : public IGUIObject
{
public:
	CImage();
	static IGUIObject* ConstructObject() { return new CImage(); }
	void Draw() override;
	bool DrawsThroughPage() const override { return true; }
};

#endif
