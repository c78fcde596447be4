// The pathfinder component: its classes from "simulation/data/pathfinder.xml",
// the passability grid with its two grades of rebuild, the request queues
// with their tickets and same-turn budget, and the placement checks. The
// searches themselves are in CCmpPathfinder_Tile.cpp (long range) and
// CCmpPathfinder_Vertex.cpp (short range).

#include "simulation2/components/CCmpPathfinder_Common.h"

#include "graphics/Terrain.h"
#include "lib/path.h"
#include "lib/timer.h"
#include "kt/CLogger.h"
#include "kt/Profile.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpObstruction.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/helpers/Geometry.h"
#include "simulation2/helpers/SceneCollector.h"
#include "lib/worker_pool.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

REGISTER_COMPONENT_TYPE(Pathfinder)

namespace
{
	// These two stand for a limit that is not given: no fixed-point value lies below the first or
	// above the second.
	const CFixed FIXED_MIN = CFixed::FromInternalValue((i32)0x80000000u);
	const CFixed FIXED_MAX = CFixed::FromInternalValue(0x7fffffff);

	// A step cost is Cost * 256, and the long search multiplies it by 65536
	// in 32 bits for its discounts: costs from 256.0 up would wrap.
	const CFixed MAX_COST = CFixed::FromInt(256);

	// What a refused cost is replaced by: a plain tile.
	const u32 PLAIN_STEP_COST = 256;

	// The caller passes the value for a missing node, and so picks the end of the range that
	// leaves its limit open.
	CFixed ReadLimit(const CParamNode& node, const char* name, CFixed absent)
	{
		const CParamNode& child = node.GetChild(name);
		return child.IsOk() ? child.ToFixed() : absent;
	}
}

// Maps a position to the tile that holds it, at 4 units a tile, and clamps the result to the map.
// On a map of 128 tiles, x = 10 gives tile 2, x = -3 gives tile 0 and x = 600 gives tile 127.
// Callers can therefore index the grid with the result as long as the map has at least one tile.
void NearestTile(CFixed x, CFixed z, u16 mapSize, u16& i, u16& j)
{
	const int last = (int)mapSize - 1;
	const int ti = (x / 4).ToIntTowardZero();
	const int tj = (z / 4).ToIntTowardZero();
	i = (u16)std::max(0, std::min(last, ti));
	j = (u16)std::max(0, std::min(last, tj));
}

// For a circle this measures to the outline and not to the disc, so a point inside also has a
// positive distance: with goal.hw = 10, points at 7 and at 13 from the centre both give about 3.
CFixed DistanceToGoal(CFixedVector2D pos, const ICmpPathfinder::Goal& goal)
{
	const CFixedVector2D d = pos - CFixedVector2D(goal.x, goal.z);
	switch (goal.type)
	{
	case ICmpPathfinder::Goal::POINT:
		return FastLength(d);
	case ICmpPathfinder::Goal::CIRCLE:
	{
		const CFixed e = FastLength(d) - goal.hw;
		return e < CFixed() ? -e : e;
	}
	case ICmpPathfinder::Goal::SQUARE:
		return Geometry::DistanceToSquare(d, goal.u, goal.v, CFixedVector2D(goal.hw, goal.hh));
	}
	debug_warn(L"invalid type");
	return CFixed();
}

CFixedVector2D NearestPointOnGoal(CFixedVector2D pos, const ICmpPathfinder::Goal& goal)
{
	const CFixedVector2D g(goal.x, goal.z);
	switch (goal.type)
	{
	case ICmpPathfinder::Goal::POINT:
		return g;
	case ICmpPathfinder::Goal::CIRCLE:
	{
		CFixedVector2D d = pos - g;
		// The centre has no direction of its own, so the x axis is taken and the result is still a
		// point on the circle.
		if (d.X.IsZero() && d.Y.IsZero())
			d = CFixedVector2D(CFixed::FromInt(1), CFixed());
		// CFixedVector2D::Normalize(goal.hw), with the faster root.
		const i64 len = FastLength(d).GetInternalValue();
		// A length of 0 would divide by zero below; d is then added as it is.
		if (len != 0)
		{
			// Scales d to the length goal.hw. The product is made in 64 bits, and the fraction
			// bits of goal.hw cancel against those of len, so the quotient is a raw fixed-point
			// value again. With d = (3, 4), len = 5 and goal.hw = 10 the result is (6, 8).
			d.X = CFixed::FromInternalValue(FixedDetail::Wrap32((i64)d.X.GetInternalValue() * goal.hw.GetInternalValue() / len));
			d.Y = CFixed::FromInternalValue(FixedDetail::Wrap32((i64)d.Y.GetInternalValue() * goal.hw.GetInternalValue() / len));
		}
		return g + d;
	}
	case ICmpPathfinder::Goal::SQUARE:
		return g + Geometry::NearestPointOnSquare(pos - g, goal.u, goal.v, CFixedVector2D(goal.hw, goal.hh));
	}
	debug_warn(L"invalid type");
	return CFixedVector2D();
}

namespace
{
	// The goal's fields after its type, for writing and reading alike.
	template<typename S>
	void TransferGoalFields(S& s, ICmpPathfinder::Goal& goal)
	{
		s.NumberFixed_Unbounded("goal x", goal.x);
		s.NumberFixed_Unbounded("goal z", goal.z);
		s.NumberFixed_Unbounded("goal u x", goal.u.X);
		s.NumberFixed_Unbounded("goal u z", goal.u.Y);
		s.NumberFixed_Unbounded("goal v x", goal.v.X);
		s.NumberFixed_Unbounded("goal v z", goal.v.Y);
		s.NumberFixed_Unbounded("goal hw", goal.hw);
		s.NumberFixed_Unbounded("goal hh", goal.hh);
	}
}

void SerializeGoal(ISerializer& serialize, const ICmpPathfinder::Goal& goal)
{
	serialize.NumberU8("type", (u8)goal.type, ICmpPathfinder::Goal::POINT, ICmpPathfinder::Goal::SQUARE);
	// The shared field list takes a reference it can write to, because it also reads; the copy
	// lets the caller's goal stay const.
	ICmpPathfinder::Goal copy = goal;
	TransferGoalFields(serialize, copy);
}

