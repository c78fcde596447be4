#include "simulation2/components/ICmpTerritoryManager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kt/CLogger.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "lib/path.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpObstruction.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpSettlement.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpTerritoryInfluence.h"
#include "simulation2/components/TerritoryBoundary.h"
#include "simulation2/helpers/Geometry.h"
#include "simulation2/helpers/PriorityQueue.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{
	// The spread takes the strongest tile first; the queue takes the lowest
	// rank first, so the ranks are compared the other way round. Ties go to
	// the greater tile (larger i, then larger j) either way.
	struct Strongest
	{
		u32 value;
		bool operator<(const Strongest& other) const { return value > other.value; }
	};

	typedef std::pair<u16, u16> TileID;
	typedef PriorityQueueHeap<TileID, Strongest> SpreadQueue;

	// The players that can own territory (the grid keeps 7 bits of owner).
	const int MAX_TERRITORY_PLAYER = 127;

	// One source's influence spread over the grid: each tile ends with the
	// largest weight left over all 8-connected paths from the source.
	class InfluenceSpread
	{
	public:
		InfluenceSpread(const Grid<u8>& cost, u32 falloff, Grid<u32>& influence)
			: m_Cost(cost), m_Falloff(falloff), m_Influence(influence),
			  m_Queued((size_t)cost.m_W * cost.m_H, 0)
		{
		}

		void Run(u16 i0, u16 j0, u32 weight)
		{
			m_Influence.set(i0, j0, weight);
			Push(TileID(i0, j0), weight);
			const int w = m_Cost.m_W, h = m_Cost.m_H;
			while (!m_Queue.IsEmpty())
			{
				const SpreadQueue::Item item = m_Queue.Pop();
				const int i = item.id.first, j = item.id.second;
				m_Queued[(size_t)j * w + i] = 0;
				const u32 r = item.rank.value;
				for (int n = 0; n < 8; ++n)
				{
					const int ni = i + TERRITORY_NEIGHBOUR_DI[n], nj = j + TERRITORY_NEIGHBOUR_DJ[n];
					if (ni < 0 || nj < 0 || ni >= w || nj >= h)
						continue;
					ProcessNeighbour(r, (u16)ni, (u16)nj, n >= 4);
				}
			}
		}

	private:
		void ProcessNeighbour(u32 r, u16 i, u16 j, bool diagonal)
		{
			u32 d = m_Falloff * m_Cost.get(i, j);
			if (diagonal)
				d = (d * 362) >> 8; // about sqrt(2)
			const u32 current = m_Influence.get(i, j);
			if (d + current >= r)
				return;
			m_Influence.set(i, j, r - d);
			Push(TileID(i, j), r - d);
		}

		// A tile waiting already moves up to its better rank; the queue holds
		// each tile at most once.
		void Push(TileID tile, u32 rank)
		{
			u8& queued = m_Queued[(size_t)tile.second * m_Cost.m_W + tile.first];
			if (queued)
			{
				m_Queue.Promote(tile, Strongest{ rank });
				return;
			}
			queued = 1;
			m_Queue.Push(SpreadQueue::Item{ tile, Strongest{ rank } });
		}

		const Grid<u8>& m_Cost;
		u32 m_Falloff;
		Grid<u32>& m_Influence;
		std::vector<u8> m_Queued;
		SpreadQueue m_Queue;
	};
}

