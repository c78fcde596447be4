/*
 * Keeps the sprites attached to one entity and hands them to the scene collector when a frame is
 * rendered. AddSprite stores a sprite together with its offset, the interpolate message moves the
 * stored sprites to the entity's interpolated position, and the render message submits them if
 * that interpolation found the entity in the world. The sprite and offset vectors run in parallel,
 * so they have to grow and be cleared together.
 */
#include "simulation2/components/ICmpOverlayRenderer.h"

#include <vector>

#include "graphics/ObjectManager.h"
#include "graphics/Overlay.h"
#include "graphics/TextureManager.h"
#include "graphics/UnitManager.h"
#include "renderer/Scene.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

// Sprites that scripts attach to an entity; presentation only and never
// saved. Their textures come from the texture manager of the graphics the
// simulation shows through (none without graphics: the sprites then have no
// texture and nothing draws them).
class CCmpOverlayRenderer : public ICmpOverlayRenderer
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Interpolate);
		componentManager.SubscribeToMessageType(MT_RenderSubmit);
	}

	DEFAULT_COMPONENT_ALLOCATOR(OverlayRenderer)

	static std::string GetSchema()
	{
		return "<a:component type='system'/><empty/>";
	}

	std::vector<SOverlaySprite> m_Sprites;
	std::vector<CVector3D> m_SpriteOffsets;
	bool m_Enabled = false;

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}

	// Reads nothing from the stream, to match the empty Serialize.
	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		Init(paramNode);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		switch (msg.GetType())
		{
		case MT_Interpolate:
			Interpolate(static_cast<const CMessageInterpolate&>(msg).offset);
			break;
		case MT_RenderSubmit:
			// The collector gets the address of the element inside m_Sprites, so the loop variable
			// has to stay a reference.
			if (m_Enabled)
				for (SOverlaySprite& sprite : m_Sprites)
					static_cast<const CMessageRenderSubmit&>(msg).collector.Submit(&sprite);
			break;
		default:
			break;
		}
	}

	void Reset() override
	{
		m_Sprites.clear();
		m_SpriteOffsets.clear();
	}

	void AddSprite(const Path& textureName, const CFixedVector2D& corner0, const CFixedVector2D& corner1, const CFixedVector3D& offset) override
	{
		SOverlaySprite sprite;
		if (GetSimContext().HasUnitManager())
			if (CObjectManager* objects = GetSimContext().GetUnitManager().GetObjectManager())
				if (CTextureManager* textures = objects->GetTextureManager())
					sprite.m_Texture = textures->CreateTexture(CTextureProperties(textureName));
		sprite.m_X0 = corner0.X.ToFloat();
		sprite.m_Y0 = corner0.Y.ToFloat();
		sprite.m_X1 = corner1.X.ToFloat();
		sprite.m_Y1 = corner1.Y.ToFloat();
		m_Sprites.push_back(sprite);
		m_SpriteOffsets.push_back(CVector3D(offset));
	}

private:
	void Interpolate(float frameOffset)
	{
		// Cleared first, so that each early return leaves the sprites hidden, for instance once
		// the entity has been taken out of the world.
		m_Enabled = false;
		if (m_Sprites.empty())
			return;
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition || !cmpPosition->IsInWorld())
			return;
		// The translation alone is used, so the offsets are applied along the world's axes and do
		// not turn with the entity.
		const CVector3D position = cmpPosition->GetInterpolatedTransform(frameOffset, false).GetTranslation();
		for (size_t i = 0; i < m_Sprites.size(); ++i)
			m_Sprites[i].m_Position = position + m_SpriteOffsets[i];
		m_Enabled = true;
	}
};

REGISTER_COMPONENT_TYPE(OverlayRenderer)