void DeserializeGoal(IDeserializer& deserialize, ICmpPathfinder::Goal& goal)
{
	u8 type;
	deserialize.NumberU8("type", type, ICmpPathfinder::Goal::POINT, ICmpPathfinder::Goal::SQUARE);
	goal.type = (ICmpPathfinder::Goal::Type)type;
	TransferGoalFields(deserialize, goal);
}

// Leaves each limit at its open end and the mask empty, so this class sets no bit in a cell.
PathfinderPassability::PathfinderPassability()
	: m_Mask(0), m_MinDepth(FIXED_MIN), m_MaxDepth(FIXED_MAX), m_MaxSlope(FIXED_MAX), m_MinShore(FIXED_MIN),
	m_MaxShore(FIXED_MAX)
{
}

// Limits missing from the XML stay open, so a class needs to name just the ones that matter to it.
PathfinderPassability::PathfinderPassability(u16 mask, const CParamNode& node)
	: m_Mask(mask),
	m_MinDepth(ReadLimit(node, "MinWaterDepth", FIXED_MIN)),
	m_MaxDepth(ReadLimit(node, "MaxWaterDepth", FIXED_MAX)),
	m_MaxSlope(ReadLimit(node, "MaxTerrainSlope", FIXED_MAX)),
	m_MinShore(ReadLimit(node, "MinShoreDistance", FIXED_MIN)),
	m_MaxShore(ReadLimit(node, "MaxShoreDistance", FIXED_MAX))
{
}

// Fills the class tables and returns false when an entry was left out or replaced. It carries on
// after such an error, so the remaining classes are still loaded. The tables must be empty at the
// start, because masks and tags are derived from their current sizes.
bool PathfinderClasses::Load(const CParamNode& pathfinder)
{
	bool ok = true;
	m_MaxSameTurnMoves = (u16)pathfinder.GetChild("MaxSameTurnMoves").ToInt();

	for (const std::pair<const std::string, CParamNode>& cls : pathfinder.GetChild("PassabilityClasses").GetChildren())
	{
		// Bits 12 upwards of a cell hold the terrain class: a class beyond
		// the tenth has no bit and is left out (its name stays unknown).
		if (m_PassClasses.size() >= PASS_CLASS_BITS)
		{
			LOGERROR(L"Pathfinder: passability class '%hs' left out: only %d classes fit the grid",
				cls.first.c_str(), (int)PASS_CLASS_BITS);
			ok = false;
			continue;
		}
		// The bit follows from the number of classes accepted so far: the first class gets bit
		// PASS_CLASS_SHIFT, the second the bit above it. A class that was left out uses up no bit.
		const u16 mask = (u16)(1u << (m_PassClasses.size() + PASS_CLASS_SHIFT));
		m_PassClasses.push_back(PathfinderPassability(mask, cls.second));
		m_PassClassMasks[cls.first] = mask;
	}

	const CParamNode::ChildrenMap& moveClasses = pathfinder.GetChild("MovementClasses").GetChildren();
	// A class's place in this list equals its tag, and the cost and speed vectors below are filled
	// in the same order. That is what lets the tag stored in a cell serve as an index into them.
	std::vector<std::pair<std::string, const CParamNode*>> terrainClasses;
	for (const std::pair<const std::string, CParamNode>& cls : moveClasses)
	{
		if (terrainClasses.size() >= TERRAIN_CLASS_COUNT)
		{
			LOGERROR(L"Pathfinder: movement class '%hs' left out: only %d classes fit the grid",
				cls.first.c_str(), (int)TERRAIN_CLASS_COUNT);
			ok = false;
			continue;
		}
		m_TerrainClassTags[cls.first] = (u8)terrainClasses.size();
		terrainClasses.emplace_back(cls.first, &cls.second);
	}

	std::set<std::string> unitClassNames;
	// Present even if the XML names no unit class, since GetCostClass falls back to it for unknown
	// names.
	unitClassNames.insert("default");
	for (const std::pair<const std::string, CParamNode>& cls : moveClasses)
		for (const std::pair<const std::string, CParamNode>& unitClass : cls.second.GetChild("UnitClasses").GetChildren())
			unitClassNames.insert(unitClass.first);

	for (const std::string& unitClass : unitClassNames)
	{
		// The tag is the index that this pass's cost and speed vectors will get when they are
		// pushed at its end. Each pass must push exactly one of both, or later tags would point at
		// the wrong unit class.
		m_UnitCostClassTags[unitClass] = (u8)m_MoveCosts.size();
		std::vector<u32> costs;
		std::vector<CFixed> speeds;
		for (const std::pair<std::string, const CParamNode*>& terrainClass : terrainClasses)
		{
			CFixed cost = terrainClass.second->GetChild("@Cost").ToFixed();
			CFixed speed = terrainClass.second->GetChild("@Speed").ToFixed();
			const CParamNode& unitNode = terrainClass.second->GetChild("UnitClasses").GetChild(unitClass.c_str());
			// An entry for this unit class replaces both values together, so it has to give cost
			// and speed even if just one differs from the general ones.
			if (unitNode.IsOk())
			{
				cost = unitNode.GetChild("@Cost").ToFixed();
				speed = unitNode.GetChild("@Speed").ToFixed();
			}

			// Accepted costs are stored in steps of 1/256: a cost of 1.5 has the raw value 98304,
			// which the shift by 8 turns into 384. A negative cost would become a huge number in
			// the unsigned cast, so it is refused as well.
			if (cost < CFixed() || cost >= MAX_COST)
			{
				LOGERROR(L"Pathfinder: cost %hs of unit class '%hs' on movement class '%hs' refused: costs must lie from 0 to below 256",
					cost.ToString().c_str(), unitClass.c_str(), terrainClass.first.c_str());
				ok = false;
				// Something has to be pushed for a refused cost too, or the costs of the following
				// terrain classes would move down by one against their tags.
				costs.push_back(PLAIN_STEP_COST);
			}
			else
				// Cost * 256 from the raw value: as a fixed-point product it
				// would wrap from a cost of 128 up.
				costs.push_back((u32)cost.GetInternalValue() >> 8);
			speeds.push_back(speed);
		}
		m_MoveCosts.push_back(costs);
		m_MoveSpeeds.push_back(speeds);
	}
	return ok;
}

