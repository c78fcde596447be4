#include "simulation2/components/ICmpPathfinder.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"

// A placeholder with no state: it accepts any template element and has no
// requests to answer.
class CCmpPathfinder : public ICmpPathfinder
{
public:
	static void ClassInit(CComponentManager&) {}

	DEFAULT_COMPONENT_ALLOCATOR(Pathfinder)

	static std::string GetSchema() { return "<ref name='anything'/>"; }

	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	std::map<std::string, u16> GetPassabilityClasses() override { return std::map<std::string, u16>(); }
	const Grid<u16>& GetPassabilityGrid() override { return m_Grid; }
	void FinishAsyncRequests() override {}
	void ProcessSameTurnMoves() override {}

	void SetDebugOverlay(bool) override {}

	// Without a terrain passability model, placement depends on the
	// obstructions alone.
	u16 GetPassabilityClass(const std::string&) override { return 0; }

	bool CheckUnitPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed r, u16) override
	{
		CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
		return cmpObstructionManager && !cmpObstructionManager->TestUnitShape(filter, x, z, r, NULL);
	}

	bool CheckBuildingPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed a, CFixed w,
		CFixed h, entity_id_t, u16) override
	{
		CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
		return cmpObstructionManager && !cmpObstructionManager->TestStaticShape(filter, x, z, a, w, h, NULL);
	}

	Grid<u16> m_Grid;
};

REGISTER_COMPONENT_TYPE(Pathfinder)
