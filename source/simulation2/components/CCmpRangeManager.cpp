/*
 * Tracks where entities are, who owns them and what they see, and answers range and visibility
 * questions from that. Create, position, ownership and destroy messages keep one table up to date,
 * and each change is passed on to a spatial index and to per-player vision counters. Active
 * queries compare their fresh result with the previous one every turn and post only the
 * differences. Line of sight counts how many vision discs cover each terrain vertex; the state
 * bits change when a counter leaves or returns to zero. Adding and removing a disc must therefore
 * walk exactly the same vertices, which is why that part works in integers.
 */
#include "simulation2/components/ICmpRangeManager.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <vector>

#include "kt/CLogger.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "maths/FixedVector2D.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpTerritoryManager.h"
#include "simulation2/components/ICmpVision.h"
#include "graphics/Overlay.h"
#include "simulation2/helpers/Render.h"
#include "simulation2/helpers/SceneCollector.h"
#include "simulation2/helpers/Spatial.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/serialization/SerializeTemplates.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

namespace
{
	// Players with line-of-sight bits and counters.
	const int MAX_LOS_PLAYER_ID = 16;

	// maxRange of a query over the whole map.
	const i32 UNLIMITED_RANGE_RAW = (i32)0xFFFF0000;

	// Two bits for each of 16 players fill the 32-bit state word. Owner -1 and player 0 have no
	// bits.
	bool IsLosPlayer(int player)
	{
		return 1 <= player && player <= MAX_LOS_PLAYER_ID;
	}

	// The explored and visible bits of a player in 1..16.
	u32 LosBothBits(int player) { return 3u << (2 * (player - 1)); }
	// Player 3 has the explored bit 1 << 4 = 16 and the visible bit 2 << 4 = 32. Other ids than
	// 1..16 would shift out of range, so test IsLosPlayer before calling these.
	u32 LosExploredBit(int player) { return 1u << (2 * (player - 1)); }
	u32 LosVisibleBit(int player) { return 2u << (2 * (player - 1)); }

	// Raw 16.16 helpers of the disc walk; everything stays in integers so
	// that every machine lights the same vertices.
	i32 Floor(i32 raw) { return raw >> 16; }
	// The sum is widened because a raw value near the top of the range would overflow 32 bits. 1.5
	// is 98304 raw, and (98304 + 65535) >> 16 gives 2.
	i32 Ceil(i32 raw) { return (i32)(((i64)raw + 0xFFFF) >> 16); }
	// Turns world units into vertex units, since vertices lie 4 apart.
	i32 Div4(i32 raw) { return raw / 4; }
	// The square is again 16.16, so it fits a signed 32-bit value only for distances below about
	// 181 vertices.
	i32 Sq(i32 raw) { return (i32)(u32)(u64)(((i64)raw * raw) >> 16); }

	// Differences of raw coordinates taken in 32 bits, as the positions are.
	i32 RawDiff(CFixed a, CFixed b)
	{
		// Subtracting as unsigned makes an overflow wrap in a defined way.
		return (i32)((u32)a.GetInternalValue() - (u32)b.GetInternalValue());
	}

	// The result has 32 fractional bits and is meant to be compared with a squared raw range,
	// which avoids a square root. Each square is at most 2^62, so their sum fits in u64 though not
	// in i64. The Y of the 2D vector holds the world's z.
	u64 SquaredRawDistance(CFixed x, CFixed z, const CFixedVector2D& p)
	{
		const i64 dx = RawDiff(x, p.X);
		const i64 dz = RawDiff(z, p.Y);
		return (u64)(dx * dx) + (u64)(dz * dz);
	}

	// The edge tracker of one vision disc in vertex space: per row, the run
	// [a, b] of vertices inside the disc, found from the previous row's run
	// without a square root.
	struct DiscTracker
	{
		// The run starts as the one or two vertices around the centre column, and Advance widens
		// it from there. A range of 20 world units is 5 vertices, so R2 is 25.
		DiscTracker(CFixedVector2D pos, CFixed range)
			: X(Div4(pos.X.GetInternalValue())), Z(Div4(pos.Y.GetInternalValue())),
			  R2(Sq(Div4(range.GetInternalValue()))),
			  a(Floor(X)), b(Ceil(X))
		{
		}

		// Points exactly on the circle count as inside.
		bool Inside(i32 x, i32 j) const
		{
			const i32 dx = (i32)((u32)x * 65536u - (u32)X);
			const i32 dz = (i32)((u32)j * 65536u - (u32)Z);
			return (i32)((u32)Sq(dx) + (u32)Sq(dz)) <= R2;
		}

		// Each end first moves outwards while the next vertex is inside, then inwards while its
		// own is not. With the centre at (10, 10) and a radius of 5, row 5 gives [10, 10], row 6
		// [7, 13] and row 7 [6, 14]. In a row the disc does not reach, the ends stop just past the
		// centre, which leaves b < a, and callers read that as an empty run.
		void Advance(i32 j)
		{
			while (Inside(a - 1, j))
				--a;
			while (a <= Ceil(X) && !Inside(a, j))
				++a;
			while (Inside(b + 1, j))
				++b;
			while (b >= Floor(X) && !Inside(b, j))
				--b;
		}

		i32 X, Z, R2;
		i32 a, b;
	};

	// Rows of a disc of range r around z, before clamping to the inner rows.
	i32 FirstRow(CFixed z, CFixed r) { return Ceil(Div4(RawDiff(z, r))); }
	// For z = 40 and r = 20 the rows are 5 to 15; both limits round inwards, so no row outside the
	// disc is visited.
	i32 LastRow(CFixed z, CFixed r) { return Floor(Div4((i32)((u32)z.GetInternalValue() + (u32)r.GetInternalValue()))); }
}