void CCmpPathfinder::ClassInit(CComponentManager& componentManager)
{
	componentManager.SubscribeToMessageType(MT_TurnStart);
	componentManager.SubscribeToMessageType(MT_RenderSubmit);
	componentManager.SubscribeToMessageType(MT_TerrainChanged);
}

// Also the first step of Deserialize, so queues and counters are reset here before the saved ones
// are read. The grids are not built here: UpdateGrid makes them when they are first needed and a
// terrain is loaded.
void CCmpPathfinder::Init(const CParamNode&)
{
	m_MapSize = 0;
	m_Grid.reset();
	m_ObstructionGrid.reset();
	m_TerrainDirty = true;
	// Counting from 1 means that no request gets ticket 0 unless the counter wraps around.
	m_NextAsyncTicket = 1;
	m_SameTurnMovesCount = 0;
	m_DebugGrid.reset();
	m_DebugSteps = 0;
	m_DebugPath.reset();
	m_DebugOverlay.reset();
	m_DebugPassClass = 0;
	m_DebugOverlayShortPathLines.clear();
	m_AsyncLongPathRequests.clear();
	m_AsyncShortPathRequests.clear();

	// A fresh object, because Load appends to the class lists and takes its masks and tags from
	// their sizes.
	m_Classes = PathfinderClasses();
	CParamNode externalParamNode;
	CParamNode::LoadXML(externalParamNode, ::Path(L"simulation/data/pathfinder.xml"));
	m_Classes.Load(externalParamNode.GetChild("Pathfinder"));
}

void CCmpPathfinder::Deinit()
{
	// This drops just the overlay; the debug path and its grid need the separate call after it.
	SetDebugOverlay(false);
	ResetDebugPath();
	m_Grid.reset();
	m_ObstructionGrid.reset();
}

namespace
{
	// One field list for writing and reading: ISerializer and IDeserializer
	// share the method names, taking values and references respectively.
	void TransferGoal(ISerializer& serialize, ICmpPathfinder::Goal& goal) { SerializeGoal(serialize, goal); }
	// The pair of overloads lets TransferRequest remain one template although goals are written
	// and read by different functions.
	void TransferGoal(IDeserializer& deserialize, ICmpPathfinder::Goal& goal) { DeserializeGoal(deserialize, goal); }

	// The order of the calls is the stream's layout. Adding or moving a field changes writing and
	// reading together, but data saved with the old layout would then be misread.
	template<typename S>
	void TransferRequest(S& s, AsyncLongPathRequest& req)
	{
		s.NumberU32_Unbounded("ticket", req.ticket);
		s.NumberFixed_Unbounded("x0", req.x0);
		s.NumberFixed_Unbounded("z0", req.z0);
		TransferGoal(s, req.goal);
		s.NumberU16_Unbounded("pass class", req.passClass);
		s.NumberU8_Unbounded("cost class", req.costClass);
		s.NumberU32_Unbounded("notify", req.notify);
	}

	template<typename S>
	void TransferRequest(S& s, AsyncShortPathRequest& req)
	{
		s.NumberU32_Unbounded("ticket", req.ticket);
		s.NumberFixed_Unbounded("x0", req.x0);
		s.NumberFixed_Unbounded("z0", req.z0);
		s.NumberFixed_Unbounded("r", req.r);
		s.NumberFixed_Unbounded("range", req.range);
		TransferGoal(s, req.goal);
		s.NumberU16_Unbounded("pass class", req.passClass);
		s.Bool("avoid moving units", req.avoidMovingUnits);
		s.NumberU32_Unbounded("group", req.group);
		s.NumberU32_Unbounded("notify", req.notify);
	}

	// Works on a copy of the queue, because TransferRequest takes its request by a reference it
	// could write to.
	template<typename Request>
	void SerializeQueue(ISerializer& serialize, const char* name, std::vector<Request> queue)
	{
		serialize.NumberU32_Unbounded(name, (u32)queue.size());
		for (Request& req : queue)
			TransferRequest(serialize, req);
	}

	template<typename Request>
	void DeserializeQueue(IDeserializer& deserialize, const char* name, std::vector<Request>& queue)
	{
		u32 count;
		deserialize.NumberU32_Unbounded(name, count);
		queue.clear();
		// Grows with what was read: a damaged count ends at the stream's end.
		for (u32 n = 0; n < count; ++n)
		{
			Request req;
			TransferRequest(deserialize, req);
			queue.push_back(req);
		}
	}
}

// Saves the waiting requests, the ticket counter and the budget already used. The grid is left out
// because UpdateGrid derives it from terrain, water and obstructions, and the classes because Init
// loads them from the XML. Without the counter, tickets already handed out could be given to new
// requests after loading. Deserialize must read in the same order.
void CCmpPathfinder::Serialize(ISerializer& serialize)
{
	SerializeQueue(serialize, "long requests", m_AsyncLongPathRequests);
	SerializeQueue(serialize, "short requests", m_AsyncShortPathRequests);
	serialize.NumberU32_Unbounded("next ticket", m_NextAsyncTicket);
	serialize.NumberU16_Unbounded("same turn moves count", m_SameTurnMovesCount);
}

void CCmpPathfinder::Deserialize(const CParamNode& paramNode, IDeserializer& deserialize)
{
	// Has to come first: it empties the queues and resets the counters, and would wipe the saved
	// state if it ran later. It also marks the terrain dirty, so the grid is computed anew.
	Init(paramNode);
	DeserializeQueue(deserialize, "long requests", m_AsyncLongPathRequests);
	DeserializeQueue(deserialize, "short requests", m_AsyncShortPathRequests);
	deserialize.NumberU32_Unbounded("next ticket", m_NextAsyncTicket);
	deserialize.NumberU16_Unbounded("same turn moves count", m_SameTurnMovesCount);
}

