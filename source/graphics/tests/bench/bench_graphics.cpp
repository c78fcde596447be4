// Speed of the ground queries on a 512-tile map (32 x 32 patches): the
// simulation's fixed-point ground level beside the float ground level over
// the same points, and the height-field tracer beside a plain march along the
// same rays that samples the float ground level every half unit (the same
// question, whose hits are counted on both sides). ours/raw is throughput:
// 1.0 is parity, higher is better.
//
//     bench_graphics [queries]      (default 4000000; rays are a fortieth)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "graphics/HFTracer.h"
#include "graphics/Terrain.h"
#include "graphics/tests/bench/BenchTiming.h"
#include "lib/timer.h"

namespace
{

	// A small deterministic generator, so every run asks the same questions.
	u32 g_Seed = 12345;
	float Random01()
	{
		g_Seed = g_Seed * 1664525u + 1013904223u;
		return (float)(g_Seed >> 8) / (float)(1 << 24);
	}

	// The first point of the ray below the ground, sampled every half unit
	// up to distance 2000: the work a tracer saves.
	bool March(const CTerrain& terrain, const CVector3D& origin, const CVector3D& dir, CVector3D& hit)
	{
		for (float t = 0.f; t < 2000.f; t += 0.5f)
		{
			const CVector3D p = origin + dir * t;
			if (p.Y <= terrain.GetExactGroundLevel(p.X, p.Z))
			{
				hit = p;
				return true;
			}
		}
		return false;
	}

	volatile float g_Sink;
}

int main(int argc, char** argv)
{
	const int queries = argc > 1 ? std::max(40, atoi(argv[1])) : 4000000;
	const int rays = queries / 40;
	timer_LatchStartTime();

	const ssize_t patches = 32;
	const ssize_t n = patches * PATCH_SIZE + 1;
	std::vector<u16> heights(n * n);
	for (ssize_t j = 0; j < n; ++j)
		for (ssize_t i = 0; i < n; ++i)
			heights[i + j * n] = (u16)(12000 + 8000 * std::sin(i * 0.05) * std::cos(j * 0.07) + 3000 * std::sin(i * 0.31 + j * 0.17));
	CTerrain terrain;
	terrain.Initialize(patches, heights.data());
	const float extent = (float)((n - 1) * TERRAIN_TILE_SIZE);

	std::vector<float> xs(queries), zs(queries);
	std::vector<CFixed> fxs(queries), fzs(queries);
	for (int q = 0; q < queries; ++q)
	{
		xs[q] = Random01() * extent;
		zs[q] = Random01() * extent;
		fxs[q] = CFixed::FromFloat(xs[q]);
		fzs[q] = CFixed::FromFloat(zs[q]);
	}

	printf("%d ground queries, %d rays on a %d-tile map\n", queries, rays, (int)(n - 1));

	const double floatTime = BenchTime([&] {
		float sum = 0.f;
		for (int q = 0; q < queries; ++q)
			sum += terrain.GetExactGroundLevel(xs[q], zs[q]);
		g_Sink = sum;
	});
	const double fixedTime = BenchTime([&] {
		i32 sum = 0;
		for (int q = 0; q < queries; ++q)
			sum += terrain.GetExactGroundLevelFixed(fxs[q], fzs[q]).GetInternalValue();
		g_Sink = (float)sum;
	});
	const double floatRate = queries / floatTime;
	BenchRow("GetExactGroundLevelFixed (raw: the float one)", queries, fixedTime, floatTime);

	// Rays as the game view casts them: from about 60 units up, at a
	// shallow angle toward a point on the map.
	std::vector<CVector3D> origins(rays), dirs(rays);
	for (int r = 0; r < rays; ++r)
	{
		const CVector3D target(Random01() * extent, 0.f, Random01() * extent);
		origins[r] = target + CVector3D(0.f, 60.f, -120.f + 40.f * Random01());
		dirs[r] = (target - origins[r]).Normalized();
	}
	int traced = 0, marched = 0;
	const double marchTime = BenchTime([&] {
		marched = 0;
		CVector3D hit;
		for (int r = 0; r < rays; ++r)
			marched += March(terrain, origins[r], dirs[r], hit);
	});
	const double traceTime = BenchTime([&] {
		traced = 0;
		CHFTracer tracer(&terrain);
		int x, z;
		CVector3D hit;
		for (int r = 0; r < rays; ++r)
			traced += tracer.RayIntersect(origins[r], dirs[r], x, z, hit);
	});
	BenchRow("CHFTracer::RayIntersect (raw: march every 0.5)", rays, traceTime, marchTime);
	printf("%-52s %12.1f float ground queries per ray\n", "tracer cost", floatRate / (rays / traceTime));
	printf("hits: tracer %d, march %d of %d\n", traced, marched, rays);
	return 0;
}