// The range manager's entity table, queries and line of sight. Everything it
// stores is walked in ascending key order, and everything it derives (the
// spatial index, the vision counters, the reveal-all grid) is rebuilt from
// the table rather than saved.
class CCmpRangeManager : public ICmpRangeManager
{
public:
	// What the table knows of an entity. The position means something only while inWorld is set
	// and is zeroed when the entity leaves.
	struct EntityData
	{
		EntityData() : visionRange(), retainInFog(0), owner(-1), inWorld(0) {}
		CFixed x, z;
		CFixed visionRange;
		u8 retainInFog;
		i8 owner;
		u8 inWorld;
	};

	struct Query
	{
		bool enabled;
		entity_id_t source;
		CFixed minRange;
		CFixed maxRange;
		// Bit owner + 1 stands for an owner, so bit 0 is owner -1 and bit 31 is owner 30.
		u32 ownersMask;
		i32 interface;
		// The previous answer in ascending id, not by distance: the set differences in
		// ExecuteActiveQueries need both lists sorted that way.
		std::vector<entity_id_t> lastMatch;
	};

	static void ClassInit(CComponentManager& componentManager)
	{
		// These four concern other entities, so a plain subscription on the system entity would
		// not receive them.
		componentManager.SubscribeGloballyToMessageType(MT_Create);
		componentManager.SubscribeGloballyToMessageType(MT_PositionChanged);
		componentManager.SubscribeGloballyToMessageType(MT_OwnershipChanged);
		componentManager.SubscribeGloballyToMessageType(MT_Destroy);
		componentManager.SubscribeToMessageType(MT_Update);
		componentManager.SubscribeToMessageType(MT_RenderSubmit);
	}

	DEFAULT_COMPONENT_ALLOCATOR(RangeManager)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	bool m_DebugEnabled;
	bool m_DebugDirty;
	std::vector<SOverlayLine> m_DebugLines;

	CFixed m_WorldX0, m_WorldZ0, m_WorldX1, m_WorldZ1;

	// Starts at 1 and is saved, so tags handed out after loading carry on where the saved game
	// stopped.
	u32 m_QueryNext;
	std::map<u32, Query> m_Queries;
	std::map<entity_id_t, EntityData> m_EntityData;
	SpatialSubdivision<entity_id_t> m_EntityGrid;

	// Key -1 reveals the map to everyone, other keys to that player alone.
	std::map<i32, bool> m_LosRevealAll;
	bool m_LosCircular;
	i32 m_TerrainVerticesPerSide;
	// The territory manager's change counter as last seen here, passed to NeedUpdate.
	size_t m_TerritoriesSeen;

	// Indexed by player id, then by vertex as j * side + i. A counter holds the number of that
	// player's discs covering the vertex.
	std::vector<std::vector<u16>> m_LosCounts;
	// Uses the same vertex order as the counters, with two bits per player.
	std::vector<u32> m_LosState;
	std::vector<u32> m_LosStateAllVisible;

	void Init(const CParamNode&) override
	{
		m_QueryNext = 1;
		m_DebugEnabled = false;
		m_DebugDirty = true;
		m_DebugLines.clear();
		m_WorldX0 = m_WorldZ0 = m_WorldX1 = m_WorldZ1 = CFixed();
		m_Queries.clear();
		m_EntityData.clear();
		m_EntityGrid.Reset(CFixed::FromInt(1), CFixed::FromInt(1), CFixed::FromInt(1));
		m_LosRevealAll.clear();
		m_LosRevealAll[0] = true;
		m_LosCircular = false;
		m_TerrainVerticesPerSide = 0;
		m_TerritoriesSeen = 0;
		// One more than the player count, so that ids 1..16 index it directly.
		m_LosCounts.assign(MAX_LOS_PLAYER_ID + 1, std::vector<u16>());
		m_LosState.clear();
		m_LosStateAllVisible.clear();
	}

	void Deinit() override
	{
	}

	// The order of the calls is the saved format, for writing and reading alike. The state bits
	// are stored because places explored earlier cannot be worked out from present positions,
	// while the counters can.
	template<typename S>
	void SerializeCommon(S& serialize)
	{
		serialize.NumberFixed_Unbounded("world x0", m_WorldX0);
		serialize.NumberFixed_Unbounded("world z0", m_WorldZ0);
		serialize.NumberFixed_Unbounded("world x1", m_WorldX1);
		serialize.NumberFixed_Unbounded("world z1", m_WorldZ1);
		serialize.NumberU32_Unbounded("query next", m_QueryNext);

		SerializeMap(serialize, m_Queries,
			[](S& ser, u32& tag) { ser.NumberU32_Unbounded("key", tag); },
			[](S& ser, Query& q) {
				ser.Bool("enabled", q.enabled);
				ser.NumberU32_Unbounded("source", q.source);
				ser.NumberFixed_Unbounded("min range", q.minRange);
				ser.NumberFixed_Unbounded("max range", q.maxRange);
				ser.NumberU32_Unbounded("owners mask", q.ownersMask);
				ser.NumberI32_Unbounded("interface", q.interface);
				SerializeVector<SerializeU32_Unbounded>()(ser, "last match", q.lastMatch);
			});

		SerializeMap(serialize, m_EntityData,
			[](S& ser, entity_id_t& ent) { ser.NumberU32_Unbounded("key", ent); },
			[](S& ser, EntityData& e) {
				ser.NumberFixed_Unbounded("x", e.x);
				ser.NumberFixed_Unbounded("z", e.z);
				ser.NumberFixed_Unbounded("vision", e.visionRange);
				ser.NumberU8("retain in fog", e.retainInFog, 0, 1);
				ser.NumberI8_Unbounded("owner", e.owner);
				ser.NumberU8("in world", e.inWorld, 0, 1);
			});

		SerializeMap(serialize, m_LosRevealAll,
			[](S& ser, i32& player) { ser.NumberI32_Unbounded("key", player); },
			[](S& ser, bool& value) { ser.Bool("value", value); });

		serialize.Bool("los circular", m_LosCircular);
		serialize.NumberI32_Unbounded("terrain verts per side", m_TerrainVerticesPerSide);
		SerializeVector<SerializeU32_Unbounded>()(serialize, "los state", m_LosState);
	}

