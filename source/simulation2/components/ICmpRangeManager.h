#ifndef INCLUDED_ICMPRANGEMANAGER
#define INCLUDED_ICMPRANGEMANAGER

// Range queries and line of sight, on the system entity.
//
// Range queries find the entities whose owner is in a given set, that have a
// given interface and that stand within [minRange, maxRange] of a source
// entity (both bounds inclusive; a maxRange of exactly -1 means the whole
// map, and then the minimum is not applied). A one-shot query answers at
// once; an active query is evaluated every turn while enabled and sends its
// source a CMessageRangeUpdate with the entities that entered (nearest first)
// and left (ascending id) since the last evaluation, and nothing when no
// entity did.
//
// Line of sight: for every player 1 to 16, each terrain vertex is explored
// (seen once, or inside the player's territory) and visible (inside one of
// the player's vision discs now). The three outer rings of vertices of a
// square map, or everything outside the inscribed circle of a circular one,
// are off the world and never lit. Players outside 1..16 have no line of
// sight of their own.
//
// Determinism: entity tables are walked in ascending id, query results are
// ordered by squared distance then id, and the line-of-sight bits are
// computed in integer and 16.16 arithmetic only. The explored and visible
// bits are part of the saved state; the vision counters, the spatial index
// and the reveal-all grid are rebuilt on loading.
//
// Interface id IID_RangeManager; its script class is "ICmpRangeManager".

#include <string>
#include <vector>

#include "lib/types.h"
#include "maths/Fixed.h"
#include "simulation2/system/Interface.h"

class ICmpRangeManager : public IComponent
{
public:
	enum ELosVisibility
	{
		VIS_HIDDEN = 0,
		VIS_FOGGED = 1,
		VIS_VISIBLE = 2
	};

	// One player's view of the line-of-sight grid, for readers that test
	// many vertices per frame (the line-of-sight texture, the minimap).
	// Valid only until the grid is rebuilt (SetBounds, SetLosCircular, a
	// loaded state): take a fresh one for every reading pass. The vertex
	// readings do not check 0 <= i, j < GetVerticesPerSide().
	class CLosQuerier
	{
	public:
		CLosQuerier(u32 mask, const u32* data, i32 verticesPerSide)
			: m_Mask(mask), m_Data(data), m_VerticesPerSide(verticesPerSide)
		{
		}

		bool VertexVisible(i32 i, i32 j) const
		{
			return (m_Data[j * m_VerticesPerSide + i] & m_Mask & 0xAAAAAAAAu) != 0;
		}

		bool VertexExplored(i32 i, i32 j) const
		{
			return (m_Data[j * m_VerticesPerSide + i] & m_Mask & 0x55555555u) != 0;
		}

		i32 GetVerticesPerSide() const { return m_VerticesPerSide; }

	private:
		u32 m_Mask;
		const u32* m_Data;
		i32 m_VerticesPerSide;
	};

	// The world bounds (x0 and z0 are 0) and the terrain's vertices per side,
	// set whenever the terrain is reloaded. All exploration is lost.
	virtual void SetBounds(CFixed x0, CFixed z0, CFixed x1, CFixed z1, ssize_t vertices) = 0;

	// The entities in range now, nearest first (ties by ascending id).
	// owners: the accepted owners (-1..30; others are ignored);
	// requiredInterface: an interface id, or 0 for any entity.
	virtual std::vector<entity_id_t> ExecuteQuery(entity_id_t source, const CFixed& minRange, const CFixed& maxRange, const std::vector<int>& owners, int requiredInterface) = 0;

	// A new active query, disabled; tags start at 1 and are never reused.
	virtual u32 CreateActiveQuery(entity_id_t source, const CFixed& minRange, const CFixed& maxRange, const std::vector<int>& owners, int requiredInterface) = 0;

	virtual void DestroyActiveQuery(u32 tag) = 0;

	virtual void EnableActiveQuery(u32 tag) = 0;

	virtual void DisableActiveQuery(u32 tag) = 0;

	// Enables the query and answers its matches now, nearest first; the next
	// update reports only changes from these.
	virtual std::vector<entity_id_t> ResetActiveQuery(u32 tag) = 0;

	// Every entity of that owner, in the world or not, in ascending id.
	virtual std::vector<entity_id_t> GetEntitiesByPlayer(int player) = 0;

	virtual void SetDebugOverlay(bool enabled) = 0;

	// Reads the reveal-all grid for a reveal-all player; mask 0 (nothing
	// seen) for players outside 1..16.
	virtual CLosQuerier GetLosQuerier(int player) = 0;

	// How player sees the entity: hidden without a position in the world;
	// fogged only on explored, unseen ground and when its vision retains it
	// in fog.
	virtual ELosVisibility GetLosVisibility(entity_id_t ent, int player) = 0;

	// player -1: every player.
	virtual void SetLosRevealAll(int player, bool enabled) = 0;

	virtual bool GetLosRevealAll(int player) = 0;

	// Erases all exploration.
	virtual void SetLosCircular(bool enabled) = 0;

	virtual bool GetLosCircular() = 0;

	// 0..100, of the on-world vertices; 0 while there is no grid.
	virtual i32 GetPercentMapExplored(int player) = 0;

	// How many vision discs of player (1..16) cover each vertex, row by row
	// (zeros where none; empty for other players), for tests: the saved state
	// holds only the bits, and a loaded game rebuilds these from its entities.
	virtual std::vector<u16> GetLosCounts(int player) = 0;

	// The script form of GetLosVisibility: "hidden", "fogged", "visible", or
	// "error" for any other value.
	std::string GetLosVisibility_wrapper(entity_id_t ent, int player);

	DECLARE_INTERFACE_TYPE(RangeManager)
};

#endif
