#ifndef INCLUDED_NEUTRALPATHFINDER
#define INCLUDED_NEUTRALPATHFINDER

// A stand-in pathfinder for tests of the components that call one: every
// operation answers as an empty world would (no classes, no paths, every
// placement and movement allowed). Tests derive from it and override what
// they look at.

#include "simulation2/components/ICmpPathfinder.h"

class NeutralPathfinder : public ICmpPathfinder
{
public:
	void Init(const CParamNode&) override {}
	void Deinit() override {}
	void Serialize(ISerializer&) override {}
	void Deserialize(const CParamNode&, IDeserializer&) override {}

	std::map<std::string, u16> GetPassabilityClasses() override { return std::map<std::string, u16>(); }
	u16 GetPassabilityClass(const std::string&) override { return 0; }
	u8 GetCostClass(const std::string&) override { return 0; }
	const Grid<u16>& GetPassabilityGrid() override { return m_Grid; }
	void ComputePath(CFixed, CFixed, const Goal&, u16, u8, Path&) override {}
	u32 ComputePathAsync(CFixed, CFixed, const Goal&, u16, u8, entity_id_t) override { return 0; }
	void SetDebugPath(CFixed, CFixed, const Goal&, u16, u8) override {}
	void ComputeShortPath(const IObstructionTestFilter&, CFixed, CFixed, CFixed, CFixed, const Goal&, u16, Path&) override {}
	u32 ComputeShortPathAsync(CFixed, CFixed, CFixed, CFixed, const Goal&, u16, bool, entity_id_t, entity_id_t) override { return 0; }
	CFixed GetMovementSpeed(CFixed, CFixed, u8) override { return CFixed::FromInt(1); }
	CFixedVector2D GetNearestPointOnGoal(CFixedVector2D, const Goal& goal) override { return CFixedVector2D(goal.x, goal.z); }
	bool CheckMovement(const IObstructionTestFilter&, CFixed, CFixed, CFixed, CFixed, CFixed, u16) override { return true; }
	bool CheckUnitPlacement(const IObstructionTestFilter&, CFixed, CFixed, CFixed, u16) override { return true; }
	bool CheckBuildingPlacement(const IObstructionTestFilter&, CFixed, CFixed, CFixed, CFixed, CFixed, entity_id_t, u16) override { return true; }
	void SetDebugOverlay(bool) override {}
	void FinishAsyncRequests() override {}
	void ProcessSameTurnMoves() override {}
	void ResetDebugPath() override {}

	Grid<u16> m_Grid;
};

#endif
