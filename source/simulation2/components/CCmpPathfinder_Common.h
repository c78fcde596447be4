#ifndef INCLUDED_CCMPPATHFINDER_COMMON
#define INCLUDED_CCMPPATHFINDER_COMMON

// The pathfinder component's declaration, shared by its three files: the
// component with its classes, grid and requests (CCmpPathfinder.cpp), the
// long-range tile search (CCmpPathfinder_Tile.cpp) and the short-range
// vertex search (CCmpPathfinder_Vertex.cpp).
//
// Both searches are also free functions over a passability grid (and, for
// the short one, a list of obstruction squares), so that tests and the
// benchmark can run them on grids of their own without a simulation. The
// tile search is a template over its open list: the component runs it with
// the binary heap, and the benchmark runs the same searches with the plain
// list beside it to show that the results are identical.

#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "maths/Fixed.h"
#include "maths/FixedVector2D.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/helpers/Grid.h"
#include "graphics/Overlay.h"
#include "simulation2/helpers/PriorityQueue.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/system/ComponentManager.h"

class CParamNode;
class CMessage;

// The 64-bit sum of the squared raw components: distances are compared with
// fixed ones by their squares.
inline u64 SquaredRawLength(CFixedVector2D d)
{
	const i64 x = d.X.GetInternalValue(), z = d.Y.GetInternalValue();
	return (u64)(x * x) + (u64)(z * z);
}

// The tile of a point: world coordinates divided by 4 towards zero, clamped
// to the map (the obstruction manager uses the same rule).
void NearestTile(CFixed x, CFixed z, u16 mapSize, u16& i, u16& j);

// The distance from pos to the goal's outline (a point's distance for a point
// goal).
CFixed DistanceToGoal(CFixedVector2D pos, const ICmpPathfinder::Goal& goal);

// The point of the goal's outline nearest to pos (the point itself for a
// point goal).
CFixedVector2D NearestPointOnGoal(CFixedVector2D pos, const ICmpPathfinder::Goal& goal);

// The search state of one tile of the long-range search.
struct PathfindTile
{
	u8 status; // 0 unexplored, 1 open, 2 closed
	i8 dpi, dpj; // parent minus this tile; 0 for the start
	u32 cost;
	u32 h;
};

enum
{
	// Bits of a passability cell beside the class bits.
	PASS_OBSTRUCTION_PATHFINDING = 1,
	PASS_OBSTRUCTION_FOUNDATION = 2,
	PASS_CLASS_SHIFT = 2,
	PASS_CLASS_BITS = 10,
	TERRAIN_CLASS_SHIFT = 12,
	TERRAIN_CLASS_COUNT = 16,

	// Tiles taken from the open list per long-range search at most.
	LONG_PATH_MAX_STEPS = 40000
};

typedef std::pair<u16, u16> TileID;
typedef PriorityQueueTileHeap TileQueueHeap;
typedef PriorityQueueList<TileID, u32> TileQueueList;

// The long-range search: A* over the grid's tiles from the tile of (x0, z0)
// towards the goal, for a unit of the class mask with the step costs of its
// cost class (one per terrain class; missing entries cost as terrain class
// 0). Appends the reversed path of tile centres, or the single goal point
// when the start tile is at the goal. When tiles is given it receives the
// search's tile states (replacing what it held) and steps their count; both
// are left alone when the start tile is at the goal.
template<typename Queue>
void ComputeTilePath(const Grid<u16>& grid, const std::vector<u32>& moveCosts, CFixed x0, CFixed z0,
	const ICmpPathfinder::Goal& goal, u16 passClass, ICmpPathfinder::Path& path,
	std::unique_ptr<SparseGrid<PathfindTile>>* tiles = NULL, u32* steps = NULL);

// Whether the long-range search ends at tile (i, j): the goal lies within
// 6.0 of its centre (DistanceToGoal < 6.0).
bool TileIsAtGoal(u16 i, u16 j, const ICmpPathfinder::Goal& goal);

// The floor of the square root of n: the same as isqrt64, faster. Inline,
// as the tile search takes one for every tile it reaches.
inline u64 IntegerSqrt(u64 n)
{
	// The floating-point root is only a first guess: the corrections below
	// make the result the exact floor of the root whatever the guess, so it
	// equals isqrt64 bit for bit on every machine (checked by a test), at a
	// fraction of the digit-by-digit method's cost.
	// (The root is below 2^32, so the signed conversion, cheaper than the
	// unsigned one, gives the same guess.)
	u64 r = (u64)(i64)std::sqrt((double)n);
	while (r > 0 && (r > 0xFFFFFFFFull || r * r > n))
		--r;
	while (r < 0xFFFFFFFFull && (r + 1) * (r + 1) <= n)
		++r;
	return r;
}

