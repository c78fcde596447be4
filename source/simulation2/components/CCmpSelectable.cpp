/*
 * Draws a coloured line on the ground around an entity while its highlight colour has a positive
 * alpha. A setter stores the colour, interpolation messages rebuild the line at the entity's
 * interpolated position, and render messages pass that line to the scene collector. Both steps
 * share one overlay member, so what is submitted has the newest colour but the points of the last
 * rebuild.
 */
#include "simulation2/components/ICmpSelectable.h"

#include "graphics/Overlay.h"
#include "renderer/Scene.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpFootprint.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/helpers/Render.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"

// The selection outline: presentation only and never saved, so a loaded game
// shows no highlight until a script sets one.
class CCmpSelectable : public ICmpSelectable
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Interpolate);
		componentManager.SubscribeToMessageType(MT_RenderSubmit);
	}

	DEFAULT_COMPONENT_ALLOCATOR(Selectable)

	static std::string GetSchema()
	{
		return "<a:help>Allows this entity to be selected by the player.</a:help>"
			"<a:example/>"
			"<empty/>";
	}

	SOverlayLine m_Overlay;

	void Init(const CParamNode&) override
	{
		// Alpha 0 makes HandleMessage ignore both messages until a colour is set.
		m_Overlay.m_Color = CColor(0.f, 0.f, 0.f, 0.f);
		m_Overlay.m_Thickness = 2;
	}

	void Deinit() override {}
	void Serialize(ISerializer&) override {}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		// Reads nothing from the stream, matching Serialize, which writes nothing; the two must
		// change together.
		Init(paramNode);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		// The negated test also turns away a NaN alpha, which "a <= 0" would let through.
		if (!(m_Overlay.m_Color.a > 0.f))
			return;
		switch (msg.GetType())
		{
		case MT_Interpolate:
			ConstructOutline(static_cast<const CMessageInterpolate&>(msg).offset);
			break;
		case MT_RenderSubmit:
			static_cast<const CMessageRenderSubmit&>(msg).collector.Submit(&m_Overlay);
			break;
		default:
			break;
		}
	}

	void SetSelectionHighlight(const CColor& colour) override
	{
		m_Overlay.m_Color = colour;
		// The swap frees the points' storage, which clear() would normally keep; the next
		// interpolation with a positive alpha builds them again.
		if (colour.a == 0.f)
			std::vector<float>().swap(m_Overlay.m_Coords);
	}

private:
	void ConstructOutline(float frameOffset)
	{
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition || !cmpPosition->IsInWorld())
			return;
		float x, z, rotY;
		cmpPosition->GetInterpolatedPosition2D(frameOffset, x, z, rotY);
		const bool floating = cmpPosition->IsFloating();
		m_Overlay.m_Coords.clear();

		CmpPtr<ICmpFootprint> cmpFootprint(GetSimContext(), GetEntityId());
		if (!cmpFootprint)
		{
			// Without a footprint the outline falls back to a circle of radius 2.
			SimRender::ConstructCircleOnGround(GetSimContext(), x, z, 2.f, m_Overlay, floating);
			return;
		}
		ICmpFootprint::EShape shape;
		CFixed size0, size1, height;
		cmpFootprint->GetShape(shape, size0, size1, height);
		// Only the square needs rotY and size1; a circle takes size0 as its radius.
		if (shape == ICmpFootprint::SQUARE)
			SimRender::ConstructSquareOnGround(GetSimContext(), x, z, size0.ToFloat(), size1.ToFloat(), rotY, m_Overlay, floating);
		else
			SimRender::ConstructCircleOnGround(GetSimContext(), x, z, size0.ToFloat(), m_Overlay, floating);
	}
};

REGISTER_COMPONENT_TYPE(Selectable)
