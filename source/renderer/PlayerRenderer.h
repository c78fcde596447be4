#ifndef INCLUDED_PLAYERRENDERER
#define INCLUDED_PLAYERRENDERER

/*
Player colour on the fixed-function path. A player-coloured texture's alpha
is a mask: 1 keeps the texel's own colour, 0 tints it by the player colour.
With T the texture colour, a its alpha, L the lit vertex colour and P the
model's object colour (its player's colour when the material uses one), the
fast and slow modifiers both draw T L (a + (1 - a) P):
- FastPlayerColorRender in one pass over three texture units;
- SlowPlayerColorRender in two passes over two units, the second blended
  over the first where a < 1;
and SolidPlayerColorRender draws untextured models in their flat player
colour (silhouettes). The renderer picks fast or slow by its fastPlayerColor
option and IsAvailable.
*/

#include "renderer/RenderModifiers.h"

class FastPlayerColorRender : public RenderModifier
{
public:
	// Needs three texture units: check IsAvailable first.
	FastPlayerColorRender();

	// Whether the card has the texture units the one-pass form needs.
	static bool IsAvailable();

	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
	void PrepareModel(int pass, CModel* model) override;
};

class SlowPlayerColorRender : public RenderModifier
{
public:
	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
	void PrepareModel(int pass, CModel* model) override;
};

class SolidPlayerColorRender : public RenderModifier
{
public:
	int BeginPass(int pass) override;
	bool EndPass(int pass) override;
	void PrepareTexture(int pass, std::shared_ptr<CTexture>& texture) override;
	void PrepareModel(int pass, CModel* model) override;
};

#endif
