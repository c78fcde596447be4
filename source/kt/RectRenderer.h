/*
 * Untextured rectangles for the engine's text overlays (the profile viewer's
 * panel and row strips; the console's background), drawn with the current
 * model-view, colour and blending of the text renderer (kt/TextRenderer.h).
 *
 * The graphics code installs one implementation beside its text renderer
 * (SetRectRenderer); while none is installed, overlays draw no backgrounds.
 *
 * Main thread only (it needs the graphics context).
 */

#ifndef INCLUDED_KT_RECTRENDERER
#define INCLUDED_KT_RECTRENDERER

class IRectRenderer
{
public:
	virtual ~IRectRenderer() {}

	// Fills the rectangle between the two corners (in either order), in
	// pixels of the current model-view, with the current colour, untextured.
	virtual void FillRect(float x0, float y0, float x1, float y1) = 0;
};

// The installed implementation, or null. Not owned.
IRectRenderer* GetRectRenderer();
void SetRectRenderer(IRectRenderer* renderer);

#endif // INCLUDED_KT_RECTRENDERER