void CCmpPathfinder::HandleMessage(const CMessage& msg, bool)
{
	switch (msg.GetType())
	{
	case MT_TurnStart:
		// Gives ProcessSameTurnMoves its full budget back for the new turn.
		m_SameTurnMovesCount = 0;
		break;
	case MT_TerrainChanged:
		// The change is just noted, so several of them before the next UpdateGrid cost one full
		// rebuild.
		m_TerrainDirty = true;
		break;
	case MT_RenderSubmit:
	{
		const CMessageRenderSubmit& msgData = static_cast<const CMessageRenderSubmit&>(msg);
		for (SOverlayLine& line : m_DebugOverlayShortPathLines)
			msgData.collector.Submit(&line);
		break;
	}
	}
}

std::map<std::string, u16> CCmpPathfinder::GetPassabilityClasses()
{
	return m_Classes.m_PassClassMasks;
}

// Returns the bit that a blocked cell carries for this class. An unknown name is logged and gives
// 0, which matches no cell in the placement checks, so their tile test then blocks nothing.
u16 CCmpPathfinder::GetPassabilityClass(const std::string& name)
{
	std::map<std::string, u16>::const_iterator it = m_Classes.m_PassClassMasks.find(name);
	if (it == m_Classes.m_PassClassMasks.end())
	{
		LOGERROR(L"Invalid passability class name '%hs'", name.c_str());
		return 0;
	}
	return it->second;
}

u8 CCmpPathfinder::GetCostClass(const std::string& name)
{
	std::map<std::string, u8>::const_iterator it = m_Classes.m_UnitCostClassTags.find(name);
	if (it == m_Classes.m_UnitCostClassTags.end())
	{
		LOGERROR(L"Invalid unit cost class name '%hs'", name.c_str());
		// Load makes a tag for this name in any case, so the lookup finds it and does not insert a
		// new entry.
		return m_Classes.m_UnitCostClassTags["default"];
	}
	return it->second;
}

// Brings the grid up to date before returning it. The reference should not be kept across updates:
// a change of map size replaces the grid object, and other rebuilds change its cells in place.
// While there is no grid the caller gets m_NoGrid.
const Grid<u16>& CCmpPathfinder::GetPassabilityGrid()
{
	UpdateGrid();
	if (!m_Grid)
		return m_NoGrid;
	return *m_Grid;
}

// Finds the terrain class under the position and returns the speed of the unit class on it. A bad
// unit class gives a speed of 1. Without a grid the first terrain class stands in for the ground,
// or 1 if there are no terrain classes.
CFixed CCmpPathfinder::GetMovementSpeed(CFixed x0, CFixed z0, u8 costClass)
{
	UpdateGrid();
	if (costClass >= m_Classes.m_MoveSpeeds.size())
	{
		LOGERROR(L"Pathfinder: invalid unit cost class %d", (int)costClass);
		return CFixed::FromInt(1);
	}
	const std::vector<CFixed>& speeds = m_Classes.m_MoveSpeeds[costClass];
	if (!m_Grid)
		return speeds.empty() ? CFixed::FromInt(1) : speeds[0];

	u16 i, j;
	NearestTile(x0, z0, m_MapSize, i, j);
	// The terrain class fills the topmost bits of a cell, so the shift needs no mask: a cell of
	// 0x3005 gives class 3.
	const size_t terrainClass = m_Grid->get(i, j) >> TERRAIN_CLASS_SHIFT;
	// When no movement class was loaded the vector is empty, yet the cell still reads as some
	// class.
	if (terrainClass >= speeds.size())
		return CFixed::FromInt(1);
	return speeds[terrainClass];
}

CFixedVector2D CCmpPathfinder::GetNearestPointOnGoal(CFixedVector2D pos, const Goal& goal)
{
	return NearestPointOnGoal(pos, goal);
}

// Queues the search and returns its ticket at once. The answer arrives later as a path result
// message to the entity in notify, carrying the same ticket. Long and short requests draw from one
// counter, so a ticket also tells apart requests from different queues.
u32 CCmpPathfinder::ComputePathAsync(CFixed x0, CFixed z0, const Goal& goal, u16 passClass, u8 costClass,
	entity_id_t notify)
{
	AsyncLongPathRequest req = { m_NextAsyncTicket++, x0, z0, goal, passClass, costClass, notify };
	m_AsyncLongPathRequests.push_back(req);
	return req.ticket;
}

u32 CCmpPathfinder::ComputeShortPathAsync(CFixed x0, CFixed z0, CFixed r, CFixed range, const Goal& goal,
	u16 passClass, bool avoidMovingUnits, entity_id_t group, entity_id_t notify)
{
	AsyncShortPathRequest req = { m_NextAsyncTicket++, x0, z0, r, range, goal, passClass, avoidMovingUnits, group, notify };
	m_AsyncShortPathRequests.push_back(req);
	return req.ticket;
}

// Does nothing while the overlay is off. Otherwise it searches at once, outside the queues and
// their budget, and keeps the class so that GetDebugTileState can show which tiles were blocked
// for it.
void CCmpPathfinder::SetDebugPath(CFixed x0, CFixed z0, const Goal& goal, u16 passClass, u8 costClass)
{
	if (!m_DebugOverlay)
		return;
	m_DebugGrid.reset();
	m_DebugPath.reset(new Path());
	ComputePath(x0, z0, goal, passClass, costClass, *m_DebugPath);
	m_DebugPassClass = passClass;
}

void CCmpPathfinder::ResetDebugPath()
{
	m_DebugGrid.reset();
	m_DebugPath.reset();
}

void CCmpPathfinder::SetDebugOverlay(bool enabled)
{
	// Enabling it again keeps the overlay that is already there.
	if (enabled && !m_DebugOverlay)
		m_DebugOverlay.reset(new PathfinderOverlay());
	else if (!enabled)
		m_DebugOverlay.reset();
}

