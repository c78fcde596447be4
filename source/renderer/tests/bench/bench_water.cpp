// Speed of the water surface's front end (no GL is needed):
// - the water strips of 256 patches of hilly shore, half under water, with a
//   plain loop writing as many water vertices beside it as a floor (it
//   computes nothing, so it gets no ratio);
// - the water scissor of those patches' bounds for a view beside a plain
//   loop doing the same work (projecting the same corners, cutting edges at
//   the near plane, dropping what lies off screen, merging and clamping the
//   rest), checked to give the same rectangle; ours/raw is throughput (1.0 is
//   parity, higher is better).
//
//     bench_water [rounds]      (default 200)

#include <algorithm>
#include <cmath>
#include <cstdio>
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
	BenchFigure("water strips of 256 patches (vertices)", double(rounds) * vertices, build);
	BenchFigure("  floor: writing as many vertices", double(rounds) * vertices, write);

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
	float rawScissor[4] = {};
	const double project = BenchTime([&] {
		for (int round = 0; round < rounds * 10; ++round)
		{
			float total[4] = { 1e30f, 1e30f, -1e30f, -1e30f };
			for (const CBound& b : bounds)
			{
				if (b.IsEmpty())
					continue;
				CVector4D clip[4];
				for (int c = 0; c < 4; ++c)
					viewproj.Transform(CVector4D(b[c & 1].X, b[1].Y, b[c >> 1].Z, 1.f), clip[c]);
				float screen[4] = { 1e30f, 1e30f, -1e30f, -1e30f };
				const auto add = [&screen](const CVector4D& p) {
					const float x = p.X / p.W, y = p.Y / p.W;
					screen[0] = std::min(screen[0], x);
					screen[1] = std::min(screen[1], y);
					screen[2] = std::max(screen[2], x);
					screen[3] = std::max(screen[3], y);
				};
				for (int i = 0; i < 4; ++i)
				{
					if (clip[i].Z >= -clip[i].W)
					{
						add(clip[i]);
						continue;
					}
					for (int j = 0; j < 4; ++j)
						if (j != i && clip[j].Z > -clip[j].W)
						{
							const float di = clip[i].Z + clip[i].W, dj = clip[j].Z + clip[j].W;
							add(clip[i] + (clip[j] - clip[i]) * (di / (di - dj)));
						}
				}
				if (screen[0] > screen[2] || screen[0] >= 1.f || screen[2] <= -1.f || screen[1] >= 1.f || screen[3] <= -1.f)
					continue;
				for (int k = 0; k < 2; ++k)
				{
					total[k] = std::min(total[k], screen[k]);
					total[k + 2] = std::max(total[k + 2], screen[k + 2]);
				}
			}
			for (int k = 0; k < 2; ++k)
			{
				total[k] = std::max(total[k], -1.f);
				total[k + 2] = std::min(total[k + 2], 1.f);
			}
			std::copy(total, total + 4, rawScissor);
			g_Sink = total[2];
		}
	});
	const CBound ours = ComputeWaterScissor(bounds, viewproj);
	if (ours.IsEmpty() || std::abs(ours[0].X - rawScissor[0]) > 1e-5f || std::abs(ours[0].Y - rawScissor[1]) > 1e-5f ||
		std::abs(ours[1].X - rawScissor[2]) > 1e-5f || std::abs(ours[1].Y - rawScissor[3]) > 1e-5f)
	{
		fprintf(stderr, "the plain scissor loop does not give our rectangle\n");
		return 1;
	}
	BenchRow("water scissor of 256 patches (patches)", double(rounds) * 10 * bounds.size(), scissor, project);
	return 0;
}
