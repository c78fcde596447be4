// Speed of the obstruction manager on a 256-tile map (1024 x 1024 world
// units): units and buildings (one building per ten units), each unit moved
// every turn and asking TestLine, GetObstructionsInRange and TestUnitShape
// for its neighbourhood, one building placement (TestStaticShape) per ten
// units, and one full Rasterise per turn. Each query family is printed per
// turn beside a brute-force scan of the same shapes doing the same exact
// tests, and the whole run is repeated from 1,000 to 10,000 units to show how
// the cost grows.
//
//     bench_simulation2_world [units ...]      (default 1000 2000 5000 10000)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/timer.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/helpers/Geometry.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{
	typedef ICmpObstructionManager OM;

	// The queries are timed over this many turns, and Row and main divide the summed times by it,
	// so the printed figures stay per turn if it changes.
	const int TURNS = 5;
	const CFixed WORLD = CFixed::FromInt(1024);

	class AllFilter : public IObstructionTestFilter
	{
	public:
		// The manager may skip no shape, because the brute force has no filter and the two answers
		// are compared.
		bool Allowed(u32, u8, u32) const override { return true; }
	};

	// A deterministic generator, so that every run measures the same work.
	struct Lcg
	{
		u32 s = 12345;
		// The state wraps modulo 2^32 and its lowest 8 bits are dropped, since the low bits of
		// such a generator repeat quickly; 24 bits are left.
		u32 Next() { s = s * 1664525u + 1013904223u; return s >> 8; }
		// Uniform in [lo, hi) with every raw value reachable.
		CFixed In(int lo, int hi)
		{
			// Two 24-bit draws are joined into 48 bits, far more than any span used here needs.
			// In(-1, 1) spans 131072 raw values, from -65536 to 65535, which is -1 up to just
			// below 1. hi must be above lo, or the modulo divides by zero.
			const u64 r = ((u64)Next() << 24) | Next();
			return CFixed::FromInternalValue((i32)(lo * 65536 + (i64)(r % ((u64)(hi - lo) * 65536))));
		}
	};

	// The brute force treats a unit as an axis-aligned square of half-size r around (x, z); tag is
	// the handle that MoveShape needs.
	struct Unit { entity_id_t ent; OM::tag_t tag; CFixed x, z, r; };
	struct Building { entity_id_t ent; OM::ObstructionSquare sq; };

	// The same exact tests as the manager, over every shape of the map.
	struct BruteForce
	{
		// References, not copies: the moves Run makes in its vector are seen here at once, so both
		// vectors must outlive this object.
		const std::vector<Unit>& units;
		const std::vector<Building>& buildings;

		static bool InWorld(CFixed x, CFixed z, CFixed r)
		{
			// The borders count as inside: with r = 1, x may run from 1 to 1023 inclusive.
			return r <= x && x <= WORLD - r && r <= z && z <= WORLD - r;
		}

		bool TestLine(CFixed x0, CFixed z0, CFixed x1, CFixed z1, CFixed r) const
		{
			// A line with either end too near the edge counts as blocked before any shape is
			// looked at.
			if (!InWorld(x0, z0, r) || !InWorld(x1, z1, r))
				return true;
			const CFixedVector2D a(x0, z0), b(x1, z1);
			for (const Unit& u : units)
			{
				const CFixedVector2D c(u.x, u.z);
				// The line's thickness is moved into the shape: the unit's half-size grows by r (1
				// + 0.8 = 1.8) and a thin ray is tested in coordinates centred on the unit.
				if (Geometry::TestRayAASquare(a - c, b - c, CFixedVector2D(r + u.r, r + u.r)))
					return true;
			}
			for (const Building& s : buildings)
			{
				const CFixedVector2D c(s.sq.x, s.sq.z);
				if (Geometry::TestRaySquare(a - c, b - c, s.sq.u, s.sq.v, CFixedVector2D(s.sq.hw + r, s.sq.hh + r)))
					return true;
			}
			return false;
		}

		size_t InRange(CFixed x0, CFixed z0, CFixed x1, CFixed z1) const
		{
			size_t n = 0;
			for (const Unit& u : units)
				if (!(u.x - u.r > x1 || u.x + u.r < x0 || u.z - u.r > z1 || u.z + u.r < z0))
					++n;
			for (const Building& s : buildings)
			{
				// The sum of the half-sizes is never less than the half-diagonal, so this box
				// holds the building at any angle without a square root. Half-sizes 5 and 3 give
				// 8, against a diagonal of about 5.83, so a building near the range but not
				// touching it may be counted.
				const CFixed r = s.sq.hw + s.sq.hh;
				if (!(s.sq.x - r > x1 || s.sq.x + r < x0 || s.sq.z - r > z1 || s.sq.z + r < z0))
					++n;
			}
			return n;
		}

		// Appends to out without clearing it and returns its whole size, so the caller must empty
		// it first; StaticShape clears its own.
		size_t UnitShape(CFixed x, CFixed z, CFixed r, std::vector<entity_id_t>& out) const
		{
			if (!InWorld(x, z, r))
				out.push_back(INVALID_ENTITY);
			// Nothing excludes the asking unit, so a query at a unit's own position finds at least
			// that unit.
			for (const Unit& u : units)
				if (u.x + u.r >= x - r && x + r >= u.x - u.r && u.z + u.r >= z - r && z + r >= u.z - u.r)
					out.push_back(u.ent);
			// The building grows by r along both its axes and the query shrinks to a point. The
			// offset's sign doesn't matter, as the square is symmetric about its centre.
			for (const Building& s : buildings)
				if (Geometry::PointIsInSquare(CFixedVector2D(s.sq.x - x, s.sq.z - z), s.sq.u, s.sq.v,
					CFixedVector2D(s.sq.hw + r, s.sq.hh + r)))
					out.push_back(s.ent);
			return out.size();
		}

		size_t StaticShape(const OM::ObstructionSquare& q, std::vector<entity_id_t>& out) const
		{
			out.clear();
			const CFixedVector2D c(q.x, q.z);
			// Half-extent vectors along the square's two axes; adding and subtracting them from
			// the centre gives the four corners.
			const CFixedVector2D hu(q.u.X.Mul(q.hw), q.u.Y.Mul(q.hw)), hv(q.v.X.Mul(q.hh), q.v.Y.Mul(q.hh));
			for (const CFixedVector2D& p : { c + hu + hv, c + hu - hv, c - hu + hv, c - hu - hv })
			{
				if (p.X < CFixed() || p.X > WORLD || p.Y < CFixed() || p.Y > WORLD)
				{
					out.push_back(INVALID_ENTITY);
					// One INVALID_ENTITY is enough however many corners lie outside, as the entry
					// adds to the compared count.
					break;
				}
			}
			// The query's half-sizes grow by the unit's, along the query's own axes, so the unit
			// is treated as turned with the query.
			for (const Unit& u : units)
				if (Geometry::PointIsInSquare(CFixedVector2D(u.x - q.x, u.z - q.z), q.u, q.v,
					CFixedVector2D(q.hw + u.r, q.hh + u.r)))
					out.push_back(u.ent);
			for (const Building& s : buildings)
				if (Geometry::TestSquareSquare(CFixedVector2D(q.x, q.z), q.u, q.v, CFixedVector2D(q.hw, q.hh),
					CFixedVector2D(s.sq.x, s.sq.z), s.sq.u, s.sq.v, CFixedVector2D(s.sq.hw, s.sq.hh)))
					out.push_back(s.ent);
			return out.size();
		}
	};

	// Seconds and answers summed over all turns of one run; a leading b marks the brute force's
	// share.
	struct Times
	{
		double move = 0, line = 0, range = 0, unitShape = 0, staticShape = 0, rasterise = 0;
		double bLine = 0, bRange = 0, bUnitShape = 0, bStaticShape = 0;
		size_t checksum = 0, bChecksum = 0;
		size_t found = 0, bFound = 0;
	};

	Times Run(int unitCount)
	{
		Times t;
		CSimContext context;
		CComponentManager man(context, true);
		man.LoadComponentTypes();
		man.AddComponent(SYSTEM_ENTITY, CID_ObstructionManager, CParamNode());
		OM* cmp = static_cast<OM*>(man.QueryInterface(SYSTEM_ENTITY, IID_ObstructionManager));
		cmp->SetBounds(CFixed(), CFixed(), WORLD, WORLD);

		// Each run starts from the same seed, and the draws below are consumed in order, so adding
		// or moving one changes every later position.
		Lcg rng;
		std::vector<Building> buildings;
		const u8 blockAll = OM::OBSTRUCTION_BLOCKS_MOVEMENT | OM::OBSTRUCTION_BLOCKS_FOUNDATION |
			OM::OBSTRUCTION_BLOCKS_CONSTRUCTION | OM::OBSTRUCTION_BLOCKS_PATHFINDING;
		// Buildings take the first ids and units carry on from there, so no two shapes share an
		// entity.
		entity_id_t ent = 2;
		for (int i = 0; i < unitCount / 10; ++i, ++ent)
		{
			const CFixed x = rng.In(20, 1004), z = rng.In(20, 1004), a = rng.In(-3, 3);
			const CFixed w = rng.In(8, 20), h = rng.In(6, 14);
			cmp->AddStaticShape(ent, x, z, a, w, h, blockAll);
			// The square comes from the manager with the same arguments as the shape, so the brute
			// force tests the same rotated rectangle.
			buildings.push_back({ ent, cmp->GetStaticShapeObstruction(x, z, a, w, h) });
		}
		std::vector<Unit> units;
		for (int i = 0; i < unitCount; ++i, ++ent)
		{
			Unit u = { ent, 0, rng.In(4, 1020), rng.In(4, 1020), CFixed::FromDouble(0.8) };
			u.tag = cmp->AddUnitShape(ent, u.x, u.z, u.r, OM::OBSTRUCTION_BLOCKS_MOVEMENT, ent);
			units.push_back(u);
		}

		AllFilter all;
		BruteForce brute{ units, buildings };
		// 256 tiles over 1024 world units make a tile 4 units wide.
		Grid<u8> grid(256, 256);
		std::vector<OM::ObstructionSquare> squares;
		std::vector<entity_id_t> out;
		const CFixed step = CFixed::FromInt(2), reach = CFixed::FromInt(6), one = CFixed::FromInt(1);

		for (int turn = 0; turn < TURNS; ++turn)
		{
			double start = timer_Time();
			for (Unit& u : units)
			{
				// Steps stay under or at one unit per axis, and the clamp to 2..1022 keeps the
				// radius-1 unit query inside the world. The line query ends 2 units further on, so
				// from x = 1022 it ends at 1024, beyond the limit of 1023, and the brute force
				// calls it blocked.
				u.x = std::min(std::max(u.x + rng.In(-1, 1), CFixed::FromInt(2)), WORLD - CFixed::FromInt(2));
				u.z = std::min(std::max(u.z + rng.In(-1, 1), CFixed::FromInt(2)), WORLD - CFixed::FromInt(2));
				cmp->MoveShape(u.tag, u.x, u.z, CFixed());
			}
			t.move += timer_Time() - start;

			start = timer_Time();
			for (const Unit& u : units)
				t.checksum += cmp->TestLine(all, u.x, u.z, u.x + step, u.z + step, one);
			t.line += timer_Time() - start;
			start = timer_Time();
			for (const Unit& u : units)
				t.bChecksum += brute.TestLine(u.x, u.z, u.x + step, u.z + step, one);
			t.bLine += timer_Time() - start;

			start = timer_Time();
			for (const Unit& u : units)
			{
				squares.clear();
				cmp->GetObstructionsInRange(all, u.x - reach, u.z - reach, u.x + reach, u.z + reach, squares);
				t.found += squares.size();
			}
			t.range += timer_Time() - start;
			start = timer_Time();
			for (const Unit& u : units)
				t.bFound += brute.InRange(u.x - reach, u.z - reach, u.x + reach, u.z + reach);
			t.bRange += timer_Time() - start;

			start = timer_Time();
			for (const Unit& u : units)
			{
				out.clear();
				cmp->TestUnitShape(all, u.x, u.z, one, &out);
				t.checksum += out.size();
			}
			t.unitShape += timer_Time() - start;
			start = timer_Time();
			for (const Unit& u : units)
			{
				out.clear();
				t.bChecksum += brute.UnitShape(u.x, u.z, one, out);
			}
			t.bUnitShape += timer_Time() - start;

			start = timer_Time();
			// Units 0, 10, 20 and so on serve as building sites: 1000 units give 100 placements.
			for (size_t i = 0; i < units.size(); i += 10)
			{
				cmp->TestStaticShape(all, units[i].x, units[i].z, CFixed(), CFixed::FromInt(10), CFixed::FromInt(6), &out);
				t.checksum += out.size();
			}
			t.staticShape += timer_Time() - start;
			start = timer_Time();
			for (size_t i = 0; i < units.size(); i += 10)
			{
				// The query's square also comes from the manager, so its axes and half-sizes match
				// the placement above; building it falls within the brute force's time.
				const OM::ObstructionSquare q = cmp->GetStaticShapeObstruction(units[i].x, units[i].z, CFixed(),
					CFixed::FromInt(10), CFixed::FromInt(6));
				t.bChecksum += brute.StaticShape(q, out);
			}
			t.bStaticShape += timer_Time() - start;

			// Moving units block nothing in the grid, so force the redraw the
			// way a new building would.
			cmp->SetPassabilityCircular(false);
			start = timer_Time();
			cmp->Rasterise(grid);
			t.rasterise += timer_Time() - start;
		}
		return t;
	}

	void Row(const char* what, double indexed, double brute)
	{
		// Times arrive as seconds for the whole run: 0.01 s indexed over 5 turns prints as 2 ms,
		// and 0.5 s of brute force as 100 ms, a ratio of 50.
		printf("  %-26s %10.3f ms/turn   brute force %10.3f ms/turn   ours/raw %6.1f\n", what, indexed * 1000 / TURNS,
			brute * 1000 / TURNS, brute / indexed);
	}
}