PathfinderOverlay::ETileState CCmpPathfinder::GetDebugTileState(u16 i, u16 j)
{
	if (!m_DebugOverlay)
		return PathfinderOverlay::NONE;
	UpdateGrid();
	if (!m_Grid || i >= m_Grid->m_W || j >= m_Grid->m_H)
		return PathfinderOverlay::NONE;
	// The state of the search goes before passability, so a tile the search has reached shows as
	// open or closed even if it is blocked now.
	if (m_DebugGrid)
	{
		const u8 status = m_DebugGrid->get(i, j).status;
		if (status == 1)
			return PathfinderOverlay::OPEN;
		if (status == 2)
			return PathfinderOverlay::CLOSED;
	}
	// Until a debug path has been set the class mask is 0, and then just the obstruction bit shows
	// as blocked.
	if (m_Grid->get(i, j) & (m_DebugPassClass | PASS_OBSTRUCTION_PATHFINDING))
		return PathfinderOverlay::BLOCKED;
	return PathfinderOverlay::NONE;
}

// The searches of one batch of requests, run ahead on the workers: each
// request's answer as it would be now, and what it read, to tell at its
// delivery whether that still holds.
struct CCmpPathfinder::Ahead
{
	// The long searches read only the grid.
	bool longAhead = false;
	// Pointer and ID together identify the state of the grid: an update in place raises m_DirtyID,
	// and a new map size replaces the object.
	const Grid<u16>* longGrid = NULL;
	size_t longDirtyID = 0;
	std::vector<Path> longPaths;
	// Stays 0 for a request whose cost class is out of range; DeliverLong then makes that search
	// itself.
	std::vector<u8> longSearched;

	// The short searches read the grid and the shapes their filters took,
	// whose moving flags count only for searches that walk through moving
	// units.
	bool shortAhead = false;
	const Grid<u16>* shortGrid = NULL;
	size_t shortDirtyID = 0;
	// Counters taken from the obstruction manager before the searches start. The first also moves
	// when a moving flag changes, the second does not.
	u64 lastChange = 0, lastShapeChange = 0;
	std::vector<std::vector<ICmpObstructionManager::ObstructionSquare>> squares;
	// Searches that could not take their shapes, made again at delivery.
	std::vector<u8> incomplete;
	std::vector<Path> shortPaths;
	// Not 0 when the search has something to report. The workers stay quiet, and DeliverShort
	// passes the number to ReportVertexLimit.
	std::vector<size_t> vertices;

	// Each search's own time, which shares out the batch's between the kinds.
	std::vector<double> seconds;
};

void CCmpPathfinder::ProcessRequests(const std::vector<AsyncLongPathRequest>& longRequests,
	const std::vector<AsyncShortPathRequest>& shortRequests)
{
	// Counted by request, so a search that ran ahead and is then made again still counts once.
	m_Stats.longSearches += (u32)longRequests.size();
	m_Stats.shortSearches += (u32)shortRequests.size();

	// Every search only reads, so the whole batch runs ahead at once on the
	// workers over the grid and shapes as they are now. The answers go out
	// in ticket order, the long ones first, each after the handlers of the
	// one before; a search whose inputs those handlers have changed is made
	// again here at its turn, so the state is what one thread makes.
	const double start = timer_Time();
	Ahead ahead;
	CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
	const size_t longCount = longRequests.size(), shortCount = shortRequests.size();
	// A lone request would gain nothing from the workers, so it is left to delivery. With the
	// debug overlay on, the whole batch goes through the ordinary searches there.
	if (longCount > 1 && !m_DebugOverlay && UpdateGrid() && m_Grid)
	{
		ahead.longAhead = true;
		ahead.longGrid = m_Grid.get();
		ahead.longDirtyID = m_Grid->m_DirtyID;
		ahead.longPaths.resize(longCount);
		ahead.longSearched.assign(longCount, 0);
	}
	// Unlike the long searches, these also run without a grid, so shortGrid may be NULL. The grid
	// must be brought up to date before its pointer and ID are noted, and before the workers begin
	// to read it.
	if (shortCount > 1 && !m_DebugOverlay && cmpObstructionManager)
	{
		UpdateGrid();
		ahead.shortAhead = true;
		ahead.shortGrid = m_Grid.get();
		ahead.shortDirtyID = m_Grid ? m_Grid->m_DirtyID : 0;
		ahead.lastChange = cmpObstructionManager->GetLastChange(true);
		ahead.lastShapeChange = cmpObstructionManager->GetLastChange(false);
		ahead.squares.resize(shortCount);
		ahead.incomplete.assign(shortCount, 0);
		ahead.shortPaths.resize(shortCount);
		ahead.vertices.assign(shortCount, 0);
	}

	const size_t jobs = (ahead.longAhead ? longCount : 0) + (ahead.shortAhead ? shortCount : 0);
	double longShare = 0.5;
	if (jobs)
	{
		// Jobs are numbered with the long requests first: with 3 long and 2 short ones, job 4 is
		// short request 1. If the long ones do not run ahead this is 0, and job numbers equal the
		// indices of the short requests.
		const size_t firstShort = ahead.longAhead ? longCount : 0;
		// Each job writes to its own element of vectors sized beforehand, so no lock is needed.
		// The flags are bytes because vector<bool> may pack neighbouring flags into one shared
		// word.
		ahead.seconds.assign(jobs, 0);
		// The long searches first: they take longest, so they start early.
		WorkerPool::ParallelFor(jobs, [&](size_t job) {
			const double jobStart = timer_Time();
			if (job < firstShort)
			{
				const AsyncLongPathRequest& req = longRequests[job];
				// A bad cost class is searched (and reported) on this thread.
				if (req.costClass < m_Classes.m_MoveCosts.size())
				{
					ComputeTilePath<TileQueueHeap>(*ahead.longGrid, m_Classes.m_MoveCosts[req.costClass], req.x0, req.z0,
						req.goal, req.passClass, ahead.longPaths[job]);
					ahead.longSearched[job] = 1;
				}
			}
			else
			{
				const size_t n = job - firstShort;
				const AsyncShortPathRequest& req = shortRequests[n];
				ControlGroupMovementObstructionFilter filter(req.avoidMovingUnits, req.group);
				// The search box reaches r beyond the range on each side: a range of 20 and r = 2
				// give a box of 44 by 44 around the start.
				const CFixed reach = req.range + req.r;
				if (!cmpObstructionManager->GetObstructionsInRangeConcurrently(filter, req.x0 - reach, req.z0 - reach,
						req.x0 + reach, req.z0 + reach, ahead.squares[n]))
					ahead.incomplete[n] = 1;
				else if (ComputeVertexPathQuietly(ahead.shortGrid, ahead.squares[n], req.x0, req.z0, req.r, req.range, req.goal,
						req.passClass, ahead.shortPaths[n], ahead.vertices[n]))
					ahead.vertices[n] = 0;
			}
			ahead.seconds[job] = timer_Time() - jobStart;
		});
		if (ahead.shortAhead)
			m_DebugOverlayShortPathLines.clear();
		// The jobs overlap in time, so their own times are used just as a ratio for sharing out
		// the time of the whole batch. With 6 seconds of long jobs and 2 of short ones in a batch
		// that took 3, the long searches are charged 2.25 seconds and the short ones 0.75.
		double longSeconds = 0, allSeconds = 0;
		for (size_t job = 0; job < jobs; ++job)
		{
			allSeconds += ahead.seconds[job];
			if (job < firstShort)
				longSeconds += ahead.seconds[job];
		}
		longShare = allSeconds > 0 ? longSeconds / allSeconds : (ahead.longAhead ? 1.0 : 0.0);
	}
	const double batch = timer_Time() - start;
	m_Stats.longSeconds += batch * longShare;
	m_Stats.shortSeconds += batch * (1 - longShare);

	// Handlers of the long answers may change the grid or the shapes, which is why DeliverShort
	// makes its own check before it uses a result from the workers.
	DeliverLong(longRequests, ahead);
	DeliverShort(shortRequests, ahead);
}

