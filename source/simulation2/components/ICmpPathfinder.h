#ifndef INCLUDED_ICMPPATHFINDER
#define INCLUDED_ICMPPATHFINDER

// The system component that knows where units may go, and finds their paths.
//
// Passability classes (which terrain a kind of unit may stand on) and cost
// classes (how fast and at what cost it crosses each kind of terrain) come
// from "simulation/data/pathfinder.xml". A class is a u16 mask with one bit of
// bits 2 to 11 set; a cost class is a u8 index. The passability grid has one
// u16 cell per terrain tile: bit 0 a shape that blocks pathfinding covers the
// tile, bit 1 one that blocks foundations, bits 2 to 11 the tile is
// impassable for that class, bits 12 to 15 the tile's terrain class.
//
// Two searches: ComputePath, the long-range A* over tiles, and
// ComputeShortPath, the short-range search around the corners of obstruction
// shapes within a square around the start. Each can be asked asynchronously:
// the call returns a ticket (from 1, never 0) and the answer arrives later as
// a CMessagePathResult posted to the entity named. FinishAsyncRequests (right
// after the turn starts) answers all queued requests, long ones first, each
// kind in request order; ProcessSameTurnMoves answers as many as the turn's
// budget ("MaxSameTurnMoves") still allows. Answers never arrive inside the
// call that asked.
//
// Determinism: only fixed-point arithmetic, classes in name order, requests
// answered in queue order, and the queues, the next ticket and the spent
// budget are part of the serialized state. The grids are caches rebuilt from
// the terrain and the obstruction manager after loading.
//
// Misuse (an unknown class name, a cost class outside the tables, a query
// before the terrain exists) is logged and answered with a neutral value.
//
// Interface id IID_Pathfinder; its script class is "ICmpPathfinder".

#include <map>
#include <string>
#include <vector>

#include "maths/Fixed.h"
#include "maths/FixedVector2D.h"
#include "simulation2/helpers/Grid.h"
#include "simulation2/system/Interface.h"

class IObstructionTestFilter;

class ICmpPathfinder : public IComponent
{
public:
	// What a path must reach. Fields a type does not use are still carried
	// and serialized.
	struct Goal
	{
		enum Type
		{
			POINT,
			CIRCLE,
			SQUARE
		} type;
		CFixed x, z; // the point, or the centre of the circle or square
		CFixedVector2D u, v; // square: unit axes
		CFixed hw; // circle: radius; square: half size along u
		CFixed hh; // square: half size along v

		Goal() : type(POINT) {}
	};

	struct Waypoint
	{
		CFixed x, z;
	};

	// Waypoints in reverse order: the last one is the next to walk to, the
	// first the end of the path. The start is never included.
	struct Path
	{
		std::vector<Waypoint> m_Waypoints;
	};

	// The passability class masks by class name.
	virtual std::map<std::string, u16> GetPassabilityClasses() = 0;

	// The mask of a class; 0 (with a logged error) for an unknown name.
	virtual u16 GetPassabilityClass(const std::string& name) = 0;

	// The index of a cost class; that of "default" (with a logged error) for
	// an unknown name.
	virtual u8 GetCostClass(const std::string& name) = 0;

	// The passability of every terrain tile, brought up to date first (owned
	// by the component; its dirty counter rises whenever it changes). An
	// empty grid before the terrain exists.
	virtual const Grid<u16>& GetPassabilityGrid() = 0;

	// The long-range search; appends to path (callers pass an empty one).
	virtual void ComputePath(CFixed x0, CFixed z0, const Goal& goal, u16 passClass, u8 costClass, Path& ret) = 0;

	virtual u32 ComputePathAsync(CFixed x0, CFixed z0, const Goal& goal, u16 passClass, u8 costClass, entity_id_t notify) = 0;

	// Keeps the path and the searched tiles for the debug overlay, only while
	// the overlay is shown.
	virtual void SetDebugPath(CFixed x0, CFixed z0, const Goal& goal, u16 passClass, u8 costClass) = 0;

	// The short-range search for a unit of radius r within the square of half
	// size range around (x0, z0); appends to path.
	virtual void ComputeShortPath(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed r, CFixed range,
		const Goal& goal, u16 passClass, Path& ret) = 0;

	virtual u32 ComputeShortPathAsync(CFixed x0, CFixed z0, CFixed r, CFixed range, const Goal& goal, u16 passClass,
		bool avoidMovingUnits, entity_id_t group, entity_id_t notify) = 0;

	// The speed factor of the cost class on the tile of (x0, z0).
	virtual CFixed GetMovementSpeed(CFixed x0, CFixed z0, u8 costClass) = 0;

	virtual CFixedVector2D GetNearestPointOnGoal(CFixedVector2D pos, const Goal& goal) = 0;

	// May a unit of radius r move straight from (x0, z0) to (x1, z1)?
	virtual bool CheckMovement(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed x1, CFixed z1, CFixed r,
		u16 passClass) = 0;

	// May a unit of radius r stand at (x, z)? The mask may include bits 0 and 1.
	virtual bool CheckUnitPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed r, u16 passClass) = 0;

	// May entity id, whose current obstruction square is tested against the
	// grid, stand as a building at (x, z, a, w, h)?
	virtual bool CheckBuildingPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed a, CFixed w,
		CFixed h, entity_id_t id, u16 passClass) = 0;

	virtual void SetDebugOverlay(bool enabled) = 0;

	virtual void FinishAsyncRequests() = 0;

	virtual void ProcessSameTurnMoves() = 0;

	virtual void ResetDebugPath() = 0;

	DECLARE_INTERFACE_TYPE(Pathfinder)
};

#endif
