// Speed of ranges, line of sight and territories: units of 8 players with
// vision walking every turn on a 512-tile map, 50 enabled active queries and
// 16 civic centres. Per turn: the range manager's handling of the moves (the
// line-of-sight update and the move in its index, timed on their own: the
// moves are handed to it directly), the range update (the active queries),
// and one territory recompute; each beside a plain computation of the same
// answer in the same run (line of sight repainted from nothing by row spans,
// queries by a scan of every unit, territories by a textbook Dijkstra per
// source) as ours/raw throughput (1.0 is parity, higher is better), and the
// growth of each from the smallest size up. The vision counts of every
// player after the last turn must be the plain repaint's.
//
//     bench_ranges [turns]      (default 20; sizes 500, 1000, 2000, 4000)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <queue>
#include <vector>

#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpTerritoryManager.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{
	const int TILES = 512;
	const int PLAYERS = 8;
	const int QUERIES = 50;
	const int CENTRES = 16;
	const int VISION = 32;
	const int QUERY_RANGE = 48;

	class FlatTerrain : public ICmpTerrain
	{
	public:
		void Init(const CParamNode&) override {}
		void Deinit() override {}
		void Serialize(ISerializer&) override {}
		void Deserialize(const CParamNode&, IDeserializer&) override {}
		bool IsLoaded() override { return true; }
		CFixedVector3D CalcNormal(const CFixed&, const CFixed&) override { return CFixedVector3D(CFixed(), CFixed::FromInt(1), CFixed()); }
		CFixed GetGroundLevel(const CFixed&, const CFixed&) override { return CFixed(); }
		float GetExactGroundLevel(float, float) override { return 0.f; }
		u16 GetTilesPerSide() override { return TILES; }
		u16 GetVerticesPerSide() override { return TILES + 1; }
		CTerrain* GetCTerrain() override { return nullptr; }
		void ReloadTerrain() override {}
		void MakeDirty(i32, i32, i32, i32) override {}
	};

	CParamNode Param(const std::string& xml, const char* name)
	{
		CParamNode node;
		CParamNode::LoadXMLString(node, xml.c_str());
		return node.GetChild(name);
	}

	// A deterministic walk: each unit circles its own home point.
	struct Walker
	{
		int homeX, homeZ, phase;
		int X(int turn) const { return homeX + ((turn + phase) % 16 < 8 ? ((turn + phase) % 8) * 3 : 24 - ((turn + phase) % 8) * 3); }
		int Z(int turn) const { return homeZ + ((turn + phase / 2) % 12) * 2; }
	};

	struct Figures
	{
		double moves, movesPlain, queries, queriesPlain, territory, territoryPlain;
	};

	// Line of sight repainted from nothing by row spans: for each unit's
	// disc, each row's run of vertices found with one square root and its
	// vision counts raised, after the player's counts were cleared.
	double PlainLos(const std::vector<Walker>& walkers, int turn, std::vector<std::vector<u16>>& counts)
	{
		const int v = TILES + 1;
		const double start = timer_Time();
		for (std::vector<u16>& grid : counts)
			std::fill(grid.begin(), grid.end(), 0);
		const double r = VISION / 4.0;
		for (size_t n = 0; n < walkers.size(); ++n)
		{
			const double x = walkers[n].X(turn) / 4.0, z = walkers[n].Z(turn) / 4.0;
			u16* grid = counts[n % PLAYERS].data();
			const int j0 = std::max(1, (int)std::ceil(z - r)), j1 = std::min(v - 2, (int)std::floor(z + r));
			for (int j = j0; j <= j1; ++j)
			{
				const double half = std::sqrt(r * r - (j - z) * (j - z));
				const int i0 = std::max(1, (int)std::ceil(x - half)), i1 = std::min(v - 2, (int)std::floor(x + half));
				u16* row = grid + (size_t)j * v;
				for (int i = i0; i <= i1; ++i)
					++row[i];
			}
		}
		return timer_Time() - start;
	}

	// The queries by a scan of every unit, sorted by distance.
	double PlainQueries(const std::vector<Walker>& walkers, int turn, size_t& found)
	{
		const double start = timer_Time();
		std::vector<std::pair<long long, size_t>> hits;
		for (int q = 0; q < QUERIES; ++q)
		{
			const long long sx = walkers[q].X(turn), sz = walkers[q].Z(turn);
			hits.clear();
			for (size_t n = 0; n < walkers.size(); ++n)
			{
				if ((int)n == q)
					continue;
				const long long dx = walkers[n].X(turn) - sx, dz = walkers[n].Z(turn) - sz;
				if (dx * dx + dz * dz <= (long long)QUERY_RANGE * QUERY_RANGE)
					hits.emplace_back(dx * dx + dz * dz, n);
			}
			std::sort(hits.begin(), hits.end());
			found += hits.size();
		}
		return timer_Time() - start;
	}

	// One Dijkstra per civic centre over unit costs with std::priority_queue,
	// then ownership to the strongest.
	double PlainTerritory(const std::vector<std::pair<int, int>>& centres, int weight, int radius, std::vector<u8>& owners)
	{
		const double start = timer_Time();
		const u32 falloff = weight / (radius / 4);
		std::vector<std::vector<u32>> sums(PLAYERS, std::vector<u32>((size_t)TILES * TILES, 0));
		std::vector<u32> value((size_t)TILES * TILES);
		for (size_t c = 0; c < centres.size(); ++c)
		{
			std::fill(value.begin(), value.end(), 0);
			std::priority_queue<std::pair<u32, u32>> open;
			const u32 startTile = (u32)(centres[c].second * TILES + centres[c].first);
			value[startTile] = weight;
			open.push(std::make_pair((u32)weight, startTile));
			while (!open.empty())
			{
				const std::pair<u32, u32> top = open.top();
				open.pop();
				if (top.first != value[top.second])
					continue;
				const int i = top.second % TILES, j = top.second / TILES;
				for (int dj = -1; dj <= 1; ++dj)
					for (int di = -1; di <= 1; ++di)
					{
						const int ni = i + di, nj = j + dj;
						if ((di == 0 && dj == 0) || ni < 0 || nj < 0 || ni >= TILES || nj >= TILES)
							continue;
						const u32 d = (di && dj) ? (falloff * 362) >> 8 : falloff;
						u32& cell = value[(size_t)nj * TILES + ni];
						if (d + cell >= top.first)
							continue;
						cell = top.first - d;
						open.push(std::make_pair(cell, (u32)(nj * TILES + ni)));
					}
			}
			std::vector<u32>& sum = sums[c % PLAYERS];
			for (size_t n = 0; n < value.size(); ++n)
				sum[n] += value[n];
		}
		for (size_t n = 0; n < owners.size(); ++n)
		{
			u32 best = 0;
			owners[n] = 0;
			for (int p = 0; p < PLAYERS; ++p)
				if (sums[p][n] > best)
				{
					best = sums[p][n];
					owners[n] = (u8)(p + 1);
				}
		}
		return timer_Time() - start;
	}

	Figures Run(int units, int turns, int visionRange, bool& sameCounts)
	{
		Figures f = {};
		CSimContext context;
		CComponentManager man(context);
		man.LoadComponentTypes();
		FlatTerrain terrain;
		CParamNode noParam;
		man.AddComponent(SYSTEM_ENTITY, CID_RangeManager, noParam);
		man.AddComponent(SYSTEM_ENTITY, CID_TerritoryManager, noParam);
		man.AddMockComponent(SYSTEM_ENTITY, IID_Terrain, terrain);
		ICmpRangeManager* rm = CmpPtr<ICmpRangeManager>(context, SYSTEM_ENTITY).get();
		ICmpTerritoryManager* tm = CmpPtr<ICmpTerritoryManager>(context, SYSTEM_ENTITY).get();
		rm->SetBounds(CFixed(), CFixed(), CFixed::FromInt(TILES * 4), CFixed::FromInt(TILES * 4), TILES + 1);

		const CParamNode position = Param("<Position><Anchor>upright</Anchor><Altitude>0</Altitude><Floating>false</Floating><TurnRate>6.0</TurnRate></Position>", "Position");
		const CParamNode vision = Param("<Vision><Range>" + std::to_string(visionRange) + "</Range><RetainInFog>false</RetainInFog><AlwaysVisible>false</AlwaysVisible></Vision>", "Vision");
		const CParamNode influence = Param("<TerritoryInfluence><Root>true</Root><Weight>1000</Weight><Radius>160</Radius></TerritoryInfluence>", "TerritoryInfluence");

		// Units gather in 40 camps, so that queries find company.
		std::vector<Walker> walkers;
		srand(1);
		for (int n = 0; n < units; ++n)
		{
			const int camp = n % 40;
			walkers.push_back(Walker{ 100 + (camp % 8) * 230 + rand() % 60, 100 + (camp / 8) * 360 + rand() % 60, rand() % 64 });
			const entity_id_t ent = 100 + n;
			man.AddComponent(ent, CID_Position, position);
			man.AddComponent(ent, CID_Ownership, noParam);
			man.AddComponent(ent, CID_Vision, vision);
			man.PostMessage(ent, CMessageCreate(ent));
			CmpPtr<ICmpOwnership>(context, ent)->SetOwner(1 + n % PLAYERS);
			CmpPtr<ICmpPosition>(context, ent)->JumpTo(CFixed::FromInt(walkers[n].X(0)), CFixed::FromInt(walkers[n].Z(0)));
		}
		std::vector<int> owners;
		for (int p = 1; p <= PLAYERS; ++p)
			owners.push_back(p);
		for (int q = 0; q < QUERIES; ++q)
			rm->EnableActiveQuery(rm->CreateActiveQuery(100 + q, CFixed(), CFixed::FromInt(QUERY_RANGE), owners, 0));

		std::vector<std::pair<int, int>> centres;
		for (int c = 0; c < CENTRES; ++c)
		{
			const entity_id_t ent = 50 + c;
			const int x = 128 + (c % 4) * 512, z = 128 + (c / 4) * 512;
			centres.emplace_back(x / 4, z / 4);
			man.AddComponent(ent, CID_Position, position);
			man.AddComponent(ent, CID_Ownership, noParam);
			man.AddComponent(ent, CID_TerritoryInfluence, influence);
			man.PostMessage(ent, CMessageCreate(ent));
			CmpPtr<ICmpOwnership>(context, ent)->SetOwner(1 + c % PLAYERS);
			CmpPtr<ICmpPosition>(context, ent)->JumpTo(CFixed::FromInt(x), CFixed::FromInt(z));
		}
		man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1)));

		std::vector<std::vector<u16>> visible(PLAYERS, std::vector<u16>((size_t)(TILES + 1) * (TILES + 1)));
		std::vector<u8> plainOwners((size_t)TILES * TILES);
		size_t found = 0;
		// The moves as the units' positions announce them, handed straight to
		// the range manager, so that only its own work is timed.
		IComponent* rangeManager = man.QueryInterface(SYSTEM_ENTITY, IID_RangeManager);
		std::vector<CMessagePositionChanged> moves;
		for (int turn = 1; turn <= turns; ++turn)
		{
			moves.clear();
			for (int n = 0; n < units; ++n)
				moves.emplace_back(100 + n, true, CFixed::FromInt(walkers[n].X(turn)), CFixed::FromInt(walkers[n].Z(turn)),
					CFixed());
			double start = timer_Time();
			for (const CMessagePositionChanged& move : moves)
				rangeManager->HandleMessage(move, true);
			f.moves += timer_Time() - start;
			f.movesPlain += PlainLos(walkers, turn, visible);

			start = timer_Time();
			man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1) / 5));
			f.queries += timer_Time() - start;
			f.queriesPlain += PlainQueries(walkers, turn, found);

			// A centre announces its place again: the grid is discarded and rebuilt.
			CmpPtr<ICmpPosition>(context, 50 + turn % CENTRES)->JumpTo(CFixed::FromInt(128 + (turn % 4) * 512), CFixed::FromInt(128 + ((turn % CENTRES) / 4) * 512));
			start = timer_Time();
			tm->GetTerritoryGrid();
			f.territory += timer_Time() - start;
			f.territoryPlain += PlainTerritory(centres, 1000, 160, plainOwners);
		}
		f.moves /= turns;
		f.movesPlain /= turns;
		f.queries /= turns;
		f.queriesPlain /= turns;
		f.territory /= turns;
		f.territoryPlain /= turns;
		if (found == 0)
			fprintf(stderr, "no query found anything\n");
		sameCounts = true;
		for (int p = 0; p < PLAYERS; ++p)
			sameCounts = sameCounts && rm->GetLosCounts(p + 1) == visible[p];
		return f;
	}
}

