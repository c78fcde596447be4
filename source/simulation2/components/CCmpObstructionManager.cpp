/*
 * Keeps the collision shapes of the world, answers overlap queries about them and draws them into
 * the tile grid. Shapes are axis-aligned unit squares or rotated static rectangles, each held in
 * an ordered map by id, in a hash lookup pointing into that map, and in a spatial index under its
 * bounding box. These three must change together, and the index must be handed the same box on
 * removal as on insertion. Queries take candidates from the index, pass them through the caller's
 * filter and then apply an exact test. Changes that can alter the grid raise a dirty number, by
 * which Rasterise knows an outdated grid.
 */
#include "simulation2/components/ICmpObstructionManager.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <type_traits>
#include <unordered_map>

#include "kt/Profile.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/helpers/Geometry.h"
#include "graphics/Overlay.h"
#include "simulation2/helpers/Render.h"
#include "simulation2/helpers/SceneCollector.h"
#include "simulation2/helpers/Spatial.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

namespace
{
	struct UnitShape
	{
		entity_id_t entity;
		CFixed x, z;
		// Half the side of an axis-aligned square, despite being called a radius elsewhere: the
		// unit covers x - r to x + r and z - r to z + r.
		CFixed r;
		u8 flags;
		// The control group, handed to filters so that they can let members of a group pass each
		// other.
		u32 group;
	};

	struct StaticShape
	{
		entity_id_t entity;
		CFixed x, z;
		// The rectangle's own axes in the world's x and z, u along its width and v along its
		// depth. They are stored instead of the angle, so that tests need no sine or cosine.
		CFixedVector2D u, v;
		// Half the width and half the depth.
		CFixed hw, hh;
		u8 flags;
	};

	// Only these flags reach the rasterised grid, so only shapes with them
	// make cached grids stale.
	bool AffectsGrid(u8 flags)
	{
		return (flags & (ICmpObstructionManager::OBSTRUCTION_BLOCKS_FOUNDATION |
			ICmpObstructionManager::OBSTRUCTION_BLOCKS_PATHFINDING)) != 0;
	}

	// u = (cos a, -sin a), v = (sin a, cos a).
	void AxesFromAngle(CFixed a, CFixedVector2D& u, CFixedVector2D& v)
	{
		// At a quarter turn the sine is 1 and the cosine 0, giving u = (0, -1) and v = (1, 0): the
		// width then runs along the world's z and the depth along its x.
		CFixed s, c;
		sincos_approx(a, s, c);
		u = CFixedVector2D(c, -s);
		v = CFixedVector2D(s, c);
	}

	CFixedVector2D StaticHalfBox(const StaticShape& shape)
	{
		return Geometry::GetHalfBoundingBox(shape.u, shape.v, CFixedVector2D(shape.hw, shape.hh));
	}

	// The tile of a world coordinate: coord / 4 towards zero, clamped.
	int TileOf(CFixed coord, int count)
	{
		// With 128 tiles, a coordinate of 511 gives tile 127, while 512, the far edge itself,
		// would give 128 and is clamped to 127. Negative coordinates end up in tile 0. The count
		// must be at least 1, or the result is -1.
		int i = (coord / 4).ToIntTowardZero();
		return std::min(std::max(i, 0), count - 1);
	}

	const CFixed SUBDIVISION_SIZE = CFixed::FromInt(32);

	// The rotated shape tests reach a little beyond the axis-aligned boxes
	// under which the shapes are indexed: a square grown along rotated axes
	// sticks out of the grown box by up to (sqrt 2 - 1) times the growth, and
	// the fixed-point axes are not exactly of unit length. The candidate
	// searches of the shape tests widen their ranges by this much beyond twice
	// the growth, so that they never miss a shape that the exact test would
	// find.
	const CFixed CANDIDATE_SLACK = CFixed::FromInt(1);
}