// The territories are recomputed lazily: a relevant change only discards
// the grid and raises the change counter, and the next reader rebuilds it.
// Nothing is saved; a loaded game recomputes the same grid from the same
// entities, since every step is integer arithmetic in ascending id order.
class CCmpTerritoryManager : public ICmpTerritoryManager
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeGloballyToMessageType(MT_OwnershipChanged);
		componentManager.SubscribeGloballyToMessageType(MT_PositionChanged);
		componentManager.SubscribeToMessageType(MT_TerrainChanged);
		componentManager.SubscribeToMessageType(MT_Update);
		componentManager.SubscribeToMessageType(MT_Interpolate);
	}

	DEFAULT_COMPONENT_ALLOCATOR(TerritoryManager)

	static std::string GetSchema() { return "<a:component type='system'/><empty/>"; }

	u8 m_ImpassableCost;
	float m_BorderThickness;
	float m_BorderSeparation;

	std::unique_ptr<Grid<u8>> m_Territories;
	bool m_PendingChangeMessage;
	bool m_BorderLinesDirty;
	double m_PulseTime;
	size_t m_ChangeCounter;

	void Init(const CParamNode&) override
	{
		m_Territories.reset();
		m_BorderLinesDirty = true;
		m_PendingChangeMessage = true;
		m_ChangeCounter = 1;
		m_PulseTime = 0;

		CParamNode externalParamNode;
		CParamNode::LoadXML(externalParamNode, Path(L"simulation/data/territorymanager.xml"));
		const CParamNode& settings = externalParamNode.GetChild("TerritoryManager");
		const int impassableCost = settings.GetChild("ImpassableCost").ToInt();
		ENSURE(0 <= impassableCost && impassableCost <= 255);
		m_ImpassableCost = (u8)impassableCost;
		m_BorderThickness = settings.GetChild("BorderThickness").ToFixed().ToFloat();
		m_BorderSeparation = settings.GetChild("BorderSeparation").ToFixed().ToFloat();
	}

	void Deinit() override
	{
		m_Territories.reset();
	}

	void Serialize(ISerializer&) override
	{
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		Init(paramNode);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		switch (msg.GetType())
		{
		case MT_OwnershipChanged:
			MakeDirtyIfRelevantEntity(static_cast<const CMessageOwnershipChanged&>(msg).entity);
			break;
		case MT_PositionChanged:
			MakeDirtyIfRelevantEntity(static_cast<const CMessagePositionChanged&>(msg).entity);
			break;
		case MT_TerrainChanged:
			MakeDirty();
			break;
		case MT_Update:
			if (m_PendingChangeMessage)
			{
				m_PendingChangeMessage = false;
				GetSimContext().GetComponentManager().BroadcastMessage(CMessageTerritoriesChanged());
			}
			break;
		case MT_Interpolate:
			Interpolate(static_cast<const CMessageInterpolate&>(msg).frameTime);
			break;
		default:
			break;
		}
	}

	void MakeDirty()
	{
		m_Territories.reset();
		++m_ChangeCounter;
		m_BorderLinesDirty = true;
		m_PendingChangeMessage = true;
	}

	void MakeDirtyIfRelevantEntity(entity_id_t ent)
	{
		const CComponentManager& man = GetSimContext().GetComponentManager();
		if (man.QueryInterface(ent, IID_Settlement) || man.QueryInterface(ent, IID_TerritoryInfluence))
			MakeDirty();
	}

	bool NeedUpdate(size_t* counter) override
	{
		if (*counter == m_ChangeCounter)
			return false;
		*counter = m_ChangeCounter;
		return true;
	}

	const Grid<u8>& GetTerritoryGrid() override
	{
		CalculateTerritories();
		// Before the terrain exists there are no tiles to own.
		static const Grid<u8> empty;
		return m_Territories ? *m_Territories : empty;
	}

	i32 GetOwner(const CFixed& x, const CFixed& z) override
	{
		CalculateTerritories();
		if (!m_Territories)
			return 0;
		const std::pair<u16, u16> tile = NearestTile(x, z, m_Territories->m_W, m_Territories->m_H);
		return m_Territories->get(tile.first, tile.second) & TERRITORY_PLAYER_MASK;
	}

	bool IsConnected(const CFixed& x, const CFixed& z) override
	{
		CalculateTerritories();
		if (!m_Territories)
			return false;
		const std::pair<u16, u16> tile = NearestTile(x, z, m_Territories->m_W, m_Territories->m_H);
		return (m_Territories->get(tile.first, tile.second) & TERRITORY_CONNECTED_MASK) != 0;
	}

	static std::pair<u16, u16> NearestTile(CFixed x, CFixed z, u16 w, u16 h)
	{
		const int i = (x / 4).ToIntTowardZero();
		const int j = (z / 4).ToIntTowardZero();
		return std::make_pair((u16)std::max(0, std::min(i, (int)w - 1)), (u16)std::max(0, std::min(j, (int)h - 1)));
	}

	void CalculateTerritories()
	{
		if (m_Territories)
			return;
		PROFILE("CalculateTerritories");

		CmpPtr<ICmpTerrain> cmpTerrain(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpTerrain || !cmpTerrain->IsLoaded())
			return;
		const u16 w = cmpTerrain->GetTilesPerSide(), h = w;
		if (w == 0)
			return;
		m_Territories.reset(new Grid<u8>(w, h));

		Grid<u8> cost(w, h);
		BuildCostGrid(cost);
		RasteriseInfluences(cost);

		// Sources by owner (players ascending, ids ascending within each),
		// and the roots among them.
		const CComponentManager& man = GetSimContext().GetComponentManager();
		std::map<int, std::vector<entity_id_t>> sourcesByPlayer;
		std::vector<entity_id_t> roots;
		for (const auto& entry : man.GetEntitiesWithInterface(IID_TerritoryInfluence))
		{
			ICmpTerritoryInfluence* cmpInfluence = static_cast<ICmpTerritoryInfluence*>(entry.second);
			if (cmpInfluence->GetWeight() == 0 || cmpInfluence->GetRadius() == 0)
				continue;
			CmpPtr<ICmpOwnership> cmpOwnership(GetSimContext(), entry.first);
			if (!cmpOwnership)
				continue;
			const int owner = cmpOwnership->GetOwner();
			// The grid keeps 7 bits of owner: a greater one would land on
			// another player's tiles.
			if (owner > MAX_TERRITORY_PLAYER || owner < -1)
			{
				LOGERROR(L"CCmpTerritoryManager: Invalid owner %d of territory influence %u", owner, entry.first);
				continue;
			}
			if (owner < 1)
				continue;
			CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), entry.first);
			if (!cmpPosition || !cmpPosition->IsInWorld())
				continue;
			sourcesByPlayer[owner].push_back(entry.first);
			if (cmpInfluence->IsRoot())
				roots.push_back(entry.first);
		}

		std::map<int, Grid<u32>> sums;
		Grid<u32> influence(w, h);
		for (const auto& player : sourcesByPlayer)
		{
			Grid<u32>& sum = sums.emplace(player.first, Grid<u32>(w, h)).first->second;
			for (entity_id_t ent : player.second)
			{
				CmpPtr<ICmpTerritoryInfluence> cmpInfluence(GetSimContext(), ent);
				CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), ent);
				const u32 weight = cmpInfluence->GetWeight();
				// The divisor is the radius in whole tiles; a radius below one
				// tile falls off over a single tile rather than dividing by 0.
				const u32 falloff = weight / std::max(cmpInfluence->GetRadius() / 4, 1u);

				const CFixedVector2D pos = cmpPosition->GetPosition2D();
				const std::pair<u16, u16> tile = NearestTile(pos.X, pos.Y, w, h);
				memset(influence.m_Data, 0, (size_t)w * h * sizeof(u32));
				InfluenceSpread(cost, falloff, influence).Run(tile.first, tile.second, weight);

				for (size_t n = 0; n < (size_t)w * h; ++n)
					sum.m_Data[n] += influence.m_Data[n];
			}
		}

		// Each tile to the strongest player; ties to the lower id (players
		// are in ascending order and only a strictly greater sum wins).
		std::vector<std::pair<u8, const u32*>> players;
		for (const auto& sum : sums)
			players.emplace_back((u8)sum.first, sum.second.m_Data);
		for (size_t n = 0; n < (size_t)w * h; ++n)
		{
			u32 best = 0;
			u8 bestPlayer = 0;
			for (const std::pair<u8, const u32*>& player : players)
			{
				if (player.second[n] > best)
				{
					best = player.second[n];
					bestPlayer = player.first;
				}
			}
			m_Territories->m_Data[n] = bestPlayer;
		}

		for (entity_id_t root : roots)
		{
			const u8 owner = (u8)CmpPtr<ICmpOwnership>(GetSimContext(), root)->GetOwner();
			const CFixedVector2D pos = CmpPtr<ICmpPosition>(GetSimContext(), root)->GetPosition2D();
			const std::pair<u16, u16> tile = NearestTile(pos.X, pos.Y, w, h);
			// A root on someone else's ground (or on ground already joined)
			// joins nothing.
			if (m_Territories->get(tile.first, tile.second) != owner)
				continue;
			FloodTerritoryRegion(*m_Territories, tile.first, tile.second, owner | TERRITORY_CONNECTED_MASK);
		}
	}

	// 255 where even the unrestricted class cannot go, the impassable cost
	// where walkers cannot, else 1. Without a pathfinder (or with a grid of
	// another size) every tile costs 1.
	void BuildCostGrid(Grid<u8>& cost)
	{
		const size_t count = (size_t)cost.m_W * cost.m_H;
		for (size_t n = 0; n < count; ++n)
			cost.m_Data[n] = 1;

		CmpPtr<ICmpPathfinder> cmpPathfinder(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpPathfinder)
			return;
		// Looked up in the table so that data without one of the classes
		// gives no impassable tiles of it rather than an error each time.
		const std::map<std::string, u16> classes = cmpPathfinder->GetPassabilityClasses();
		std::map<std::string, u16>::const_iterator it = classes.find("unrestricted");
		const u16 unrestricted = it == classes.end() ? 0 : it->second;
		it = classes.find("default");
		const u16 walkers = it == classes.end() ? 0 : it->second;

		const Grid<u16>& passability = cmpPathfinder->GetPassabilityGrid();
		if (passability.m_W != cost.m_W || passability.m_H != cost.m_H || !passability.m_Data)
			return;
		for (size_t n = 0; n < count; ++n)
		{
			const u16 g = passability.m_Data[n];
			if (g & unrestricted)
				cost.m_Data[n] = 255;
			else if (g & walkers)
				cost.m_Data[n] = m_ImpassableCost;
		}
	}

	void RasteriseInfluences(Grid<u8>& cost)
	{
		const u16 w = cost.m_W, h = cost.m_H;
		const CComponentManager& man = GetSimContext().GetComponentManager();
		for (const auto& entry : man.GetEntitiesWithInterface(IID_TerritoryInfluence))
		{
			const i32 c = static_cast<ICmpTerritoryInfluence*>(entry.second)->GetCost();
			if (c == -1)
				continue;
			CmpPtr<ICmpObstruction> cmpObstruction(GetSimContext(), entry.first);
			ICmpObstructionManager::ObstructionSquare square;
			if (!cmpObstruction || !cmpObstruction->GetObstructionSquare(square))
				continue;

			const CFixedVector2D halfSize(square.hw, square.hh);
			const CFixedVector2D halfBound = Geometry::GetHalfBoundingBox(square.u, square.v, halfSize);
			const std::pair<u16, u16> lo = NearestTile(square.x - halfBound.X, square.z - halfBound.Y, w, h);
			const std::pair<u16, u16> hi = NearestTile(square.x + halfBound.X, square.z + halfBound.Y, w, h);
			for (u16 j = lo.second; j <= hi.second; ++j)
			{
				for (u16 i = lo.first; i <= hi.first; ++i)
				{
					const CFixedVector2D centre(CFixed::FromInt(4 * i + 2) - square.x, CFixed::FromInt(4 * j + 2) - square.z);
					if (Geometry::PointIsInSquare(centre, square.u, square.v, halfSize))
						cost.set(i, j, (u8)c);
				}
			}
		}
	}

	// Border lines are textured overlays that only a renderer can draw; a
	// simulation without one only keeps the pulse clock and drops the
	// rebuild request.
	void Interpolate(float frameTime)
	{
		m_PulseTime += frameTime;
		if (m_BorderLinesDirty)
			m_BorderLinesDirty = false;
	}
};

REGISTER_COMPONENT_TYPE(TerritoryManager)