// Sends the answers in the order of the requests. A result from the workers is used while the grid
// is still the one they read; after that each search is made here at its turn.
void CCmpPathfinder::DeliverLong(const std::vector<AsyncLongPathRequest>& requests, Ahead& ahead)
{
	const Grid<u16>* grid = ahead.longAhead ? ahead.longGrid : NULL;
	for (size_t n = 0; n < requests.size(); ++n)
	{
		const AsyncLongPathRequest& req = requests[n];
		Path path;
		if (grid)
		{
			// Applies what the handler of the previous answer may have changed, so that the
			// comparison below can see it.
			UpdateGrid();
			// The pointers are compared first, because a replaced grid no longer exists and must
			// not be read. Once the grid differs the later results are out of date too, so the
			// pointer stays NULL for the rest of the batch.
			if (m_Grid.get() != grid || grid->m_DirtyID != ahead.longDirtyID)
				grid = NULL;
		}
		if (grid && ahead.longSearched[n])
			path.m_Waypoints.swap(ahead.longPaths[n].m_Waypoints);
		else
		{
			// This search lies outside the time measured for the batch, so it is added on its own.
			const double start = timer_Time();
			ComputePath(req.x0, req.z0, req.goal, req.passClass, req.costClass, path);
			m_Stats.longSeconds += timer_Time() - start;
		}
		CMessagePathResult msg(req.ticket, path);
		GetSimContext().GetComponentManager().PostMessage(req.notify, msg);
	}
}

void CCmpPathfinder::DeliverShort(const std::vector<AsyncShortPathRequest>& requests, Ahead& ahead)
{
	CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
	bool valid = ahead.shortAhead;
	for (size_t n = 0; n < requests.size(); ++n)
	{
		const AsyncShortPathRequest& req = requests[n];
		Path path;
		if (valid)
		{
			UpdateGrid();
			// The counter is chosen by request: a search that avoids moving units is not upset by
			// a changed moving flag. Once a check has failed, the remaining requests are all
			// searched again, including those whose own counter would still match; that costs time
			// but does not change their answers.
			valid = cmpObstructionManager && m_Grid.get() == ahead.shortGrid &&
				(!ahead.shortGrid || ahead.shortGrid->m_DirtyID == ahead.shortDirtyID) &&
				cmpObstructionManager->GetLastChange(!req.avoidMovingUnits) ==
					(req.avoidMovingUnits ? ahead.lastShapeChange : ahead.lastChange);
		}
		if (valid && !ahead.incomplete[n])
		{
			path.m_Waypoints.swap(ahead.shortPaths[n].m_Waypoints);
			// Reported from this thread at the request's turn, so the reports follow the order of
			// the answers.
			if (ahead.vertices[n])
				ReportVertexLimit(ahead.vertices[n]);
		}
		else
		{
			ControlGroupMovementObstructionFilter filter(req.avoidMovingUnits, req.group);
			const double start = timer_Time();
			ComputeShortPath(filter, req.x0, req.z0, req.r, req.range, req.goal, req.passClass, path);
			m_Stats.shortSeconds += timer_Time() - start;
		}
		CMessagePathResult msg(req.ticket, path);
		GetSimContext().GetComponentManager().PostMessage(req.notify, msg);
	}
}

// Answers everything that is waiting. The same-turn budget neither limits this nor is used up by
// it.
void CCmpPathfinder::FinishAsyncRequests()
{
	// Requests made while the answers are delivered wait for the next call.
	std::vector<AsyncLongPathRequest> longRequests;
	longRequests.swap(m_AsyncLongPathRequests);
	std::vector<AsyncShortPathRequest> shortRequests;
	shortRequests.swap(m_AsyncShortPathRequests);
	ProcessRequests(longRequests, shortRequests);
}

namespace
{
	// Takes up to budget requests from the front of the queue (the rest stay
	// in order); nothing when the budget is spent.
	template<typename Request>
	std::vector<Request> TakeWithinBudget(std::vector<Request>& queue, int budget)
	{
		// Tested before the cast to size_t, which would turn a negative budget into a huge one.
		if (budget <= 0 || queue.empty())
			return std::vector<Request>();
		const size_t n = std::min((size_t)budget, queue.size());
		std::vector<Request> taken(queue.begin(), queue.begin() + n);
		queue.erase(queue.begin(), queue.begin() + n);
		return taken;
	}
}