	// A length, then each entry's key and fields in ascending key order; the
	// same walk writes and reads.
	template<typename S, typename K, typename V, typename KeyField, typename Fields>
	static void SerializeMap(S& serialize, std::map<K, V>& map, KeyField keyField, Fields fields)
	{
		constexpr bool reading = std::is_base_of<IDeserializer, S>::value;
		// When writing this is the real size; when reading the call below replaces it with the
		// stored one.
		u32 count = (u32)map.size();
		serialize.NumberU32_Unbounded("length", count);
		typename std::map<K, V>::iterator it = map.begin();
		if (reading)
			map.clear();
		for (u32 n = 0; n < count; ++n)
		{
			K key = reading ? K() : it->first;
			keyField(serialize, key);
			// Reading creates the entry under the key just read; writing passes the existing value
			// and steps on.
			fields(serialize, reading ? map[key] : it->second);
			if (!reading)
				++it;
		}
	}

	void Serialize(ISerializer& serialize) override
	{
		SerializeCommon(serialize);
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		// Gives the members that are not saved their defaults before the stored values are read.
		Init(paramNode);
		SerializeCommon(deserialize);
		// The bits are indexed by vertex: a grid that does not match its side
		// would be read past its end. The world always starts at 0.
		if (m_TerrainVerticesPerSide < 0 || (u64)m_TerrainVerticesPerSide * (u64)m_TerrainVerticesPerSide != m_LosState.size() ||
			!m_WorldX0.IsZero() || !m_WorldZ0.IsZero())
			throw KTERROR_Deserialize_OutOfBounds();
		ResetDerivedData(true);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		switch (msg.GetType())
		{
		case MT_Create:
		{
			const entity_id_t ent = static_cast<const CMessageCreate&>(msg).entity;
			// Local entities never enter the table, so they turn up in no query result and in no
			// saved state.
			if (ENTITY_IS_LOCAL(ent))
				break;
			CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), ent);
			if (!cmpPosition)
				break;
			if (m_EntityData.count(ent))
				break;
			// A new entry is outside the world and unowned. Later position and ownership messages
			// put it into the index and switch its vision on.
			EntityData entdata;
			CmpPtr<ICmpVision> cmpVision(GetSimContext(), ent);
			if (cmpVision)
			{
				entdata.visionRange = cmpVision->GetRange();
				entdata.retainInFog = cmpVision->GetRetainInFog() ? 1 : 0;
			}
			m_EntityData[ent] = entdata;
			break;
		}
		case MT_PositionChanged:
		{
			const CMessagePositionChanged& data = static_cast<const CMessagePositionChanged&>(msg);
			std::map<entity_id_t, EntityData>::iterator it = m_EntityData.find(data.entity);
			if (it == m_EntityData.end())
				break;
			EntityData& e = it->second;
			if (data.inWorld)
			{
				// The table still holds the old position here. The index and the vision counters
				// need it to find what was added before, so e.x and e.z may be overwritten only
				// after both have been updated.
				const CFixedVector2D to(data.x, data.z);
				if (e.inWorld)
				{
					const CFixedVector2D from(e.x, e.z);
					m_EntityGrid.Move(data.entity, from, from, to, to);
					LosMove(e.owner, e.visionRange, from, to);
				}
				else
				{
					m_EntityGrid.Add(data.entity, to, to);
					if (!e.visionRange.IsZero() && IsLosPlayer(e.owner))
						LosUpdateHelper<true>(e.owner, e.visionRange, to);
				}
				e.inWorld = 1;
				e.x = data.x;
				e.z = data.z;
			}
			else
			{
				if (e.inWorld)
				{
					const CFixedVector2D from(e.x, e.z);
					// The old position is the key under which the index and the disc were entered,
					// so both are taken out before it is zeroed.
					m_EntityGrid.Remove(data.entity, from, from);
					if (!e.visionRange.IsZero() && IsLosPlayer(e.owner))
						LosUpdateHelper<false>(e.owner, e.visionRange, from);
				}
				e.inWorld = 0;
				e.x = e.z = CFixed();
			}
			break;
		}
		case MT_OwnershipChanged:
		{
			const CMessageOwnershipChanged& data = static_cast<const CMessageOwnershipChanged&>(msg);
			std::map<entity_id_t, EntityData>::iterator it = m_EntityData.find(data.entity);
			if (it == m_EntityData.end())
				break;
			// The table stores owners as signed bytes: a wider value would
			// wrap into some other player.
			if (data.to < -128 || data.to > 127)
			{
				LOGERROR(L"CCmpRangeManager: Invalid owner %d for entity %u", data.to, data.entity);
				break;
			}
			EntityData& e = it->second;
			// The disc moves from the old owner's counters to the new one's. Owners outside 1..16
			// have none, so that half is skipped. An entity outside the world just records its
			// owner, and its disc is added when it enters.
			if (e.inWorld && !e.visionRange.IsZero())
			{
				const CFixedVector2D pos(e.x, e.z);
				if (IsLosPlayer(e.owner))
					LosUpdateHelper<false>(e.owner, e.visionRange, pos);
				if (IsLosPlayer(data.to))
					LosUpdateHelper<true>(data.to, e.visionRange, pos);
			}
			e.owner = (i8)data.to;
			break;
		}
		case MT_Destroy:
		{
			const entity_id_t ent = static_cast<const CMessageDestroy&>(msg).entity;
			std::map<entity_id_t, EntityData>::iterator it = m_EntityData.find(ent);
			if (it == m_EntityData.end())
				break;
			if (it->second.inWorld)
			{
				// The index finds the entity by its stored position, so this comes before the
				// erase.
				const CFixedVector2D from(it->second.x, it->second.z);
				m_EntityGrid.Remove(ent, from, from);
			}
			m_EntityData.erase(it);
			break;
		}
		case MT_Update:
		{
			// Positions and matches may have changed this turn, so the overlay has to be drawn
			// anew.
			m_DebugDirty = true;
			UpdateTerritoriesLos();
			ExecuteActiveQueries();
			break;
		}
		case MT_RenderSubmit:
		{
			RenderSubmit(static_cast<const CMessageRenderSubmit&>(msg).collector);
			break;
		}
		default:
			break;
		}
	}

	void SetBounds(CFixed x0, CFixed z0, CFixed x1, CFixed z1, ssize_t vertices) override
	{
		m_WorldX0 = x0;
		m_WorldZ0 = z0;
		m_WorldX1 = x1;
		m_WorldZ1 = z1;
		// A negative count becomes 0, the state in which all line-of-sight work is skipped.
		// Explored areas are forgotten with the reset below.
		m_TerrainVerticesPerSide = vertices < 0 ? 0 : (i32)vertices;
		ResetDerivedData(false);
	}

	// Rebuilds what follows from the table and the world size. Loading passes true, so the
	// explored bits just read survive; adding the discs again only sets bits on top of them.
	void ResetDerivedData(bool keepLosState)
	{
		ENSURE(m_WorldX0.IsZero() && m_WorldZ0.IsZero());
		ResetSubdivisions();

		const size_t v = (size_t)m_TerrainVerticesPerSide;
		// Empties the counters instead of resizing them; LosCounts gives each one the new size
		// when it is first needed.
		m_LosCounts.assign(MAX_LOS_PLAYER_ID + 1, std::vector<u16>());
		if (!keepLosState)
			m_LosState.assign(v * v, 0);
		m_LosStateAllVisible.assign(v * v, 0);
		for (i32 j = 0; j < m_TerrainVerticesPerSide; ++j)
			for (i32 i = 0; i < m_TerrainVerticesPerSide; ++i)
				if (!LosIsOffWorld(i, j))
					m_LosStateAllVisible[j * v + i] = 0xFFFFFFFFu;

		for (const auto& entry : m_EntityData)
		{
			const EntityData& e = entry.second;
			if (e.inWorld && !e.visionRange.IsZero() && IsLosPlayer(e.owner))
				LosUpdateHelper<true>(e.owner, e.visionRange, CFixedVector2D(e.x, e.z));
		}
	}

	void ResetSubdivisions()
	{
		// A world of no size (no terrain yet, or a state saved without one)
		// would have no cell to put anything in.
		const CFixed one = CFixed::FromInt(1);
		// Cells are 32 units wide.
		m_EntityGrid.Reset(std::max(m_WorldX1, one), std::max(m_WorldZ1, one), CFixed::FromInt(32));
		for (const auto& entry : m_EntityData)
		{
			if (!entry.second.inWorld)
				continue;
			const CFixedVector2D pos(entry.second.x, entry.second.z);
			m_EntityGrid.Add(entry.first, pos, pos);
		}
	}

	// Range queries.

	Query ConstructQuery(entity_id_t source, CFixed minRange, CFixed maxRange, const std::vector<int>& owners, int requiredInterface)
	{
		// A bad range is only reported: the query is still built, and PerformQuery decides what it
		// reaches.
		if (minRange.GetInternalValue() < 0)
			LOGWARNING(L"CCmpRangeManager: Invalid min range %f in query for entity %u", minRange.ToDouble(), source);
		if (maxRange.GetInternalValue() < 0 && maxRange.GetInternalValue() != UNLIMITED_RANGE_RAW)
			LOGWARNING(L"CCmpRangeManager: Invalid max range %f in query for entity %u", maxRange.ToDouble(), source);

		Query q;
		// A new active query sends nothing until it is enabled or reset.
		q.enabled = false;
		q.source = source;
		q.minRange = minRange;
		q.maxRange = maxRange;
		q.ownersMask = 0;
		// Owners {1, 2} give bits 2 and 3, so mask 12. Ids that do not fit the 32 bits are
		// dropped.
		for (int owner : owners)
			if (owner >= -1 && owner <= 30)
				q.ownersMask |= 1u << (owner + 1);
		q.interface = requiredInterface;
		return q;
	}

	bool TestEntityQuery(const Query& q, entity_id_t ent, const EntityData& e) const
	{
		// The range test must come first, since an owner beyond 30 would shift past the mask. The
		// component lookup comes last and runs only for entities that passed the rest.
		if (e.owner < -1 || e.owner > 30 || !(q.ownersMask & (1u << (e.owner + 1))))
			return false;
		if (!e.inWorld)
			return false;
		if (ent == q.source)
			return false;
		if (q.interface != 0 && !GetSimContext().GetComponentManager().QueryInterface(ent, q.interface))
			return false;
		return true;
	}

	// Appends the matches in ascending id.
	void PerformQuery(const Query& q, std::vector<entity_id_t>& r)
	{
		CmpPtr<ICmpPosition> cmpSourcePosition(GetSimContext(), q.source);
		if (!cmpSourcePosition || !cmpSourcePosition->IsInWorld())
			return;
		const CFixedVector2D pos = cmpSourcePosition->GetPosition2D();

		// The unlimited query reads the table directly, already in id order, and ignores the
		// minimum range.
		if (q.maxRange.GetInternalValue() == UNLIMITED_RANGE_RAW)
		{
			for (const auto& entry : m_EntityData)
				if (TestEntityQuery(q, entry.first, entry.second))
					r.push_back(entry.first);
			return;
		}

		// A negative range (other than unlimited) reaches nothing; a negative
		// minimum sets no inner limit.
		if (q.maxRange.GetInternalValue() < 0)
			return;
		// Both limits are squared in 64 bits to match SquaredRawDistance. Distances exactly equal
		// to a limit are accepted.
		const u64 max2 = (u64)((i64)q.maxRange.GetInternalValue() * q.maxRange.GetInternalValue());
		const bool hasMin = q.minRange.GetInternalValue() > 0;
		const u64 min2 = (u64)((i64)q.minRange.GetInternalValue() * q.minRange.GetInternalValue());

		// The index is asked for a square around the source, whose corners lie outside the circle:
		// with range 10, an entity 9 away on both axes is in the square but about 12.7 away, so
		// the exact test below drops it. The list is a shared member, so PerformQuery must not be
		// called from within this loop.
		m_EntityGrid.GetInRange(m_Near, pos - CFixedVector2D(q.maxRange, q.maxRange), pos + CFixedVector2D(q.maxRange, q.maxRange));
		for (entity_id_t ent : m_Near)
		{
			std::map<entity_id_t, EntityData>::const_iterator it = m_EntityData.find(ent);
			if (it == m_EntityData.end() || !TestEntityQuery(q, ent, it->second))
				continue;
			const u64 d2 = SquaredRawDistance(it->second.x, it->second.z, pos);
			if (d2 > max2)
				continue;
			if (hasMin && d2 < min2)
				continue;
			r.push_back(ent);
		}
	}

	// Stable: equal distances keep their ascending ids.
	void SortByDistance(std::vector<entity_id_t>& ents, const CFixedVector2D& pos) const
	{
		std::vector<std::pair<u64, entity_id_t>> keyed;
		keyed.reserve(ents.size());
		for (entity_id_t ent : ents)
		{
			// at() throws for an id missing from the table, so pass only entities known to be in
			// it, such as fresh query results.
			const EntityData& e = m_EntityData.at(ent);
			keyed.emplace_back(SquaredRawDistance(e.x, e.z, pos), ent);
		}
		std::stable_sort(keyed.begin(), keyed.end(),
			[](const std::pair<u64, entity_id_t>& a, const std::pair<u64, entity_id_t>& b) { return a.first < b.first; });
		for (size_t n = 0; n < keyed.size(); ++n)
			ents[n] = keyed[n].second;
	}

	std::vector<entity_id_t> ExecuteQuery(entity_id_t source, const CFixed& minRange, const CFixed& maxRange, const std::vector<int>& owners, int requiredInterface) override
	{
		PROFILE("ExecuteQuery");
		const Query q = ConstructQuery(source, minRange, maxRange, owners, requiredInterface);
		std::vector<entity_id_t> r;
		// Checked here as well because the sort needs the source's position.
		CmpPtr<ICmpPosition> cmpSourcePosition(GetSimContext(), q.source);
		if (!cmpSourcePosition || !cmpSourcePosition->IsInWorld())
			return r;
		PerformQuery(q, r);
		SortByDistance(r, cmpSourcePosition->GetPosition2D());
		return r;
	}

	u32 CreateActiveQuery(entity_id_t source, const CFixed& minRange, const CFixed& maxRange, const std::vector<int>& owners, int requiredInterface) override
	{
		const u32 tag = m_QueryNext++;
		m_Queries[tag] = ConstructQuery(source, minRange, maxRange, owners, requiredInterface);
		return tag;
	}

	// Returns null after logging an unknown tag. The pointer stays valid while other queries come
	// and go, as map nodes do not move, but not once this query is erased.
	Query* FindQuery(u32 tag, const char* operation)
	{
		std::map<u32, Query>::iterator it = m_Queries.find(tag);
		if (it == m_Queries.end())
		{
			LOGERROR(L"CCmpRangeManager: %hs called with invalid tag %u", operation, tag);
			return nullptr;
		}
		return &it->second;
	}

	void DestroyActiveQuery(u32 tag) override
	{
		if (FindQuery(tag, "DestroyActiveQuery"))
			m_Queries.erase(tag);
	}

	void EnableActiveQuery(u32 tag) override
	{
		if (Query* q = FindQuery(tag, "EnableActiveQuery"))
			q->enabled = true;
	}

	void DisableActiveQuery(u32 tag) override
	{
		if (Query* q = FindQuery(tag, "DisableActiveQuery"))
			q->enabled = false;
	}

	std::vector<entity_id_t> ResetActiveQuery(u32 tag) override
	{
		PROFILE("ResetActiveQuery");
		std::vector<entity_id_t> r;
		Query* q = FindQuery(tag, "ResetActiveQuery");
		if (!q)
			return r;
		q->enabled = true;
		// Cleared before the position test, so a source outside the world starts again from an
		// empty match list.
		q->lastMatch.clear();
		CmpPtr<ICmpPosition> cmpSourcePosition(GetSimContext(), q->source);
		if (!cmpSourcePosition || !cmpSourcePosition->IsInWorld())
			return r;
		PerformQuery(*q, r);
		// Stored before the sort, because lastMatch must stay in id order. The caller has now seen
		// these entities, and later updates report only changes from here.
		q->lastMatch = r;
		SortByDistance(r, cmpSourcePosition->GetPosition2D());
		return r;
	}

	void ExecuteActiveQueries()
	{
		PROFILE("ExecuteActiveQueries");

		std::vector<std::pair<entity_id_t, CMessageRangeUpdate>> messages;
		std::vector<entity_id_t> results, added, removed;
		for (auto& entry : m_Queries)
		{
			Query& q = entry.second;
			if (!q.enabled)
				continue;
			// A source outside the world sends nothing and keeps its old matches, so the
			// differences are reported once it is back.
			CmpPtr<ICmpPosition> cmpSourcePosition(GetSimContext(), q.source);
			if (!cmpSourcePosition || !cmpSourcePosition->IsInWorld())
				continue;

			results.clear();
			PerformQuery(q, results);
			added.clear();
			removed.clear();
			// With lastMatch {3, 5, 8} and results {5, 8, 9}, added is {9} and removed is {3}.
			std::set_difference(results.begin(), results.end(), q.lastMatch.begin(), q.lastMatch.end(), std::back_inserter(added));
			std::set_difference(q.lastMatch.begin(), q.lastMatch.end(), results.begin(), results.end(), std::back_inserter(removed));
			if (added.empty() && removed.empty())
				continue;

			// Sorted only after the differences are taken. The removed list stays in id order: it
			// may name entities already gone from the table, for which SortByDistance would throw.
			SortByDistance(added, cmpSourcePosition->GetPosition2D());
			messages.emplace_back(q.source, CMessageRangeUpdate(entry.first, added, removed));
			// The id-ordered results become the new reference, and the old buffer is reused for
			// the next query.
			q.lastMatch.swap(results);
		}

		// After the pass, so that handlers that change queries or entities do
		// not change this turn's answers.
		for (const auto& message : messages)
			GetSimContext().GetComponentManager().PostMessage(message.first, message.second);
	}

	std::vector<entity_id_t> GetEntitiesByPlayer(int player) override
	{
		// The list is in ascending id and includes entities outside the world; -1 asks for those
		// without an owner.
		std::vector<entity_id_t> r;
		if (player < -1 || player > 30)
			return r;
		for (const auto& entry : m_EntityData)
			if (entry.second.owner == player)
				r.push_back(entry.first);
		return r;
	}

	// Debug overlay.

	void SetDebugOverlay(bool enabled) override
	{
		m_DebugEnabled = enabled;
		m_DebugDirty = true;
		if (!enabled)
			m_DebugLines.clear();
	}

	void RenderSubmit(SceneCollector& collector)
	{
		if (!m_DebugEnabled)
			return;
		// The lines are kept between frames and rebuilt only after a turn or a change of the
		// setting.
		if (m_DebugDirty)
		{
			RebuildDebugLines();
			m_DebugDirty = false;
		}
		for (SOverlayLine& line : m_DebugLines)
			collector.Submit(&line);
	}

	void RebuildDebugLines()
	{
		m_DebugLines.clear();
		const CColor enabledColour(0.f, 1.f, 0.f, 1.f);
		const CColor disabledColour(1.f, 0.f, 0.f, 1.f);
		const CColor matchColour(1.f, 1.f, 0.f, 0.2f);
		for (const auto& entry : m_Queries)
		{
			const Query& q = entry.second;
			CmpPtr<ICmpPosition> cmpSourcePosition(GetSimContext(), q.source);
			if (!cmpSourcePosition || !cmpSourcePosition->IsInWorld())
				continue;
			const CFixedVector2D pos = cmpSourcePosition->GetPosition2D();
			const float x = pos.X.ToFloat(), z = pos.Y.ToFloat();

			m_DebugLines.emplace_back();
			// Lines are reached through back() right after being added, since a reference kept
			// across another emplace_back could dangle.
			m_DebugLines.back().m_Color = q.enabled ? enabledColour : disabledColour;
			SimRender::ConstructCircleOnGround(GetSimContext(), x, z, q.maxRange.ToFloat(), m_DebugLines.back(), true);
			if (!q.minRange.IsZero())
			{
				m_DebugLines.emplace_back();
				m_DebugLines.back().m_Color = q.enabled ? enabledColour : disabledColour;
				SimRender::ConstructCircleOnGround(GetSimContext(), x, z, q.minRange.ToFloat(), m_DebugLines.back(), true);
			}
			for (entity_id_t ent : q.lastMatch)
			{
				CmpPtr<ICmpPosition> cmpTargetPosition(GetSimContext(), ent);
				if (!cmpTargetPosition || !cmpTargetPosition->IsInWorld())
					continue;
				const CFixedVector2D target = cmpTargetPosition->GetPosition2D();
				std::vector<float> coords;
				coords.push_back(x);
				coords.push_back(z);
				coords.push_back(target.X.ToFloat());
				coords.push_back(target.Y.ToFloat());
				m_DebugLines.emplace_back();
				m_DebugLines.back().m_Color = matchColour;
				SimRender::ConstructLineOnGround(GetSimContext(), coords, m_DebugLines.back(), true);
			}
		}
	}

	// Line of sight.

	CLosQuerier GetLosQuerier(int player) override
	{
		// A player without bits gets an empty mask.
		const u32 mask = IsLosPlayer(player) ? LosBothBits(player) : 0;
		const std::vector<u32>& data = GetLosRevealAll(player) ? m_LosStateAllVisible : m_LosState;
		// An empty grid has no first element to point at, hence the null. SetBounds and
		// SetLosCircular refill the grids, so ask for a new querier after calling them.
		return CLosQuerier(mask, data.empty() ? nullptr : &data[0], m_TerrainVerticesPerSide);
	}

	ELosVisibility GetLosVisibility(entity_id_t ent, int player) override
	{
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), ent);
		if (!cmpPosition || !cmpPosition->IsInWorld())
			return VIS_HIDDEN;

		const CFixedVector2D pos = cmpPosition->GetPosition2D();
		// Rounds to the nearest vertex: x = 10 is 2.5 vertices, and adding a half before the shift
		// gives 3.
		const i32 i = (i32)(((i64)Div4(pos.X.GetInternalValue()) + 0x8000) >> 16);
		const i32 j = (i32)(((i64)Div4(pos.Y.GetInternalValue()) + 0x8000) >> 16);

		// Comes before the player test, so that a revealed map also works for ids without bits of
		// their own.
		if (GetLosRevealAll(player))
			return LosIsOffWorld(i, j) ? VIS_HIDDEN : VIS_VISIBLE;

		if (!IsLosPlayer(player) || i < 0 || j < 0 || i >= m_TerrainVerticesPerSide || j >= m_TerrainVerticesPerSide)
			return VIS_HIDDEN;

		const u32 state = m_LosState[(size_t)j * m_TerrainVerticesPerSide + i];
		if (state & LosVisibleBit(player))
			return VIS_VISIBLE;
		if (state & LosExploredBit(player))
		{
			// Explored but unseen ground shows an entity as fogged only if its vision component
			// retains it there.
			CmpPtr<ICmpVision> cmpVision(GetSimContext(), ent);
			if (cmpVision && cmpVision->GetRetainInFog())
				return VIS_FOGGED;
		}
		return VIS_HIDDEN;
	}

	void SetLosRevealAll(int player, bool enabled) override
	{
		// Changes only which grid is looked at. The real state goes on being tracked and is back
		// when the reveal is switched off.
		m_LosRevealAll[player] = enabled;
	}

	bool GetLosRevealAll(int player) override
	{
		std::map<i32, bool>::const_iterator it = m_LosRevealAll.find(-1);
		if (it != m_LosRevealAll.end() && it->second)
			return true;
		it = m_LosRevealAll.find(player);
		return it != m_LosRevealAll.end() && it->second;
	}

	void SetLosCircular(bool enabled) override
	{
		m_LosCircular = enabled;
		// The shape decides which vertices may be lit, so the bits and the all-visible grid are
		// made anew, and explored areas are lost.
		ResetDerivedData(false);
	}

	bool GetLosCircular() override
	{
		return m_LosCircular;
	}

	i32 GetPercentMapExplored(int player) override
	{
		// With a bit of 0 nothing matches, so a player without line of sight gets 0 percent.
		const u32 bit = IsLosPlayer(player) ? LosExploredBit(player) : 0;
		u64 total = 0, explored = 0;
		for (i32 j = 0; j < m_TerrainVerticesPerSide; ++j)
		{
			for (i32 i = 0; i < m_TerrainVerticesPerSide; ++i)
			{
				if (LosIsOffWorld(i, j))
					continue;
				++total;
				if (m_LosState[(size_t)j * m_TerrainVerticesPerSide + i] & bit)
					++explored;
			}
		}
		// No grid yet (or one with no vertex on the world): nothing explored.
		if (total == 0)
			return 0;
		// Rounds down: 2 of 3 vertices gives 66.
		return (i32)(explored * 100 / total);
	}

	std::vector<u16> GetLosCounts(int player) override
	{
		if (!IsLosPlayer(player))
			return std::vector<u16>();
		// A player's counters are made on its first disc.
		const std::vector<u16>& counts = m_LosCounts[player];
		if (counts.empty())
			return std::vector<u16>((size_t)m_TerrainVerticesPerSide * m_TerrainVerticesPerSide, 0);
		return counts;
	}

	// The map's rim is never lit. On a square map of side 65, vertices 3 to 61 count as on the
	// world; on a circular one of side 129 the centre is 64 and the distance must be below 62.
	bool LosIsOffWorld(i32 i, i32 j) const
	{
		const i32 v = m_TerrainVerticesPerSide;
		if (m_LosCircular)
		{
			const i64 c = v / 2;
			const i64 di = i - c, dj = j - c, r = c - 2;
			return !(di * di + dj * dj < r * r);
		}
		return !(2 < i && i < v - 3 && 2 < j && j < v - 3);
	}

	// Sizes a player's counters on first use, so players who never had vision take no grid memory.
	std::vector<u16>& LosCounts(int owner)
	{
		std::vector<u16>& counts = m_LosCounts[owner];
		if (counts.empty())
			counts.resize((size_t)m_TerrainVerticesPerSide * m_TerrainVerticesPerSide);
		return counts;
	}

	void LosAddStripHelper(int owner, i32 i0, i32 i1, i32 j, std::vector<u16>& counts)
	{
		if (i1 < i0)
			return;
		const u32 bits = LosBothBits(owner);
		const size_t row = (size_t)j * m_TerrainVerticesPerSide;
		for (i32 i = i0; i <= i1; ++i)
		{
			u16& count = counts[row + i];
			// The bits need setting only on the step from 0 to 1. Off-world vertices are counted
			// but not lit, and counting them lets removal treat all vertices alike.
			if (count == 0 && !LosIsOffWorld(i, j))
				m_LosState[row + i] |= bits;
			++count;
		}
	}

	// Undoes an earlier add of the same vertices. A removal without its matching add would take a
	// counter from 0 to 65535 and upset visibility there from then on.
	void LosRemoveStripHelper(int owner, i32 i0, i32 i1, i32 j, std::vector<u16>& counts)
	{
		if (i1 < i0)
			return;
		const u32 visible = LosVisibleBit(owner);
		const size_t row = (size_t)j * m_TerrainVerticesPerSide;
		for (i32 i = i0; i <= i1; ++i)
		{
			u16& count = counts[row + i];
			--count;
			// The last disc has gone: the vertex stops being visible but stays explored.
			if (count == 0)
				m_LosState[row + i] &= ~visible;
		}
	}

	// Adds or removes a whole disc. Both directions share this walk, so a removal with the same
	// owner, range and position touches just the vertices that were added.
	template<bool adding>
	void LosUpdateHelper(int owner, CFixed visionRange, CFixedVector2D pos)
	{
		if (m_TerrainVerticesPerSide == 0)
			return;
		PROFILE("LosUpdateHelper");
		std::vector<u16>& counts = LosCounts(owner);
		const i32 v = m_TerrainVerticesPerSide;

		// Stays one vertex inside the grid on all sides; the outermost vertices are off the world
		// anyway.
		const i32 j0 = std::max(FirstRow(pos.Y, visionRange), 1);
		const i32 j1 = std::min(LastRow(pos.Y, visionRange), v - 2);
		DiscTracker disc(pos, visionRange);
		for (i32 j = j0; j <= j1; ++j)
		{
			disc.Advance(j);
			// Clamps copies and leaves the tracker's own ends alone, because the next row's search
			// starts from them.
			const i32 i0 = std::max(disc.a, 1), i1 = std::min(disc.b, v - 2);
			if (adding)
				LosAddStripHelper(owner, i0, i1, j, counts);
			else
				LosRemoveStripHelper(owner, i0, i1, j, counts);
		}
	}

	// A move of at most the range changes only the ends of each row's run.
	// The rows lie far apart in the grids, so the runs are found first and
	// every row's ends fetched ahead, and only then are the counts changed:
	// the rows' cache misses overlap instead of coming one after another.
	void LosUpdateHelperIncremental(int owner, CFixed visionRange, CFixedVector2D from, CFixedVector2D to)
	{
		PROFILE("LosUpdateHelperIncremental");
		std::vector<u16>& counts = LosCounts(owner);
		const i32 v = m_TerrainVerticesPerSide;

		// Covers the rows of both discs, so a row reached by only one of them is included.
		const i32 j0 = std::max(std::min(FirstRow(from.Y, visionRange), FirstRow(to.Y, visionRange)), 1);
		const i32 j1 = std::min(std::max(LastRow(from.Y, visionRange), LastRow(to.Y, visionRange)), v - 2);
		DiscTracker f(from, visionRange), t(to, visionRange);
		m_LosRuns.clear();
		for (i32 j = j0; j <= j1; ++j)
		{
			f.Advance(j);
			t.Advance(j);
			// Equal runs cover the same vertices, so the counters there stay as they are.
			if (f.a == t.a && f.b == t.b)
				continue;
			const RowRuns runs = { j, std::max(f.a, 1), std::min(f.b, v - 2), std::max(t.a, 1), std::min(t.b, v - 2) };
			m_LosRuns.push_back(runs);
			const size_t row = (size_t)j * v;
			// The prefetches are hints for the ends of the runs and have no effect on the result.
			const i32 lo = std::max(std::min(runs.f0, runs.t0), 0), hi = std::min(std::max(runs.f1, runs.t1), v - 1);
			__builtin_prefetch(&counts[row + lo], 1);
			__builtin_prefetch(&counts[row + hi], 1);
			__builtin_prefetch(&m_LosState[row + lo], 1);
			__builtin_prefetch(&m_LosState[row + hi], 1);
		}
		for (const RowRuns& r : m_LosRuns)
		{
			// A run that is empty on one side means the whole other run is added or removed.
			if (r.f1 < r.f0)
				LosAddStripHelper(owner, r.t0, r.t1, r.j, counts);
			else if (r.t1 < r.t0)
				LosRemoveStripHelper(owner, r.f0, r.f1, r.j, counts);
			else
			{
				// Moving from [5, 15] to [7, 17] removes 5 to 6 and adds 16 to 17; the other two
				// strips are empty and return at once. If the runs do not overlap, the gap between
				// them is removed and then added again, which leaves its counters unchanged. That
				// needs the removals to come first: adding first could light vertices in the gap.
				LosRemoveStripHelper(owner, r.f0, r.t0 - 1, r.j, counts);
				LosRemoveStripHelper(owner, r.t1 + 1, r.f1, r.j, counts);
				LosAddStripHelper(owner, r.t0, r.f0 - 1, r.j, counts);
				LosAddStripHelper(owner, r.f1 + 1, r.t1, r.j, counts);
			}
		}
	}

	void LosMove(int owner, CFixed visionRange, CFixedVector2D from, CFixedVector2D to)
	{
		if (visionRange.IsZero() || !IsLosPlayer(owner) || m_TerrainVerticesPerSide == 0)
			return;
		const i64 dx = RawDiff(from.X, to.X), dz = RawDiff(from.Y, to.Y);
		const u64 d2 = (u64)(dx * dx) + (u64)(dz * dz);
		const u64 r2 = (u64)((i64)visionRange.GetInternalValue() * visionRange.GetInternalValue());
		// After a jump longer than the range the discs share little, so the old one is removed
		// whole and the new one added. Both ways end with the same counters.
		if (d2 > r2)
		{
			LosUpdateHelper<false>(owner, visionRange, from);
			LosUpdateHelper<true>(owner, visionRange, to);
		}
		else
			LosUpdateHelperIncremental(owner, visionRange, from, to);
	}

	// The player's territory counts as explored for it.
	void UpdateTerritoriesLos()
	{
		CmpPtr<ICmpTerritoryManager> cmpTerritoryManager(GetSimContext(), SYSTEM_ENTITY);
		// Leaves early unless the territories have changed since the count held in
		// m_TerritoriesSeen.
		if (!cmpTerritoryManager || !cmpTerritoryManager->NeedUpdate(&m_TerritoriesSeen))
			return;
		const Grid<u8>& grid = cmpTerritoryManager->GetTerritoryGrid();
		// The grid's tiles sit between the vertices; corners past the line-of-
		// sight grid (a territory grid of another size) are left out.
		const i32 v = m_TerrainVerticesPerSide;
		for (i32 j = 0; j < (i32)grid.m_H && j + 1 < v; ++j)
		{
			for (i32 i = 0; i < (i32)grid.m_W && i + 1 < v; ++i)
			{
				// The low-level tile value holds more than the owner, so the mask picks the player
				// out.
				const int owner = grid.get(i, j) & ICmpTerritoryManager::TERRITORY_PLAYER_MASK;
				if (!IsLosPlayer(owner))
					continue;
				const u32 bit = LosExploredBit(owner);
				// Tile (i, j) has its corners at vertices i and i + 1 in rows j and j + 1. The
				// bits are only ever set here, so land that is lost later stays explored, and no
				// visible bit is given.
				m_LosState[(size_t)j * v + i] |= bit;
				m_LosState[(size_t)j * v + i + 1] |= bit;
				m_LosState[(size_t)(j + 1) * v + i] |= bit;
				m_LosState[(size_t)(j + 1) * v + i + 1] |= bit;
			}
		}
	}

private:
	// Kept between queries for its storage.
	std::vector<entity_id_t> m_Near;

	// A row's runs before and after a move (clamped to the inner vertices).
	struct RowRuns
	{
		// f is the run before the move and t the one after, both ends included; an end below its
		// start means the run is empty.
		i32 j, f0, f1, t0, t1;
	};
	// Kept between moves for its storage.
	std::vector<RowRuns> m_LosRuns;
};

REGISTER_COMPONENT_TYPE(RangeManager)
