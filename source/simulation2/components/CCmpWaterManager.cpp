/*
 * Keeps one water height for the whole map and passes it to its users. The simulation reads the
 * height through the getters, terrain water reads it through a level source registered in Init,
 * and the renderer receives a copy at each MT_RenderSubmit. Only the height is serialised, so
 * loading runs Init first to rebuild the registration and then overwrites the default.
 */
#include "simulation2/components/ICmpWaterManager.h"

#include <memory>

#include "graphics/RenderableObject.h"
#include "graphics/Terrain.h"
#include "renderer/Renderer.h"
#include "renderer/WaterManager.h"
#include "renderer/WaterSurface.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

class CCmpWaterManager : public ICmpWaterManager
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_RenderSubmit);
	}

	DEFAULT_COMPONENT_ALLOCATOR(WaterManager)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	CFixed m_WaterHeight;

	// How the terrain's water surface reads the level while this component
	// exists.
	class CLevelSource : public IWaterLevelSource
	{
	public:
		// Keeps a reference rather than a copy of the height, so later SetWaterLevel calls show
		// without registering again.
		explicit CLevelSource(const CCmpWaterManager& owner) : m_Owner(owner) {}
		float GetWaterLevelAt(float, float) const override { return m_Owner.m_WaterHeight.ToFloat(); }

	private:
		const CCmpWaterManager& m_Owner;
	};
	std::unique_ptr<CLevelSource> m_LevelSource;

	void Init(const CParamNode&) override
	{
		SetWaterLevel(CFixed::FromInt(5));
		// Deserialize runs Init too, so an existing source is kept; replacing it would free an
		// object that may still be registered.
		if (!m_LevelSource)
			m_LevelSource = std::make_unique<CLevelSource>(*this);
		SetWaterLevelSource(m_LevelSource.get());
	}

	void Deinit() override
	{
		// Clears the registration only if it is still this component's, so a source registered
		// since by another stays in place.
		if (GetWaterLevelSource() == m_LevelSource.get())
			SetWaterLevelSource(nullptr);
	}

	void Serialize(ISerializer& serialize) override
	{
		serialize.NumberFixed_Unbounded("height", m_WaterHeight);
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		// Init has marked the terrain dirty already.
		Init(paramNode);
		deserialize.NumberFixed_Unbounded("height", m_WaterHeight);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		if (msg.GetType() != MT_RenderSubmit)
			return;
		// Every frame, so that drawing follows the synchronised level, also
		// after a state load.
		if (CRenderer::IsInitialised())
			g_Renderer.m_WaterManager->m_WaterHeight = m_WaterHeight.ToFloat();
	}

	void SetWaterLevel(const CFixed& h) override
	{
		m_WaterHeight = h;
		// Without a terrain the height is still stored.
		if (CTerrain* terrain = GetSimContext().m_Terrain)
			terrain->MakeDirty(DIRTY_VERTICES);
	}

	CFixed GetWaterLevel(const CFixed&, const CFixed&) override
	{
		return m_WaterHeight;
	}

	float GetExactWaterLevel(float, float) override
	{
		return m_WaterHeight.ToFloat();
	}
};

REGISTER_COMPONENT_TYPE(WaterManager)