class CCmpObstructionManager : public ICmpObstructionManager
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_RenderSubmit);
	}

	DEFAULT_COMPONENT_ALLOCATOR(ObstructionManager)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	bool m_DebugOverlayEnabled;
	bool m_DebugOverlayDirty;
	std::vector<SOverlayLine> m_DebugOverlayLines;

	SpatialSubdivision<u32> m_UnitSubdivision;
	SpatialSubdivision<u32> m_StaticSubdivision;

	std::map<u32, UnitShape> m_UnitShapes;
	std::map<u32, StaticShape> m_StaticShapes;

	// Not state: the shapes by id for the index walks, which look up every
	// candidate (the ordered maps above are for id-ordered walks and saving).
	// Pointers into the maps' nodes, which stay put until erased.
	std::unordered_map<u32, UnitShape*> m_UnitLookup;
	std::unordered_map<u32, StaticShape*> m_StaticLookup;
	// The next ids to hand out. They start at 1, so that no shape gets tag 0, which callers use
	// for no shape, and they only go up, so the tag of a removed shape is not given to a new one.
	// Both are saved, to keep ids the same after a load.
	u32 m_UnitShapeNext;
	u32 m_StaticShapeNext;

	// Changes only the edge that Rasterise draws; the shape tests use the rectangular bounds
	// either way.
	bool m_PassabilityCircular;

	// All zero until SetBounds is called, and until then a test of a unit with a positive radius
	// counts as outside the world.
	CFixed m_WorldX0, m_WorldZ0, m_WorldX1, m_WorldZ1;

	// Raised by each change that can alter the rasterised grid. It is not saved, and starts again
	// at 1 in Init.
	u64 m_DirtyID;

	// Not state: the largest unit radius registered since the last Init or
	// load, which bounds how far a unit can reach into a tested rectangle.
	// It only widens candidate searches, so it never changes a result.
	CFixed m_MaxUnitRadius;

	// Not state: how far, at most, the box that the range query gives a
	// static shape (centre plus or minus hw + hh) reaches beyond the bounding
	// box under which the shape is indexed, over the statics registered since
	// the last Init or load. The range query widens its static candidate
	// search by this much, so that it finds every shape whose box overlaps.
	CFixed m_MaxStaticBoxExcess;

	// Reused candidate lists of the tests.
	std::vector<u32> m_Candidates;

	// Not state: see GetLastChange.
	u64 m_LastChange = 0, m_LastShapeChange = 0;

	// Stamps a change with a new number. The counter is shared by all managers in the process and
	// is atomic, so two managers never give the same number to different states, and Init takes a
	// fresh number rather than starting over.
	void Changed(bool movingFlagOnly)
	{
		static std::atomic<u64> s_NextChange{ 0 };
		m_LastChange = ++s_NextChange;
		if (!movingFlagOnly)
			m_LastShapeChange = m_LastChange;
	}

	// A caller that ignores moving flags passes false, and so is not told of a change each time a
	// unit starts or stops.
	u64 GetLastChange(bool movingFlags) override { return movingFlags ? m_LastChange : m_LastShapeChange; }

	void Init(const CParamNode&) override
	{
		Changed(false);
		m_DebugOverlayEnabled = false;
		m_DebugOverlayDirty = true;
		m_DebugOverlayLines.clear();
		m_UnitShapes.clear();
		m_StaticShapes.clear();
		m_UnitLookup.clear();
		m_StaticLookup.clear();
		m_UnitShapeNext = 1;
		m_StaticShapeNext = 1;
		m_DirtyID = 1;
		m_PassabilityCircular = false;
		m_WorldX0 = m_WorldZ0 = m_WorldX1 = m_WorldZ1 = CFixed();
		m_MaxUnitRadius = CFixed();
		m_MaxStaticBoxExcess = CFixed();
		// A placeholder size; SetBounds resets both indexes to the real world and adds the shapes
		// again.
		m_UnitSubdivision.Reset(CFixed::FromInt(1), CFixed::FromInt(1), SUBDIVISION_SIZE);
		m_StaticSubdivision.Reset(CFixed::FromInt(1), CFixed::FromInt(1), SUBDIVISION_SIZE);
	}

	void Deinit() override
	{
	}

	// One template serves saving and loading, so the two cannot differ in the order or the names
	// of the fields. The overloads below pick the direction by the type of the stream.
	template<typename S>
	void SerializeCommon(S& serialize)
	{
		SerializeSubdivision(serialize, m_UnitSubdivision);
		SerializeSubdivision(serialize, m_StaticSubdivision);
		SerializeUnitShapes(serialize);
		SerializeStaticShapes(serialize);
		SerializeNumber(serialize, "unit shape next", m_UnitShapeNext);
		SerializeNumber(serialize, "static shape next", m_StaticShapeNext);
		SerializeBool(serialize, "circular", m_PassabilityCircular);
		SerializeFixed(serialize, "world x0", m_WorldX0);
		SerializeFixed(serialize, "world z0", m_WorldZ0);
		SerializeFixed(serialize, "world x1", m_WorldX1);
		SerializeFixed(serialize, "world z1", m_WorldZ1);
	}

	static void SerializeSubdivision(ISerializer& s, SpatialSubdivision<u32>& sub) { sub.Serialize(s); }
	static void SerializeSubdivision(IDeserializer& d, SpatialSubdivision<u32>& sub) { sub.Deserialize(d); }
	static void SerializeNumber(ISerializer& s, const char* name, u32& v) { s.NumberU32_Unbounded(name, v); }
	static void SerializeNumber(IDeserializer& d, const char* name, u32& v) { d.NumberU32_Unbounded(name, v); }
	static void SerializeNumber(ISerializer& s, const char* name, u8& v) { s.NumberU8_Unbounded(name, v); }
	static void SerializeNumber(IDeserializer& d, const char* name, u8& v) { d.NumberU8_Unbounded(name, v); }
	static void SerializeFixed(ISerializer& s, const char* name, CFixed& v) { s.NumberFixed_Unbounded(name, v); }
	static void SerializeFixed(IDeserializer& d, const char* name, CFixed& v) { d.NumberFixed_Unbounded(name, v); }
	static void SerializeBool(ISerializer& s, const char* name, bool& v) { s.Bool(name, v); }
	static void SerializeBool(IDeserializer& d, const char* name, bool& v) { d.Bool(name, v); }

	template<typename S>
	static void SerializeShape(S& s, UnitShape& shape)
	{
		SerializeNumber(s, "entity", shape.entity);
		SerializeFixed(s, "x", shape.x);
		SerializeFixed(s, "z", shape.z);
		SerializeFixed(s, "r", shape.r);
		SerializeNumber(s, "flags", shape.flags);
		SerializeNumber(s, "group", shape.group);
	}

	template<typename S>
	static void SerializeShape(S& s, StaticShape& shape)
	{
		SerializeNumber(s, "entity", shape.entity);
		SerializeFixed(s, "x", shape.x);
		SerializeFixed(s, "z", shape.z);
		SerializeFixed(s, "u.x", shape.u.X);
		SerializeFixed(s, "u.y", shape.u.Y);
		SerializeFixed(s, "v.x", shape.v.X);
		SerializeFixed(s, "v.y", shape.v.Y);
		SerializeFixed(s, "hw", shape.hw);
		SerializeFixed(s, "hh", shape.hh);
		SerializeNumber(s, "flags", shape.flags);
	}

	template<typename Shape>
	static void SerializeShapes(ISerializer& s, std::map<u32, Shape>& shapes)
	{
		s.NumberU32_Unbounded("length", (u32)shapes.size());
		for (auto& kv : shapes)
		{
			s.NumberU32_Unbounded("key", kv.first);
			SerializeShape(s, kv.second);
		}
	}

	// The map is emptied first, then filled by as many key and shape pairs as the length written
	// ahead of them says.
	template<typename Shape>
	static void SerializeShapes(IDeserializer& d, std::map<u32, Shape>& shapes)
	{
		shapes.clear();
		u32 len;
		d.NumberU32_Unbounded("length", len);
		for (u32 i = 0; i < len; ++i)
		{
			u32 key;
			Shape shape;
			d.NumberU32_Unbounded("key", key);
			SerializeShape(d, shape);
			shapes[key] = shape;
		}
	}

	template<typename S>
	void SerializeUnitShapes(S& s) { SerializeShapes(s, m_UnitShapes); }
	template<typename S>
	void SerializeStaticShapes(S& s) { SerializeShapes(s, m_StaticShapes); }

	void Serialize(ISerializer& serialize) override
	{
		SerializeCommon(serialize);
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		// Init clears the lookups and the two maxima, which are not saved. The loops below rebuild
		// them once the maps are filled, because the lookups hold pointers to the maps' own
		// entries. The maxima may come out smaller than before saving, as they now count only
		// shapes that still exist.
		Init(paramNode);
		SerializeCommon(deserialize);
		for (auto& kv : m_UnitShapes)
		{
			m_MaxUnitRadius = std::max(m_MaxUnitRadius, kv.second.r);
			m_UnitLookup[kv.first] = &kv.second;
		}
		for (auto& kv : m_StaticShapes)
		{
			NoteStaticBox(kv.second);
			m_StaticLookup[kv.first] = &kv.second;
		}
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		if (msg.GetType() == MT_RenderSubmit)
			RenderSubmit(static_cast<const CMessageRenderSubmit&>(msg).collector);
	}

	//------------------------------------------------------------------
	// Shape bookkeeping

	void SetBounds(CFixed x0, CFixed z0, CFixed x1, CFixed z1) override
	{
		Changed(false);
		// The indexes are sized by the far corner alone, so the world has to start at the origin.
		ENSURE(x0.IsZero() && z0.IsZero());

		m_WorldX0 = x0;
		m_WorldZ0 = z0;
		m_WorldX1 = x1;
		m_WorldZ1 = z1;
		MakeDirty();

		// Resetting drops the indexes' contents, so each shape is added again from the maps, under
		// the same box that later moves and removals will compute.
		m_UnitSubdivision.Reset(x1, z1, SUBDIVISION_SIZE);
		m_StaticSubdivision.Reset(x1, z1, SUBDIVISION_SIZE);
		for (const auto& kv : m_UnitShapes)
		{
			CFixedVector2D lo, hi;
			UnitBox(kv.second, lo, hi);
			m_UnitSubdivision.Add(kv.first, lo, hi);
		}
		for (const auto& kv : m_StaticShapes)
		{
			CFixedVector2D lo, hi;
			StaticBox(kv.second, lo, hi);
			m_StaticSubdivision.Add(kv.first, lo, hi);
		}
	}

	tag_t AddUnitShape(entity_id_t ent, CFixed x, CFixed z, CFixed r, u8 flags, u32 group) override
	{
		Changed(false);
		const u32 id = m_UnitShapeNext++;
		const UnitShape shape = { ent, x, z, r, flags, group };
		// The assignment yields a reference to the map's own entry, so the lookup points there and
		// not at the local copy.
		m_UnitLookup[id] = &(m_UnitShapes[id] = shape);
		m_MaxUnitRadius = std::max(m_MaxUnitRadius, r);
		// A shape that blocks neither pathfinding nor foundations leaves no mark in the grid, so
		// cached grids stay valid when it is added.
		if (AffectsGrid(flags))
			MakeDirty();
		m_DebugOverlayDirty = true;

		CFixedVector2D lo, hi;
		UnitBox(shape, lo, hi);
		m_UnitSubdivision.Add(id, lo, hi);
		return UNIT_INDEX_TO_TAG(id);
	}

	tag_t AddStaticShape(entity_id_t ent, CFixed x, CFixed z, CFixed a, CFixed w, CFixed h, u8 flags) override
	{
		Changed(false);
		const u32 id = m_StaticShapeNext++;
		StaticShape shape;
		shape.entity = ent;
		shape.x = x;
		shape.z = z;
		AxesFromAngle(a, shape.u, shape.v);
		// Callers give full sizes, while the shape holds halves: a width of 10 is stored as 5,
		// reaching 5 to each side of the centre.
		shape.hw = w / 2;
		shape.hh = h / 2;
		shape.flags = flags;
		m_StaticLookup[id] = &(m_StaticShapes[id] = shape);
		NoteStaticBox(shape);
		if (AffectsGrid(flags))
			MakeDirty();
		m_DebugOverlayDirty = true;

		CFixedVector2D lo, hi;
		StaticBox(shape, lo, hi);
		m_StaticSubdivision.Add(id, lo, hi);
		return STATIC_INDEX_TO_TAG(id);
	}

	// Describes a square at the given place without registering anything; u and v are the world's
	// axes, as units do not rotate.
	ObstructionSquare GetUnitShapeObstruction(CFixed x, CFixed z, CFixed r) override
	{
		ObstructionSquare o;
		o.x = x;
		o.z = z;
		o.u = CFixedVector2D(CFixed::FromInt(1), CFixed());
		o.v = CFixedVector2D(CFixed(), CFixed::FromInt(1));
		o.hw = r;
		o.hh = r;
		return o;
	}

	ObstructionSquare GetStaticShapeObstruction(CFixed x, CFixed z, CFixed a, CFixed w, CFixed h) override
	{
		ObstructionSquare o;
		o.x = x;
		o.z = z;
		AxesFromAngle(a, o.u, o.v);
		o.hw = w / 2;
		o.hh = h / 2;
		return o;
	}

	// Moves a shape in place, so that its tag stays valid. For a unit the angle is ignored. A tag
	// whose shape has been removed changes no shape.
	void MoveShape(tag_t tag, CFixed x, CFixed z, CFixed a) override
	{
		Changed(false);
		ENSURE(TAG_IS_VALID(tag));

		if (TAG_IS_UNIT(tag))
		{
			auto it = m_UnitShapes.find(TAG_TO_INDEX(tag));
			if (it == m_UnitShapes.end())
				return;
			UnitShape& shape = it->second;
			CFixedVector2D fromLo, fromHi;
			// The old box has to be taken before the position changes, as the index finds the
			// shape's entries by the box under which they were added.
			UnitBox(shape, fromLo, fromHi);
			shape.x = x;
			shape.z = z;
			CFixedVector2D toLo, toHi;
			UnitBox(shape, toLo, toHi);
			m_UnitSubdivision.Move(it->first, fromLo, fromHi, toLo, toHi);
			if (AffectsGrid(shape.flags))
				MakeDirty();
		}
		else
		{
			auto it = m_StaticShapes.find(TAG_TO_INDEX(tag));
			if (it == m_StaticShapes.end())
				return;
			StaticShape& shape = it->second;
			CFixedVector2D fromLo, fromHi;
			StaticBox(shape, fromLo, fromHi);
			// Both boxes are needed at once, and a turn changes the box's size as well as its
			// place, so the new state is built in a copy and stored after the index is updated.
			StaticShape moved = shape;
			moved.x = x;
			moved.z = z;
			AxesFromAngle(a, moved.u, moved.v);
			CFixedVector2D toLo, toHi;
			StaticBox(moved, toLo, toHi);
			m_StaticSubdivision.Move(it->first, fromLo, fromHi, toLo, toHi);
			shape = moved;
			// Turning can raise the excess: a rectangle's bounding box depends on its angle while
			// hw + hh does not.
			NoteStaticBox(shape);
			if (AffectsGrid(shape.flags))
				MakeDirty();
		}
		m_DebugOverlayDirty = true;
	}

	void SetUnitMovingFlag(tag_t tag, bool moving) override
	{
		// Only the number that includes moving flags is raised. The grid stays valid too, as it
		// does not show whether a unit moves.
		Changed(true);
		UnitShape* shape = UnitShapeOfTag(tag);
		if (!shape)
			return;
		if (moving)
			shape->flags |= OBSTRUCTION_MOVING;
		else
			shape->flags &= (u8)~OBSTRUCTION_MOVING;
		m_DebugOverlayDirty = true;
	}

	void SetUnitControlGroup(tag_t tag, u32 group) override
	{
		// Counts as a shape change because filters may decide by group, but neither the grid nor
		// the overlay shows groups, so neither is marked dirty.
		Changed(false);
		if (UnitShape* shape = UnitShapeOfTag(tag))
			shape->group = group;
	}

	// A tag without a shape is ignored. The two maxima are not lowered, which costs later searches
	// a few extra candidates but changes no answer.
	void RemoveShape(tag_t tag) override
	{
		Changed(false);
		ENSURE(TAG_IS_VALID(tag));

		if (TAG_IS_UNIT(tag))
		{
			auto it = m_UnitShapes.find(TAG_TO_INDEX(tag));
			if (it == m_UnitShapes.end())
				return;
			CFixedVector2D lo, hi;
			UnitBox(it->second, lo, hi);
			m_UnitSubdivision.Remove(it->first, lo, hi);
			if (AffectsGrid(it->second.flags))
				MakeDirty();
			// The map entry goes last, because the iterator supplies the id and the box for the
			// steps before it.
			m_UnitLookup.erase(it->first);
			m_UnitShapes.erase(it);
		}
		else
		{
			auto it = m_StaticShapes.find(TAG_TO_INDEX(tag));
			if (it == m_StaticShapes.end())
				return;
			CFixedVector2D lo, hi;
			StaticBox(it->second, lo, hi);
			m_StaticSubdivision.Remove(it->first, lo, hi);
			if (AffectsGrid(it->second.flags))
				MakeDirty();
			m_StaticLookup.erase(it->first);
			m_StaticShapes.erase(it);
		}
		m_DebugOverlayDirty = true;
	}

	// A tag whose shape is gone gives a default-made square, not an error.
	ObstructionSquare GetObstruction(tag_t tag) override
	{
		ENSURE(TAG_IS_VALID(tag));

		if (TAG_IS_UNIT(tag))
		{
			auto it = m_UnitShapes.find(TAG_TO_INDEX(tag));
			if (it == m_UnitShapes.end())
				return ObstructionSquare();
			return GetUnitShapeObstruction(it->second.x, it->second.z, it->second.r);
		}
		auto it = m_StaticShapes.find(TAG_TO_INDEX(tag));
		if (it == m_StaticShapes.end())
			return ObstructionSquare();
		const StaticShape& shape = it->second;
		ObstructionSquare o = { shape.x, shape.z, shape.u, shape.v, shape.hw, shape.hh };
		return o;
	}

	void SetPassabilityCircular(bool enabled) override
	{
		Changed(false);
		m_PassabilityCircular = enabled;
		MakeDirty();
	}

	// Switching off frees the lines at once; switching on marks them dirty, so that the next
	// RenderSubmit builds them.
	void SetDebugOverlay(bool enabled) override
	{
		m_DebugOverlayEnabled = enabled;
		m_DebugOverlayDirty = true;
		if (!enabled)
			m_DebugOverlayLines.clear();
	}

	//------------------------------------------------------------------
	// Tests

	bool TestLine(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed x1, CFixed z1, CFixed r) override
	{
		// Sweeps a square of half-side r along the line by shrinking it to a point and growing
		// each shape by r instead: a unit of radius 1 tested with r = 2 becomes a square of
		// half-side 3 against a plain segment.
		PROFILE("TestLine");

		// A line with either end less than r from the world's edge counts as blocked, before the
		// filter is consulted.
		if (!IsInWorld(x0, z0, r) || !IsInWorld(x1, z1, r))
			return true;

		const CFixedVector2D posMin(std::min(x0, x1) - r, std::min(z0, z1) - r);
		const CFixedVector2D posMax(std::max(x0, x1) + r, std::max(z0, z1) + r);
		const CFixedVector2D a(x0, z0), b(x1, z1);

		if (ForUnitsInRange(filter, posMin, posMax, [&](const UnitShape& shape) {
			const CFixedVector2D centre(shape.x, shape.z);
			const CFixed hs = r + shape.r;
			return Geometry::TestRayAASquare(a - centre, b - centre, CFixedVector2D(hs, hs));
		}))
			return true;

		return ForStaticsInRange(filter, posMin, posMax, [&](const StaticShape& shape) {
			const CFixedVector2D centre(shape.x, shape.z);
			return Geometry::TestRaySquare(a - centre, b - centre, shape.u, shape.v,
				CFixedVector2D(shape.hw + r, shape.hh + r));
		});
	}

	// Without a list it stops at the first collision and returns true. With one, Collide returns
	// false so that the search runs on, each hit is appended, and the last line gives the answer.
	// INVALID_ENTITY in the list stands for the world's edge.
	bool TestUnitShape(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed r,
		std::vector<entity_id_t>* out) override
	{
		PROFILE("TestUnitShape");

		if (!IsInWorld(x, z, r) && Collide(out, INVALID_ENTITY))
			return true;

		// Units collide when their squares overlap, which the unit index finds
		// exactly under the square itself.
		const CFixedVector2D centre(x, z);
		if (ForUnitsInRange(filter, centre - CFixedVector2D(r, r), centre + CFixedVector2D(r, r), [&](const UnitShape& shape) {
			// Edges that only touch count as overlapping: units of radius 1 at x = 2 and x = 4, at
			// the same z, both reach x = 3 and collide.
			return shape.x + shape.r >= x - r && x + r >= shape.x - shape.r &&
				shape.z + shape.r >= z - r && z + r >= shape.z - shape.r && Collide(out, shape.entity);
		}))
			return true;

		// A static grown by r along its own axes reaches past its indexed box
		// by less than 2r (see CANDIDATE_SLACK).
		const CFixed reach = r * 2 + CANDIDATE_SLACK;
		const CFixedVector2D reachBox(reach, reach);
		if (ForStaticsInRange(filter, centre - reachBox, centre + reachBox, [&](const StaticShape& shape) {
			// The unit's square is taken as turned to the static's axes, which leaves a point test
			// against the grown rectangle: with hw = 5 and r = 1, the unit's centre collides up to
			// 6 away along u, if it is also within hh + 1 along v.
			return Geometry::PointIsInSquare(CFixedVector2D(shape.x, shape.z) - centre, shape.u, shape.v,
				CFixedVector2D(shape.hw + r, shape.hh + r)) && Collide(out, shape.entity);
		}))
			return true;

		return out && !out->empty();
	}

	// Works like TestUnitShape, with or without a list, but for a rotated rectangle given by its
	// full sizes. The list is emptied first.
	bool TestStaticShape(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed a, CFixed w, CFixed h,
		std::vector<entity_id_t>* out) override
	{
		PROFILE("TestStaticShape");

		if (out)
			out->clear();

		CFixedVector2D u, v;
		AxesFromAngle(a, u, v);
		const CFixed hw = w / 2, hh = h / 2;
		const CFixedVector2D centre(x, z);

		// Half-edge vectors from the centre; adding and subtracting them gives the four corners.
		// The bounds and the rectangle are both convex, so the rectangle lies in the world exactly
		// when its corners do.
		const CFixedVector2D hu(u.X.Mul(hw), u.Y.Mul(hw)), hv(v.X.Mul(hh), v.Y.Mul(hh));
		const CFixedVector2D corners[4] = { centre + hu + hv, centre + hu - hv, centre - hu + hv, centre - hu - hv };
		bool inWorld = true;
		for (const CFixedVector2D& c : corners)
			if (c.X < m_WorldX0 || c.X > m_WorldX1 || c.Y < m_WorldZ0 || c.Y > m_WorldZ1)
				inWorld = false;
		if (!inWorld && Collide(out, INVALID_ENTITY))
			return true;

		const CFixedVector2D box = Geometry::GetHalfBoundingBox(u, v, CFixedVector2D(hw, hh));

		// A unit square taken in the rectangle's axes reaches past the
		// rectangle's box by less than twice its radius.
		const CFixed unitReach = m_MaxUnitRadius * 2 + CANDIDATE_SLACK;
		const CFixedVector2D unitBox = box + CFixedVector2D(unitReach, unitReach);
		if (ForUnitsInRange(filter, centre - unitBox, centre + unitBox, [&](const UnitShape& shape) {
			return Geometry::PointIsInSquare(CFixedVector2D(shape.x, shape.z) - centre, u, v,
				CFixedVector2D(hw + shape.r, hh + shape.r)) && Collide(out, shape.entity);
		}))
			return true;

		// Overlapping rectangles have overlapping boxes.
		const CFixedVector2D staticBox = box + CFixedVector2D(CANDIDATE_SLACK, CANDIDATE_SLACK);
		if (ForStaticsInRange(filter, centre - staticBox, centre + staticBox, [&](const StaticShape& shape) {
			return Geometry::TestSquareSquare(centre, u, v, CFixedVector2D(hw, hh),
				CFixedVector2D(shape.x, shape.z), shape.u, shape.v, CFixedVector2D(shape.hw, shape.hh)) &&
				Collide(out, shape.entity);
		}))
			return true;

		return out && !out->empty();
	}

	// Appends to squares without emptying it, units first and then statics, each in ascending id;
	// FindMostImportantObstruction depends on that order. The static test is coarse, so a square
	// in the result may not touch the range itself.
	void GetObstructionsInRange(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed x1, CFixed z1,
		std::vector<ObstructionSquare>& squares) override
	{
		PROFILE("GetObstructionsInRange");
		CollectObstructionsInRange(filter, x0, z0, x1, z1, squares, m_Candidates, NULL);
	}

	bool GetObstructionsInRangeConcurrently(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed x1,
		CFixed z1, std::vector<ObstructionSquare>& squares) override
	{
		// Each thread has its own list, because m_Candidates is shared by the other tests and
		// would be overwritten. The maps and indexes are read without a lock, so no shape may be
		// added, moved or removed while such calls run.
		thread_local std::vector<u32> candidates;
		bool damaged = false;
		CollectObstructionsInRange(filter, x0, z0, x1, z1, squares, candidates, &damaged);
		// False means that at least one indexed shape was missing; the squares found are still in
		// the list.
		return !damaged;
	}

	// GetObstructionsInRange over the caller's list of candidates; a shape
	// the index names and the manager lacks is set in damaged when given,
	// else reported.
	void CollectObstructionsInRange(const IObstructionTestFilter& filter, CFixed x0, CFixed z0, CFixed x1, CFixed z1,
		std::vector<ObstructionSquare>& squares, std::vector<u32>& candidates, bool* damaged)
	{
		ENSURE(x0 <= x1 && z0 <= z1);

		const CFixedVector2D posMin(x0, z0), posMax(x1, z1);

		ForUnitsInRange(filter, posMin, posMax, [&](const UnitShape& shape) {
			// The comparisons are strict, so a unit that just touches the range is included. That
			// also lets a range of a single point work, as FindMostImportantObstruction uses it.
			if (!(shape.x - shape.r > x1 || shape.x + shape.r < x0 || shape.z - shape.r > z1 || shape.z + shape.r < z0))
				squares.push_back(GetUnitShapeObstruction(shape.x, shape.z, shape.r));
			return false;
		}, &candidates, damaged);

		// A static's box reaches beyond the rectangle under which it is
		// indexed: look that much further for candidates.
		const CFixedVector2D excess(m_MaxStaticBoxExcess, m_MaxStaticBoxExcess);
		ForStaticsInRange(filter, posMin - excess, posMax + excess, [&](const StaticShape& shape) {
			// A box that surely contains the rectangle at any angle.
			const CFixed r = shape.hw + shape.hh;
			if (!(shape.x - r > x1 || shape.x + r < x0 || shape.z - r > z1 || shape.z + r < z0))
			{
				ObstructionSquare o = { shape.x, shape.z, shape.u, shape.v, shape.hw, shape.hh };
				squares.push_back(o);
			}
			return false;
		}, &candidates, damaged);
	}

	// The last size argument is ignored: the search is for a shape that covers the point itself.
	// The square is left untouched when none does.
	bool FindMostImportantObstruction(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed,
		ObstructionSquare& square) override
	{
		std::vector<ObstructionSquare> squares;
		GetObstructionsInRange(filter, x, z, x, z, squares);

		// Statics were appended after units and later shapes after earlier
		// ones: walking backwards prefers buildings, then the newest.
		const CFixedVector2D point(x, z);
		for (auto it = squares.rbegin(); it != squares.rend(); ++it)
		{
			// GetObstructionsInRange returns statics by a box larger than they are, so each one
			// still has to be tested against the point.
			if (Geometry::PointIsInSquare(CFixedVector2D(it->x, it->z) - point, it->u, it->v, CFixedVector2D(it->hw, it->hh)))
			{
				square = *it;
				return true;
			}
		}
		return false;
	}

	bool Rasterise(Grid<u8>& grid) override
	{
		// The grid carries the dirty number it was last drawn for. False means that it is still
		// current and was not touched; true means that it was brought up to that number.
		if (grid.m_DirtyID >= m_DirtyID)
			return false;

		PROFILE("Rasterise");

		grid.m_DirtyID = m_DirtyID;
		const int W = grid.m_W, H = grid.m_H;
		if (W == 0 || H == 0)
			return true;
		// The shapes below only add bits, so marks of moved or removed shapes must be wiped first.
		memset(grid.m_Data, 0, (size_t)W * H);

		// Foundations are kept this far from a shape while paths may run right up to it: a static
		// with a half width of 5 is drawn with 5 for pathfinding and 8 for foundations.
		const CFixed expand = CFixed::FromInt(3);

		for (const auto& kv : m_StaticShapes)
		{
			const StaticShape& shape = kv.second;
			const CFixedVector2D centre(shape.x, shape.z);
			if (shape.flags & OBSTRUCTION_BLOCKS_PATHFINDING)
				RasteriseStatic(grid, shape, centre, CFixedVector2D(shape.hw, shape.hh), OBSTRUCTION_TILE_PATHFINDING);
			if (shape.flags & OBSTRUCTION_BLOCKS_FOUNDATION)
				RasteriseStatic(grid, shape, centre, CFixedVector2D(shape.hw + expand, shape.hh + expand),
					OBSTRUCTION_TILE_FOUNDATION);
		}

		for (const auto& kv : m_UnitShapes)
		{
			const UnitShape& shape = kv.second;
			if (shape.flags & OBSTRUCTION_BLOCKS_PATHFINDING)
				RasteriseBox(grid, shape.x, shape.z, shape.r, OBSTRUCTION_TILE_PATHFINDING);
			if (shape.flags & OBSTRUCTION_BLOCKS_FOUNDATION)
				RasteriseBox(grid, shape.x, shape.z, shape.r + expand, OBSTRUCTION_TILE_FOUNDATION);
		}

		// Drawn last with set, which replaces the whole tile; nothing is lost, as the edge value
		// includes both bits that the shapes may have set.
		const u8 edge = OBSTRUCTION_TILE_PATHFINDING | OBSTRUCTION_TILE_FOUNDATION | OBSTRUCTION_TILE_EDGE;
		if (m_PassabilityCircular)
		{
			const i64 limit = (i64)(W - 6) * (H - 6);
			for (int j = 0; j < H; ++j)
			{
				for (int i = 0; i < W; ++i)
				{
					// Distances from the grid's centre are doubled to stay whole numbers, so the
					// limit compares diameters. With W = H = 128 the limit is 122 * 122 = 14884.
					// In row 64, tile 2 gives 123 * 123 + 1 = 15130 and is edge, while tile 3
					// gives 121 * 121 + 1 = 14642 and is open: three tiles are closed there.
					const i64 dx = 2 * i + 1 - W, dz = 2 * j + 1 - H;
					if (dx * dx + dz * dz >= limit)
						grid.set(i, j, edge);
				}
			}
		}
		else
		{
			// A world 512 wide on 128 tiles gives i0 = 0 and i1 = 127, as the far edge is clamped.
			// Columns 0 to 2 and 125 to 127 are then closed, three on each side.
			const int i0 = TileOf(m_WorldX0, W), j0 = TileOf(m_WorldZ0, H);
			const int i1 = TileOf(m_WorldX1, W), j1 = TileOf(m_WorldZ1, H);
			for (int j = 0; j < H; ++j)
				for (int i = 0; i < W; ++i)
					if (i <= i0 + 2 || i >= i1 - 2 || j <= j0 + 2 || j >= j1 - 2)
						grid.set(i, j, edge);
		}

		return true;
	}

	//------------------------------------------------------------------
	// Debug overlay

	void RenderSubmit(SceneCollector& collector)
	{
		if (!m_DebugOverlayEnabled)
			return;

		// The lines are kept between frames and rebuilt only after a change. All of them are built
		// before the first is submitted, because growing the vector would move lines whose
		// addresses the collector has already been given.
		if (m_DebugOverlayDirty)
		{
			m_DebugOverlayLines.clear();
			const CSimContext& context = GetSimContext();

			m_DebugOverlayLines.emplace_back();
			m_DebugOverlayLines.back().m_Color = CColor(1, 1, 0, 1);
			SimRender::ConstructSquareOnGround(context, ((m_WorldX0 + m_WorldX1) / 2).ToFloat(),
				((m_WorldZ0 + m_WorldZ1) / 2).ToFloat(), (m_WorldX1 - m_WorldX0).ToFloat(),
				(m_WorldZ1 - m_WorldZ0).ToFloat(), 0, m_DebugOverlayLines.back(), true);

			for (const auto& kv : m_UnitShapes)
			{
				const UnitShape& shape = kv.second;
				m_DebugOverlayLines.emplace_back();
				m_DebugOverlayLines.back().m_Color =
					(shape.flags & OBSTRUCTION_MOVING) ? CColor(1, 0, 1, 1) : CColor(0, 0, 1, 1);
				SimRender::ConstructSquareOnGround(context, shape.x.ToFloat(), shape.z.ToFloat(),
					(shape.r * 2).ToFloat(), (shape.r * 2).ToFloat(), 0, m_DebugOverlayLines.back(), true);
			}

			for (const auto& kv : m_StaticShapes)
			{
				const StaticShape& shape = kv.second;
				m_DebugOverlayLines.emplace_back();
				m_DebugOverlayLines.back().m_Color = CColor(0, 0, 1, 1);
				// Recovers the angle from v = (sin a, cos a): for a quarter turn v is (1, 0), and
				// atan2f(1, 0) is half of pi.
				const float a = atan2f(shape.v.X.ToFloat(), shape.v.Y.ToFloat());
				SimRender::ConstructSquareOnGround(context, shape.x.ToFloat(), shape.z.ToFloat(),
					(shape.hw * 2).ToFloat(), (shape.hh * 2).ToFloat(), a, m_DebugOverlayLines.back(), true);
			}

			m_DebugOverlayDirty = false;
		}

		for (SOverlayLine& line : m_DebugOverlayLines)
			collector.Submit(&line);
	}