// Answers requests early, within the budget that long and short ones share for the turn. With a
// limit of 64, 50 long and 30 short requests waiting and none used so far, all 50 long ones are
// answered, then 14 short ones, and 16 stay queued.
void CCmpPathfinder::ProcessSameTurnMoves()
{
	// The long answers go out before the short requests are taken: their
	// handlers may ask for short paths that still fit in this turn's budget.
	const std::vector<AsyncLongPathRequest> longRequests =
		TakeWithinBudget(m_AsyncLongPathRequests, (int)m_Classes.m_MaxSameTurnMoves - (int)m_SameTurnMovesCount);
	// The count is raised before the answers go out, so the budget worked out for the short
	// requests already allows for the long ones.
	m_SameTurnMovesCount = (u16)(m_SameTurnMovesCount + longRequests.size());
	ProcessRequests(longRequests, std::vector<AsyncShortPathRequest>());

	const std::vector<AsyncShortPathRequest> shortRequests =
		TakeWithinBudget(m_AsyncShortPathRequests, (int)m_Classes.m_MaxSameTurnMoves - (int)m_SameTurnMovesCount);
	m_SameTurnMovesCount = (u16)(m_SameTurnMovesCount + shortRequests.size());
	ProcessRequests(std::vector<AsyncLongPathRequest>(), shortRequests);
}

// Brings m_Grid up to date, and returns false when no terrain is loaded. If nothing changed the
// grid is left alone; if just obstructions changed, their bits are replaced in each cell; if the
// terrain changed, each cell is computed anew. Both kinds of rebuild raise m_DirtyID, by which the
// delivery of paths notices that its results are out of date.
bool CCmpPathfinder::UpdateGrid()
{
	CmpPtr<ICmpTerrain> cmpTerrain(GetSimContext(), SYSTEM_ENTITY);
	if (!cmpTerrain || !cmpTerrain->IsLoaded())
		return false;

	const u16 size = cmpTerrain->GetTilesPerSide();
	// Cells of a map of another size are of no use, so both grids are made again and the full
	// rebuild is forced.
	if (m_Grid && size != m_MapSize)
	{
		m_Grid.reset();
		m_ObstructionGrid.reset();
		m_TerrainDirty = true;
	}
	if (!m_Grid)
	{
		m_MapSize = size;
		m_Grid.reset(new Grid<u16>(m_MapSize, m_MapSize));
		m_ObstructionGrid.reset(new Grid<u8>(m_MapSize, m_MapSize));
	}

	CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
	// Called even when the terrain is dirty, because the full rebuild below reads the obstruction
	// grid as well.
	const bool obstructionsDirty = cmpObstructionManager && cmpObstructionManager->Rasterise(*m_ObstructionGrid);

	if (!obstructionsDirty && !m_TerrainDirty)
		return true;

	const u16 obstructionBits = PASS_OBSTRUCTION_PATHFINDING | PASS_OBSTRUCTION_FOUNDATION;
	if (!m_TerrainDirty)
	{
		PROFILE("UpdateGrid obstructions");
		for (u16 j = 0; j < m_MapSize; ++j)
			for (u16 i = 0; i < m_MapSize; ++i)
			{
				u16& cell = m_Grid->get(i, j);
				// Clears the obstruction bits and sets them afresh, while the class bits and the
				// terrain class stay. The tile edge flag has no part in this quick path; it is
				// read by the full rebuild.
				cell = (u16)((cell & ~obstructionBits) | (m_ObstructionGrid->get(i, j) & obstructionBits));
			}
		++m_Grid->m_DirtyID;
		return true;
	}

	PROFILE("UpdateGrid full");

	CmpPtr<ICmpWaterManager> cmpWaterManager(GetSimContext(), SYSTEM_ENTITY);
	const CTerrain& terrain = *cmpTerrain->GetCTerrain();
	// Tiles are 4 units wide, so tile 3 has its centre at 14.
	auto centre = [](u16 n) { return CFixed::FromInt(n * 4 + 2); };

	// Each tile's water depth at its centre, taken once for the shore and
	// the classes.
	Grid<CFixed> depth(m_MapSize, m_MapSize);
	Grid<u8> water(m_MapSize, m_MapSize);
	bool anyWater = false;
	for (u16 j = 0; j < m_MapSize; ++j)
		for (u16 i = 0; i < m_MapSize; ++i)
		{
			const CFixed ground = terrain.GetExactGroundLevelFixed(centre(i), centre(j));
			const CFixed waterLevel = cmpWaterManager ? cmpWaterManager->GetWaterLevel(centre(i), centre(j)) : CFixed();
			// Positive under water and negative on dry ground: a water level of 20 over ground at
			// 17 gives 3. Without a water manager the level counts as 0 here, but no tile is
			// marked as wet.
			depth.set(i, j, waterLevel - ground);
			const bool wet = cmpWaterManager && waterLevel > ground;
			water.set(i, j, wet);
			anyWater = anyWater || wet;
		}

	// Land tiles next to water start at 0, other land tiles at "far". With
	// no water at all every tile stays "far", which the passes below keep.
	const u16 FAR_AWAY = 32767;
	Grid<u16> shore(m_MapSize, m_MapSize);
	for (int j = 0; j < m_MapSize; ++j)
		for (int i = 0; i < m_MapSize; ++i)
		{
			if (!anyWater)
			{
				shore.set(i, j, FAR_AWAY);
				continue;
			}
			if (water.get(i, j))
				continue;
			bool nearWater = false;
			for (int dj = -1; dj <= 1 && !nearWater; ++dj)
				for (int di = -1; di <= 1 && !nearWater; ++di)
				{
					const int ni = i + di, nj = j + dj;
					if ((di || dj) && ni >= 0 && nj >= 0 && ni < m_MapSize && nj < m_MapSize && water.get(ni, nj))
						nearWater = true;
				}
			// All eight neighbours were looked at, so a land tile that meets water just at a
			// corner is shore as well.
			shore.set(i, j, nearWater ? 0 : FAR_AWAY);
		}

	// Two passes each way along rows, then columns: the distance in tile
	// steps to the nearest shore, steps across water not counted.
	auto relax = [&](int i, int j, u16& d) {
		if (water.get(i, j))
			return;
		// The smaller of the cell and the carried distance wins, and goes on to the next tile one
		// higher. A row of far, 0, far, far becomes far, 0, 1, 2 on the way up, and the way back
		// turns the first tile into 1.
		u16& cell = shore.get(i, j);
		if (d < cell)
			cell = d;
		else
			d = cell;
		// This cannot wrap: after the comparison d is no larger than the cell, which is at most
		// 32767.
		d = (u16)(d + 1);
	};
	for (int j = 0; j < m_MapSize && anyWater; ++j)
	{
		u16 d = FAR_AWAY;
		for (int i = 0; i < m_MapSize; ++i)
			relax(i, j, d);
		for (int i = m_MapSize - 1; i >= 0; --i)
			relax(i, j, d);
	}
	// Starts from the results of the rows, so steps along both axes add up: with no water in the
	// way, a tile 3 columns and 2 rows from its nearest shore tile ends at 5.
	for (int i = 0; i < m_MapSize && anyWater; ++i)
	{
		u16 d = FAR_AWAY;
		for (int j = 0; j < m_MapSize; ++j)
			relax(i, j, d);
		for (int j = m_MapSize - 1; j >= 0; --j)
			relax(i, j, d);
	}

	u16 allClasses = 0;
	// The bits of all loaded classes together, for closing a tile to each of them at once.
	for (const PathfinderPassability& cls : m_Classes.m_PassClasses)
		allClasses |= cls.m_Mask;

	for (u16 j = 0; j < m_MapSize; ++j)
		for (u16 i = 0; i < m_MapSize; ++i)
		{
			const u8 obstruction = m_ObstructionGrid->get(i, j);
			u16 cell = obstruction & obstructionBits;
			// Edge tiles are closed to each class whatever their ground is like, so the limits
			// need no test there.
			if (obstruction & ICmpObstructionManager::OBSTRUCTION_TILE_EDGE)
				cell |= allClasses;
			else
			{
				const CFixed slope = terrain.GetSlopeFixed(i, j);
				const CFixed shoreDist = CFixed::FromInt(shore.get(i, j));
				// A set bit means blocked for that class. Each class is tested by itself, so one
				// tile can be open to some and closed to others.
				for (const PathfinderPassability& cls : m_Classes.m_PassClasses)
					if (!cls.IsPassable(depth.get(i, j), slope, shoreDist))
						cell |= cls.m_Mask;
			}

			// A movement class that has no tag adds no bits, so its tiles count as terrain class
			// 0.
			std::map<std::string, u8>::const_iterator it = m_Classes.m_TerrainClassTags.find(terrain.GetMovementClass(i, j));
			if (it != m_Classes.m_TerrainClassTags.end())
				cell = (u16)(cell | (it->second << TERRAIN_CLASS_SHIFT));
			m_Grid->set(i, j, cell);
		}

	// From here on, changed obstructions alone take the quick path above, until the next terrain
	// message or a new map size.
	m_TerrainDirty = false;
	++m_Grid->m_DirtyID;
	return true;
}