// CFixedVector2D::Length bit for bit, through the faster root: the searches
// take lengths in their inner loops.
inline CFixed FastLength(CFixedVector2D d)
{
	return CFixed::FromInternalValue((i32)(u32)IntegerSqrt(SquaredRawLength(d)));
}

// The heuristic of the long-range search from tile (i, j), in step cost units.
inline u32 CalculateHeuristic(u16 i, u16 j, u16 goalI, u16 goalJ, u16 goalRadius)
{
	// The length of the tile offset in 16.16, as CFixedVector2D::Length
	// computes it.
	const i64 di = (i64)i - goalI, dj = (i64)j - goalJ;
	const u64 squared = (u64)(di * di + dj * dj) << 32;
	const CFixed length = CFixed::FromInternalValue((i32)(u32)IntegerSqrt(squared));
	CFixed e = length - CFixed::FromInt(goalRadius);
	if (e < CFixed())
		e = -e;
	return (((u32)e.GetInternalValue() * 32u) >> 16) * 8u;
}

// A directed segment, or an axis-aligned box from p0 (lower corner) to p1
// (upper corner).
struct PathEdge
{
	CFixedVector2D p0, p1;
};

// The short-range search over the corners of the grown squares and of the
// grown blocked tiles of grid (which may be null: no terrain) within the
// square of half size range around (x0, z0). Appends the reversed path.
// False, with nothing appended, when the graph would need 65536 vertices or
// more (its indices are 16-bit). When edges and boxes are given they receive
// the segments and boxes the search tested against (for the debug overlay).
bool ComputeVertexPath(const Grid<u16>* grid, const std::vector<ICmpObstructionManager::ObstructionSquare>& squares,
	CFixed x0, CFixed z0, CFixed r, CFixed range, const ICmpPathfinder::Goal& goal, u16 passClass,
	ICmpPathfinder::Path& path, std::vector<PathEdge>* edges = NULL, std::vector<PathEdge>* boxes = NULL);

// ComputeVertexPath without its error report, for worker threads (which may
// not log): vertices receives the graph's size, which a refused search hands
// to ReportVertexLimit on the main thread.
bool ComputeVertexPathQuietly(const Grid<u16>* grid, const std::vector<ICmpObstructionManager::ObstructionSquare>& squares,
	CFixed x0, CFixed z0, CFixed r, CFixed range, const ICmpPathfinder::Goal& goal, u16 passClass,
	ICmpPathfinder::Path& path, size_t& vertices, std::vector<PathEdge>* edges = NULL, std::vector<PathEdge>* boxes = NULL);
void ReportVertexLimit(size_t vertices);

// Whether the segment (x0, z0) -> (x1, z1) of a unit of radius r crosses no
// grown tile of the grid that the class mask blocks. Segments leaving a tile
// they start in are allowed.
bool CheckTerrainMovement(const Grid<u16>& grid, CFixed x0, CFixed z0, CFixed x1, CFixed z1, CFixed r, u16 passClass);

// One passability class: the terrain a kind of unit may stand on.
struct PathfinderPassability
{
	PathfinderPassability();
	PathfinderPassability(u16 mask, const CParamNode& node);

	bool IsPassable(CFixed waterDepth, CFixed steepness, CFixed shoreDist) const
	{
		return waterDepth >= m_MinDepth && waterDepth <= m_MaxDepth && steepness < m_MaxSlope &&
			shoreDist >= m_MinShore && shoreDist <= m_MaxShore;
	}

	u16 m_Mask;
	CFixed m_MinDepth, m_MaxDepth, m_MaxSlope, m_MinShore, m_MaxShore;
};

struct AsyncLongPathRequest
{
	u32 ticket;
	CFixed x0, z0;
	ICmpPathfinder::Goal goal;
	u16 passClass;
	u8 costClass;
	entity_id_t notify;
};

struct AsyncShortPathRequest
{
	u32 ticket;
	CFixed x0, z0;
	CFixed r, range;
	ICmpPathfinder::Goal goal;
	u16 passClass;
	bool avoidMovingUnits;
	entity_id_t group;
	entity_id_t notify;
};

class ISerializer;
class IDeserializer;

// The goal encoding shared by the pathfinder's queues and unit motion.
void SerializeGoal(ISerializer& serialize, const ICmpPathfinder::Goal& goal);
void DeserializeGoal(IDeserializer& deserialize, ICmpPathfinder::Goal& goal);

// The classes and cost tables of a "pathfinder.xml" document. False, with the
// errors logged, when a class or a cost cannot be used: the tables then hold
// what could be read, every refused cost replaced by that of a plain tile.
struct PathfinderClasses
{
	bool Load(const CParamNode& pathfinder);

	u16 m_MaxSameTurnMoves = 0;
	std::map<std::string, u16> m_PassClassMasks;
	std::vector<PathfinderPassability> m_PassClasses;
	std::map<std::string, u8> m_TerrainClassTags;
	std::map<std::string, u8> m_UnitCostClassTags;
	std::vector<std::vector<u32>> m_MoveCosts;
	std::vector<std::vector<CFixed>> m_MoveSpeeds;
};

