/*
 * Holds the process-wide pointer through which overlay code finds its rectangle drawer.
 */
#include "kt/RectRenderer.h"

static IRectRenderer* s_RectRenderer = nullptr;

IRectRenderer* GetRectRenderer()
{
	return s_RectRenderer;
}

void SetRectRenderer(IRectRenderer* renderer)
{
	s_RectRenderer = renderer;
}
