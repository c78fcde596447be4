#ifndef INCLUDED_ICMPOBSTRUCTIONMANAGER
#define INCLUDED_ICMPOBSTRUCTIONMANAGER

// The obstruction shapes of all entities, and the collision questions asked of
// them: is this line free, does a unit or a building placed here collide (and
// with what), which shapes lie in a rectangle, which tiles are blocked.
//
// A shape is a unit shape (an axis-aligned square of half size r around its
// centre, for things that move) or a static shape (a rectangle of half sizes
// hw, hh along unit axes u, v, for things that stand still). Each has a tag:
// 0 is none, unit shapes are 2 * id and static shapes 2 * id + 1, with both
// ids counted from 1 and never reused in a game, so a tag names one shape for
// the whole game.
//
// Geometry is 16.16 fixed point on the ground plane (Y of a CFixedVector2D is
// the world z). Tests include their edges, and a segment that starts inside a
// shape is not blocked by it, so a unit can always move out of an overlap.
// Positions outside the world bounds are not errors: they collide with the
// world's edge, reported as the entity id 0 (INVALID_ENTITY).
//
// Determinism: every test walks the shapes in ascending id, units before
// statics, so results and their order are the same on every machine.
//
// Interface id IID_ObstructionManager; its script class is
// "ICmpObstructionManager".

#include <vector>

#include "lib/types.h"
#include "maths/Fixed.h"
#include "maths/FixedVector2D.h"
#include "simulation2/helpers/Grid.h"
#include "simulation2/system/Interface.h"

// Decides which shapes a test considers: called once per candidate with its
// tag, flags and control group (static shapes have group 0).
class IObstructionTestFilter
{
public:
	virtual ~IObstructionTestFilter() {}
	virtual bool Allowed(u32 tag, u8 flags, u32 group) const = 0;
};

class ICmpObstructionManager : public IComponent
{
public:
	typedef u32 tag_t;

	// Blocking flags of a shape; only OBSTRUCTION_MOVING changes after the
	// shape is added.
	enum EFlags
	{
		OBSTRUCTION_BLOCKS_MOVEMENT = 1,
		OBSTRUCTION_BLOCKS_FOUNDATION = 2,
		OBSTRUCTION_BLOCKS_CONSTRUCTION = 4,
		OBSTRUCTION_BLOCKS_PATHFINDING = 8,
		OBSTRUCTION_MOVING = 16
	};

	// Bits of the obstruction grid that Rasterise writes, one byte per tile.
	enum ETileFlags
	{
		OBSTRUCTION_TILE_PATHFINDING = 1,
		OBSTRUCTION_TILE_FOUNDATION = 2,
		OBSTRUCTION_TILE_EDGE = 4
	};

	// A shape as handed out: centre, unit axes and half sizes along them. A
	// unit shape has u = (1, 0), v = (0, 1) and hw = hh = r.
	struct ObstructionSquare
	{
		CFixed x, z;
		CFixedVector2D u, v;
		CFixed hw, hh;
	};

	// The world bounds; x0 and z0 must be 0. Resets the spatial index to the
	// new size and raises the change counter.
	virtual void SetBounds(CFixed x0, CFixed z0, CFixed x1, CFixed z1) = 0;

	virtual tag_t AddStaticShape(entity_id_t ent, CFixed x, CFixed z, CFixed a, CFixed w, CFixed h, u8 flags) = 0;

	virtual tag_t AddUnitShape(entity_id_t ent, CFixed x, CFixed z, CFixed r, u8 flags, u32 group) = 0;

	// Moves a shape (a unit shape ignores a).
	virtual void MoveShape(tag_t tag, CFixed x, CFixed z, CFixed a) = 0;

	virtual void SetUnitMovingFlag(tag_t tag, bool moving) = 0;

	virtual void SetUnitControlGroup(tag_t tag, u32 group) = 0;

	virtual void RemoveShape(tag_t tag) = 0;

	// True when a unit of half size r moving from (x0, z0) to (x1, z1) is
	// blocked by a shape the filter allows or by the world's edge.
	virtual bool TestLine(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed x1, CFixed z1, CFixed r) = 0;

	// Whether a rectangle (width w, depth h, centred at (x, z), turned by a)
	// collides. With out, out is emptied and receives every colliding entity
	// (0 for the world's edge) in id order; without it, the first collision
	// answers.
	virtual bool TestStaticShape(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed a, CFixed w, CFixed h,
		std::vector<entity_id_t>* out) = 0;