// What the debug overlay shows of a tile: blocked for the debug class, open
// or closed in the last long search, or nothing. The drawing itself belongs
// to the renderer's terrain overlay, which asks this for every tile.
class PathfinderOverlay
{
public:
	enum ETileState { NONE, BLOCKED, OPEN, CLOSED };
};

class CCmpPathfinder : public ICmpPathfinder
{
public:
	static void ClassInit(CComponentManager& componentManager);

	DEFAULT_COMPONENT_ALLOCATOR(Pathfinder)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	void Init(const CParamNode& paramNode) override;
	void Deinit() override;
	void Serialize(ISerializer& serialize) override;
	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override;
	void HandleMessage(const CMessage& msg, bool global) override;

	std::map<std::string, u16> GetPassabilityClasses() override;
	u16 GetPassabilityClass(const std::string& name) override;
	u8 GetCostClass(const std::string& name) override;
	const Grid<u16>& GetPassabilityGrid() override;
	void ComputePath(CFixed x0, CFixed z0, const Goal& goal, u16 passClass, u8 costClass, Path& ret) override;
	u32 ComputePathAsync(CFixed x0, CFixed z0, const Goal& goal, u16 passClass, u8 costClass, entity_id_t notify) override;
	void SetDebugPath(CFixed x0, CFixed z0, const Goal& goal, u16 passClass, u8 costClass) override;
	void ComputeShortPath(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed r, CFixed range,
		const Goal& goal, u16 passClass, Path& ret) override;
	u32 ComputeShortPathAsync(CFixed x0, CFixed z0, CFixed r, CFixed range, const Goal& goal, u16 passClass,
		bool avoidMovingUnits, entity_id_t group, entity_id_t notify) override;
	CFixed GetMovementSpeed(CFixed x0, CFixed z0, u8 costClass) override;
	CFixedVector2D GetNearestPointOnGoal(CFixedVector2D pos, const Goal& goal) override;
	bool CheckMovement(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed x1, CFixed z1, CFixed r,
		u16 passClass) override;
	bool CheckUnitPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed r, u16 passClass) override;
	bool CheckBuildingPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed a, CFixed w, CFixed h,
		entity_id_t id, u16 passClass) override;
	void SetDebugOverlay(bool enabled) override;
	void FinishAsyncRequests() override;
	void ProcessSameTurnMoves() override;
	void ResetDebugPath() override;

	// What the debug overlay shows of tile (i, j) (NONE without the overlay).
	PathfinderOverlay::ETileState GetDebugTileState(u16 i, u16 j);

	// Brings the grid up to date; false when there is no terrain to build it
	// from (then no grid exists yet, or the last one stays as it was).
	bool UpdateGrid();

	PathfinderClasses m_Classes;

	std::vector<AsyncLongPathRequest> m_AsyncLongPathRequests;
	std::vector<AsyncShortPathRequest> m_AsyncShortPathRequests;
	u32 m_NextAsyncTicket;
	u16 m_SameTurnMovesCount;

	u16 m_MapSize;
	std::unique_ptr<Grid<u16>> m_Grid;
	std::unique_ptr<Grid<u8>> m_ObstructionGrid;
	bool m_TerrainDirty;

	std::unique_ptr<SparseGrid<PathfindTile>> m_DebugGrid;
	u32 m_DebugSteps;
	std::unique_ptr<Path> m_DebugPath;
	std::unique_ptr<PathfinderOverlay> m_DebugOverlay;
	u16 m_DebugPassClass;
	std::vector<SOverlayLine> m_DebugOverlayShortPathLines;

	// What the queued searches cost since the counters were last cleared,
	// for the benchmarks; no part of the state.
	struct SearchStats
	{
		u32 longSearches = 0, shortSearches = 0;
		double longSeconds = 0, shortSeconds = 0;
	};
	SearchStats m_Stats;

private:
	// Answers the requests in ticket order, the long ones first, their
	// searches run ahead together on the workers.
	struct Ahead;
	void ProcessRequests(const std::vector<AsyncLongPathRequest>& longRequests,
		const std::vector<AsyncShortPathRequest>& shortRequests);
	void DeliverLong(const std::vector<AsyncLongPathRequest>& requests, Ahead& ahead);
	void DeliverShort(const std::vector<AsyncShortPathRequest>& requests, Ahead& ahead);
	void BuildShortPathDebugLines(const Goal& goal, const std::vector<PathEdge>& edges, const std::vector<PathEdge>& boxes);

	// An empty grid handed out before the terrain exists.
	Grid<u16> m_NoGrid;
};

#endif // INCLUDED_CCMPPATHFINDER_COMMON
