// Speed of the water surface's front end beside raw references doing the
// same work in the same run (no GL is needed):
// - the water strips of 256 patches of hilly shore, half under water, beside
//   a plain loop writing as many water vertices;
// - the water scissor of those patches' bounds for a view beside a plain
//   projection of the same corners.
//
//     bench_water [rounds]      (default 200)

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "graphics/Camera.h"
#include "lib/timer.h"
#include "renderer/WaterManager.h"
#include "renderer/WaterSurface.h"
#include "renderer/tests/bench/RendererBench.h"
#include "maths/Vector4D.h"

namespace
{
	volatile float g_Sink;

	const int PATCHES = 16;

	SWaterPatchSamples HillyPatch(int px, int pz)
	{
		SWaterPatchSamples samples;
		for (int z = 0; z < WATER_PATCH_VERTICES; ++z)
			for (int x = 0; x < WATER_PATCH_VERTICES; ++x)
			{
				const float wx = float(px * PATCH_SIZE + x) * 4.f, wz = float(pz * PATCH_SIZE + z) * 4.f;
				const float ground = 5.f + 6.f * std::sin(wx * 0.031f) * std::cos(wz * 0.027f);
				samples.m_Samples[z][x] = SWaterPatchSample{ CVector3D(wx, ground, wz), ground, 5.f };
			}
		return samples;
	}
}

int main(int argc, char** argv)
{
	const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
	timer_LatchStartTime();

	std::vector<SWaterPatchSamples> patches;
	for (int pz = 0; pz < PATCHES; ++pz)
		for (int px = 0; px < PATCHES; ++px)
			patches.push_back(HillyPatch(px, pz));

	WaterManager water;
	std::vector<SWaterStrips> strips(patches.size());
	size_t vertices = 0;
	for (size_t i = 0; i < patches.size(); ++i)
	{
		BuildWaterStrips(patches[i], water, strips[i]);
		vertices += strips[i].m_Vertices.size();
	}

	const double build = BenchTime([&] {
		for (int round = 0; round < rounds; ++round)
			for (size_t i = 0; i < patches.size(); ++i)
				BuildWaterStrips(patches[i], water, strips[i]);
	});
	std::vector<SWaterVertex> plain(vertices);
	const double write = BenchTime([&] {
		for (int round = 0; round < rounds; ++round)
			for (size_t v = 0; v < plain.size(); ++v)
			{
				plain[v].m_Position = CVector3D(float(v), 5.f, float(round));
				plain[v].m_DepthData[3] = u8(v);
				g_Sink = plain[v].m_Position.X;
			}
	});
	BenchRow("water strips of 256 patches (vertices)", double(rounds) * vertices, build, write);

	CCamera camera;
	camera.SetViewPort(SViewPort{ 0, 0, 1024, 768 });
	camera.SetProjection(2.f, 1000.f, 0.7f);
	camera.LookAt(CVector3D(500.f, 150.f, 300.f), CVector3D(520.f, 0.f, 600.f), CVector3D(0.f, 1.f, 0.f));
	const CMatrix3D viewproj = camera.GetViewProjection();
	std::vector<CBound> bounds;
	for (const SWaterStrips& s : strips)
		bounds.push_back(s.m_Bounds);

	const double scissor = BenchTime([&] {
		for (int round = 0; round < rounds * 10; ++round)
			g_Sink = ComputeWaterScissor(bounds, viewproj)[1].X;
	});
	const double project = BenchTime([&] {
		for (int round = 0; round < rounds * 10; ++round)
		{
			float maxX = -1e30f;
			for (const CBound& b : bounds)
			{
				if (b.IsEmpty())
					continue;
				for (int c = 0; c < 4; ++c)
				{
					CVector4D clip;
					viewproj.Transform(CVector4D(b[c & 1].X, b[1].Y, b[c >> 1].Z, 1.f), clip);
					maxX = std::max(maxX, clip.X / clip.W);
				}
			}
			g_Sink = maxX;
		}
	});
	BenchRow("water scissor of 256 patches (patches)", double(rounds) * 10 * bounds.size(), scissor, project);
	return 0;
}
