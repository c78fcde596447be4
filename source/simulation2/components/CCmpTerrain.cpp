#include "simulation2/components/ICmpTerrain.h"

#include "graphics/Terrain.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

// The heightmap belongs to the game's world and is saved with the map, so
// this component owns nothing and saves nothing. A simulation made without a
// world has no heightmap: the component then answers as an unloaded terrain
// (flat ground at height 0), as it does before a heightmap is loaded.
class CCmpTerrain : public ICmpTerrain
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(Terrain)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	CTerrain* m_Terrain;

	CCmpTerrain() : m_Terrain(NULL) {}

	void Init(const CParamNode&) override
	{
		m_Terrain = GetSimContext().m_Terrain;
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer&) override
	{
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		Init(paramNode);
	}

	bool IsLoaded() override
	{
		return m_Terrain && m_Terrain->GetVerticesPerSide() != 0;
	}

	CFixedVector3D CalcNormal(const CFixed& x, const CFixed& z) override
	{
		CFixedVector3D normal;
		if (!IsLoaded())
			return normal;
		m_Terrain->CalcNormalFixed((x / 4).ToIntTowardZero(), (z / 4).ToIntTowardZero(), normal);
		return normal;
	}

	CFixed GetGroundLevel(const CFixed& x, const CFixed& z) override
	{
		if (!IsLoaded())
			return CFixed();
		return m_Terrain->GetExactGroundLevelFixed(x, z);
	}

	float GetExactGroundLevel(float x, float z) override
	{
		if (!IsLoaded())
			return 0.f;
		return m_Terrain->GetExactGroundLevel(x, z);
	}

	u16 GetTilesPerSide() override
	{
		const ssize_t tiles = m_Terrain ? m_Terrain->GetTilesPerSide() : 0;
		ENSURE(1 <= tiles && tiles <= 65535);
		return (u16)tiles;
	}

	u16 GetVerticesPerSide() override
	{
		const ssize_t vertices = m_Terrain ? m_Terrain->GetVerticesPerSide() : 0;
		ENSURE(1 <= vertices && vertices <= 65535);
		return (u16)vertices;
	}

	CTerrain* GetCTerrain() override
	{
		return m_Terrain;
	}

	void ReloadTerrain() override
	{
		const u16 tiles = GetTilesPerSide();
		const u16 vertices = GetVerticesPerSide();
		// 4.0 * tiles, formed as a raw value: tiles * 2^18.
		const CFixed size = CFixed::FromInternalValue((i32)((u32)tiles << 18));

		CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
		if (cmpObstructionManager)
			cmpObstructionManager->SetBounds(CFixed(), CFixed(), size, size);

		CmpPtr<ICmpRangeManager> cmpRangeManager(GetSimContext(), SYSTEM_ENTITY);
		if (cmpRangeManager)
			cmpRangeManager->SetBounds(CFixed(), CFixed(), size, size, vertices);

		MakeDirty(0, 0, tiles + 1, tiles + 1);
	}

	void MakeDirty(i32 i0, i32 j0, i32 i1, i32 j1) override
	{
		CMessageTerrainChanged msg(i0, j0, i1, j1);
		GetSimContext().GetComponentManager().PostMessage(SYSTEM_ENTITY, msg);
	}
};

REGISTER_COMPONENT_TYPE(Terrain)