	// As TestStaticShape for a unit square of half size r; out is not emptied
	// first.
	virtual bool TestUnitShape(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed r,
		std::vector<entity_id_t>* out) = 0;

	// Draws every shape into the obstruction grid (one byte per tile) and
	// returns true; false, leaving the grid alone, when the grid's dirty id
	// says it is current already.
	virtual bool Rasterise(Grid<u8>& grid) = 0;

	// Appends every allowed shape whose box meets the rectangle, units first,
	// each kind in ascending id. A static shape's box is generous (centre
	// plus hw + hh each way), so callers test the squares themselves.
	virtual void GetObstructionsInRange(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed x1, CFixed z1,
		std::vector<ObstructionSquare>& out) = 0;

	// GetObstructionsInRange for the worker threads, while nothing changes
	// the manager: it changes nothing of the manager's and neither logs nor
	// profiles. False, with out incomplete, when the shape index names a
	// shape the manager lacks (a damaged state, which GetObstructionsInRange
	// reports).
	virtual bool GetObstructionsInRangeConcurrently(const IObstructionTestFilter& filter, CFixed x0, CFixed z0,
		CFixed x1, CFixed z1, std::vector<ObstructionSquare>& out) = 0;

	// The shape covering point (x, z) that matters most (statics before units,
	// later additions first); false when none. r is not used.
	virtual bool FindMostImportantObstruction(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed r,
		ObstructionSquare& out) = 0;

	virtual ObstructionSquare GetObstruction(tag_t tag) = 0;

	// The squares such shapes would have; the manager is not changed.
	virtual ObstructionSquare GetUnitShapeObstruction(CFixed x, CFixed z, CFixed r) = 0;
	virtual ObstructionSquare GetStaticShapeObstruction(CFixed x, CFixed z, CFixed a, CFixed w, CFixed h) = 0;

	virtual void SetPassabilityCircular(bool enabled) = 0;

	virtual void SetDebugOverlay(bool enabled) = 0;

	// A stamp of the last change to the shapes, unique within the process:
	// of any change with movingFlags, else of any but a unit's moving flag.
	// Answers taken from the shapes still hold while it stays the same. No
	// part of the state.
	virtual u64 GetLastChange(bool movingFlags) = 0;

	DECLARE_INTERFACE_TYPE(ObstructionManager)
};

#define TAG_IS_VALID(tag) ((tag) != 0)
#define TAG_IS_UNIT(tag) (((tag) & 1) == 0)
#define TAG_IS_STATIC(tag) (((tag) & 1) == 1)

// Considers every shape except the one with the given tag.
class SkipTagObstructionFilter : public IObstructionTestFilter
{
public:
	explicit SkipTagObstructionFilter(u32 tag) : m_Tag(tag) {}
	bool Allowed(u32 tag, u8, u32) const override { return tag != m_Tag; }

private:
	u32 m_Tag;
};

// Considers every shape except the given one that has one of the mask's flags.
class SkipTagFlagsObstructionFilter : public IObstructionTestFilter
{
public:
	SkipTagFlagsObstructionFilter(u32 tag, u8 mask) : m_Tag(tag), m_Mask(mask) {}
	bool Allowed(u32 tag, u8 flags, u32) const override { return tag != m_Tag && (flags & m_Mask) != 0; }

private:
	u32 m_Tag;
	u8 m_Mask;
};

// Unit movement: shapes of other control groups that block movement, and
// moving units only when avoidMoving is set.
class ControlGroupMovementObstructionFilter : public IObstructionTestFilter
{
public:
	ControlGroupMovementObstructionFilter(bool avoidMoving, u32 group) : m_AvoidMoving(avoidMoving), m_Group(group) {}
	bool Allowed(u32, u8 flags, u32 group) const override
	{
		if (group == m_Group)
			return false;
		if (!(flags & ICmpObstructionManager::OBSTRUCTION_BLOCKS_MOVEMENT))
			return false;
		if ((flags & ICmpObstructionManager::OBSTRUCTION_MOVING) && !m_AvoidMoving)
			return false;
		return true;
	}

private:
	bool m_AvoidMoving;
	u32 m_Group;
};

#endif