int main(int argc, char** argv)
{
	std::vector<int> counts;
	// atoi gives 0 for text that is no number; the floor of 10 then still leaves one building and
	// one placement.
	for (int i = 1; i < argc; ++i)
		counts.push_back(std::max(10, atoi(argv[i])));
	if (counts.empty())
		counts = { 1000, 2000, 5000, 10000 };

	timer_LatchStartTime();
	ScriptInterface::StartUp();
	int status = 0;
	for (int units : counts)
	{
		const Times t = Run(units);
		printf("%d units, %d buildings, 256-tile map, %d turns\n", units, units / 10, TURNS);
		printf("  %-26s %10.3f ms/turn\n", "MoveShape (every unit)", t.move * 1000 / TURNS);
		Row("TestLine", t.line, t.bLine);
		Row("GetObstructionsInRange", t.range, t.bRange);
		Row("TestUnitShape", t.unitShape, t.bUnitShape);
		Row("TestStaticShape (1 in 10)", t.staticShape, t.bStaticShape);
		printf("  %-26s %10.3f ms/turn   (a full redraw of 256 x 256 tiles)\n", "Rasterise", t.rasterise * 1000 / TURNS);
		// Every answer must be the brute force's, the range query's count of
		// shapes too.
		printf("  shapes in range: %zu indexed, %zu by the brute force\n", t.found, t.bFound);
		// Counts are compared as totals over the run, not entity by entity.
		if (t.checksum != t.bChecksum || t.found != t.bFound)
		{
			fprintf(stderr, "  answers differ from the brute force (%zu vs %zu, %zu vs %zu shapes in range)\n",
				t.checksum, t.bChecksum, t.found, t.bFound);
			// The remaining sizes still run, and the failure is kept for the exit code.
			status = 1;
		}
	}
	ScriptInterface::ShutDown();
	return status;
}