// Tests the shapes first and then the tiles under the box from x - r to x + r and z - r to z + r.
// Without an obstruction manager the answer is no; without a grid the shapes alone decide.
bool CCmpPathfinder::CheckUnitPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed r,
	u16 passClass)
{
	CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
	if (!cmpObstructionManager || cmpObstructionManager->TestUnitShape(filter, x, z, r, NULL))
		return false;

	UpdateGrid();
	if (!m_Grid)
		return true;

	u16 i0, j0, i1, j1;
	// With x = 10 and r = 3 the box runs from 7 to 13 and covers tiles 1 to 3. Parts beyond the
	// map are clamped, so they count as the tiles at its edge.
	NearestTile(x - r, z - r, m_MapSize, i0, j0);
	NearestTile(x + r, z + r, m_MapSize, i1, j1);
	for (u16 j = j0; j <= j1; ++j)
		for (u16 i = i0; i <= i1; ++i)
			if (m_Grid->get(i, j) & passClass)
				return false;
	return true;
}

// The shape test uses the position and size passed in, but the tile test uses the square that the
// entity id reports for itself. The entity must therefore already stand at the place being checked
// for both tests to concern the same ground.
bool CCmpPathfinder::CheckBuildingPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed a,
	CFixed w, CFixed h, entity_id_t id, u16 passClass)
{
	CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
	if (!cmpObstructionManager || cmpObstructionManager->TestStaticShape(filter, x, z, a, w, h, NULL))
		return false;

	UpdateGrid();
	if (!m_Grid)
		return true;

	CmpPtr<ICmpObstruction> cmpObstruction(GetSimContext(), id);
	ICmpObstructionManager::ObstructionSquare square;
	// Without a square there is nothing to test the tiles against, so the placement is refused.
	if (!cmpObstruction || !cmpObstruction->GetObstructionSquare(square))
		return false;

	// Grow by half a tile's diagonal, so every tile the square touches has
	// its centre inside the grown square.
	const CFixed expand = CFixed::FromInternalValue((i32)(2 * isqrt64(2ull << 32)));
	// A tile of 4 by 4 has half a diagonal of 2 * sqrt(2), about 2.83. The integer root of 2 << 32
	// is sqrt(2) with 16 fraction bits, which makes the doubled value a raw fixed-point number.
	const CFixedVector2D halfSize(square.hw + expand, square.hh + expand);
	// The upright box around the grown square limits which tiles are visited; the test in the loop
	// then decides for each of them.
	const CFixedVector2D halfBox = Geometry::GetHalfBoundingBox(square.u, square.v, halfSize);
	const CFixedVector2D centre(square.x, square.z);

	u16 i0, j0, i1, j1;
	NearestTile(square.x - halfBox.X, square.z - halfBox.Y, m_MapSize, i0, j0);
	NearestTile(square.x + halfBox.X, square.z + halfBox.Y, m_MapSize, i1, j1);
	for (u16 j = j0; j <= j1; ++j)
		for (u16 i = i0; i <= i1; ++i)
		{
			const CFixedVector2D tileCentre(CFixed::FromInt(i * 4 + 2), CFixed::FromInt(j * 4 + 2));
			// A turned square leaves tiles in the corners of its box uncovered, so a blocked tile
			// counts against the placement just when its centre lies in the grown square.
			if (Geometry::PointIsInSquare(tileCentre - centre, square.u, square.v, halfSize) &&
				(m_Grid->get(i, j) & passClass))
				return false;
		}
	return true;
}