int main(int argc, char** argv)
{
	const int turns = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

	timer_LatchStartTime();
	ScriptInterface::StartUp();
	CZezodoziz::Startup();
	g_VFS = CreateVfs(64 * 1024 * 1024);
	// The XML cache goes to a folder of the run's own: never into the mod.
	char cacheDir[] = "/tmp/bench_ranges_cache_XXXXXX";
	if (!mkdtemp(cacheDir) || g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/")) != INFO::OK ||
		g_VFS->Mount(L"cache/", Path(std::string(cacheDir) + "/")) != INFO::OK)
	{
		fprintf(stderr, "cannot mount the sample mod and a cache folder\n");
		return 1;
	}

	printf("%d-tile map, %d players, %d active queries (range %d), vision %d, %d civic centres; %d turns each\n",
		TILES, PLAYERS, QUERIES, QUERY_RANGE, VISION, CENTRES, turns);
	printf("%6s  %12s %12s %8s  %12s %12s %8s  %12s %12s %8s\n", "units",
		"LOS ms", "repaint ms", "ours/raw", "queries ms", "scan ms", "ours/raw", "territory ms", "dijkstra ms", "ours/raw");
	Figures first = {};
	const int sizes[] = { 500, 1000, 2000, 4000 };
	int status = 0;
	for (int units : sizes)
	{
		bool sameCounts = false;
		const Figures f = Run(units, turns, VISION, sameCounts);
		if (!sameCounts)
		{
			fprintf(stderr, "%d units: the vision counts differ from the plain repaint's\n", units);
			status = 1;
		}
		if (units == sizes[0])
			first = f;
		printf("%6d  %12.3f %12.3f %8.2f  %12.3f %12.3f %8.2f  %12.3f %12.3f %8.2f\n", units,
			f.moves * 1000, f.movesPlain * 1000, f.movesPlain / f.moves,
			f.queries * 1000, f.queriesPlain * 1000, f.queriesPlain / f.queries,
			f.territory * 1000, f.territoryPlain * 1000, f.territoryPlain / f.territory);
		printf("%6s  growth from %d units: LOS %.2f x, queries %.2f x, territory %.2f x\n", "", sizes[0],
			f.moves / first.moves, f.queries / first.queries, f.territory / first.territory);
	}

	g_VFS.reset();
	std::filesystem::remove_all(cacheDir);
	CZezodoziz::Terminate();
	ScriptInterface::ShutDown();
	return status;
}