private:
	// The live unit shape of a unit tag; null (a static or zero tag being
	// reported) otherwise.
	UnitShape* UnitShapeOfTag(tag_t tag)
	{
		ENSURE(TAG_IS_VALID(tag) && TAG_IS_UNIT(tag));
		if (!TAG_IS_VALID(tag) || !TAG_IS_UNIT(tag))
			return NULL;
		auto it = m_UnitShapes.find(TAG_TO_INDEX(tag));
		return it == m_UnitShapes.end() ? NULL : &it->second;
	}

	// Calls f(shape) for every unit shape that the index lists over the range
	// and the filter allows, in ascending id; stops at the first f that
	// returns true, and returns whether one did. Candidates are gathered in
	// the caller's list when given; a shape the index names and the manager
	// lacks is then set in damaged, else reported.
	template<typename F>
	bool ForUnitsInRange(const IObstructionTestFilter& filter, CFixedVector2D lo, CFixedVector2D hi, F f,
		std::vector<u32>* candidates = NULL, bool* damaged = NULL)
	{
		return ForShapesInRange(m_UnitSubdivision, m_UnitLookup, filter, lo, hi, f,
			candidates ? *candidates : m_Candidates, damaged);
	}

	// The same for static shapes, which pass group 0 to the filter.
	template<typename F>
	bool ForStaticsInRange(const IObstructionTestFilter& filter, CFixedVector2D lo, CFixedVector2D hi, F f,
		std::vector<u32>* candidates = NULL, bool* damaged = NULL)
	{
		return ForShapesInRange(m_StaticSubdivision, m_StaticLookup, filter, lo, hi, f,
			candidates ? *candidates : m_Candidates, damaged);
	}

	static u32 GroupOf(const UnitShape& shape) { return shape.group; }
	static u32 GroupOf(const StaticShape&) { return 0; }

	template<typename Shape, typename F>
	static bool ForShapesInRange(const SpatialSubdivision<u32>& index, const std::unordered_map<u32, Shape*>& lookup,
		const IObstructionTestFilter& filter, CFixedVector2D lo, CFixedVector2D hi, F f, std::vector<u32>& candidates,
		bool* damaged)
	{
		// Ids of units and statics overlap, so the kind decides how an id becomes the tag that the
		// filter sees.
		const bool units = std::is_same<Shape, UnitShape>::value;
		// Neither the filter nor f may start another search on the same list, since that would
		// refill it while this loop walks it.
		index.GetInRange(candidates, lo, hi);
		for (u32 id : candidates)
		{
			auto it = lookup.find(id);
			if (it == lookup.end())
			{
				// Only a damaged state indexes a shape it lacks; reported as
				// the shape map's miss, which is what it is.
				if (damaged)
					*damaged = true;
				else if (units)
					debug_warn(L"it != m_UnitShapes.end()");
				else
					debug_warn(L"it != m_StaticShapes.end()");
				continue;
			}
			const Shape& shape = *it->second;
			// The filter is asked first, so f, which may record a collision, never sees a shape
			// that the filter rejects.
			if (filter.Allowed(units ? UNIT_INDEX_TO_TAG(id) : STATIC_INDEX_TO_TAG(id), shape.flags, GroupOf(shape)) &&
				f(shape))
				return true;
		}
		return false;
	}

	// A collision found by a shape test: the answer without a list, else
	// one more entry in it.
	static bool Collide(std::vector<entity_id_t>* out, entity_id_t ent)
	{
		if (!out)
			return true;
		out->push_back(ent);
		return false;
	}

	// The lowest bit of a tag tells the kind: id 5 is tag 10 as a unit and 11 as a static, and
	// halving either gives 5 again. Ids start at 1, so the smallest tag is 2 and 0 is left free.
	static u32 UNIT_INDEX_TO_TAG(u32 id) { return id * 2; }
	static u32 STATIC_INDEX_TO_TAG(u32 id) { return id * 2 + 1; }
	static u32 TAG_TO_INDEX(u32 tag) { return tag / 2; }

	void MakeDirty()
	{
		++m_DirtyID;
		m_DebugOverlayDirty = true;
	}

	// The box under which a unit is indexed. Adding, moving and removing all go through it, so
	// that the index is given matching boxes.
	static void UnitBox(const UnitShape& shape, CFixedVector2D& lo, CFixedVector2D& hi)
	{
		lo = CFixedVector2D(shape.x - shape.r, shape.z - shape.r);
		hi = CFixedVector2D(shape.x + shape.r, shape.z + shape.r);
	}

	void NoteStaticBox(const StaticShape& shape)
	{
		const CFixedVector2D box = StaticHalfBox(shape);
		// The smaller side of the bounding box gives the larger excess, so one number serves both
		// axes. An unrotated static with hw = 10 and hh = 2 has box sides 10 and 2 and so an
		// excess of 12 - 2 = 10.
		m_MaxStaticBoxExcess = std::max(m_MaxStaticBoxExcess, shape.hw + shape.hh - std::min(box.X, box.Y));
	}

	static void StaticBox(const StaticShape& shape, CFixedVector2D& lo, CFixedVector2D& hi)
	{
		const CFixedVector2D centre(shape.x, shape.z);
		const CFixedVector2D box = StaticHalfBox(shape);
		lo = centre - box;
		hi = centre + box;
	}

	// The world bounds test of a unit square, edges included.
	bool IsInWorld(CFixed x, CFixed z, CFixed r) const
	{
		// The whole square has to fit: in a world from 0 to 100, a unit of radius 4 may stand from
		// 4 to 96.
		return m_WorldX0 + r <= x && x <= m_WorldX1 - r && m_WorldZ0 + r <= z && z <= m_WorldZ1 - r;
	}

	static void RasteriseBox(Grid<u8>& grid, CFixed x, CFixed z, CFixed r, u8 bit)
	{
		// Marks each tile that the square reaches, even in part: at x = 10 with r = 3 it spans 7
		// to 13, which is tiles 1 to 3. Parts beyond the grid are clamped to its outermost tiles.
		const int i0 = TileOf(x - r, grid.m_W), j0 = TileOf(z - r, grid.m_H);
		const int i1 = TileOf(x + r, grid.m_W), j1 = TileOf(z + r, grid.m_H);
		for (int j = j0; j <= j1; ++j)
			for (int i = i0; i <= i1; ++i)
				grid.get(i, j) |= bit;
	}

	static void RasteriseStatic(Grid<u8>& grid, const StaticShape& shape, const CFixedVector2D& centre,
		const CFixedVector2D& half, u8 bit)
	{
		const CFixedVector2D box = Geometry::GetHalfBoundingBox(shape.u, shape.v, half);
		const int i0 = TileOf(centre.X - box.X, grid.m_W), j0 = TileOf(centre.Y - box.Y, grid.m_H);
		const int i1 = TileOf(centre.X + box.X, grid.m_W), j1 = TileOf(centre.Y + box.Y, grid.m_H);
		for (int j = j0; j <= j1; ++j)
		{
			for (int i = i0; i <= i1; ++i)
			{
				// Tiles are 4 wide, so tile 3 spans 12 to 16 with its centre at 14. Unlike a unit,
				// a static marks a tile only when that centre lies inside the rectangle; the
				// bounding box merely limits which tiles are tried.
				const CFixedVector2D tileCentre(CFixed::FromInt(4 * i + 2), CFixed::FromInt(4 * j + 2));
				if (Geometry::PointIsInSquare(tileCentre - centre, shape.u, shape.v, half))
					grid.get(i, j) |= bit;
			}
		}
	}
};

REGISTER_COMPONENT_TYPE(ObstructionManager)
