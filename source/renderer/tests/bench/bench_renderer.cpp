// Speed of the renderer's front end beside raw references doing the same
// work in the same run: the vertex pool's allocate and release (system
// memory, so no GL is needed) beside malloc and free of the same sizes, in the
// churn of a frame that rebuilds arrays of mixed sizes.
//
//     bench_renderer [rounds]      (default 2000)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/timer.h"
#include "renderer/VertexBufferManager.h"

namespace
{
	// Seconds taken by f, best of five runs.
	template<typename F>
	double Time(F f)
	{
		double best = 1e300;
		for (int run = 0; run < 5; ++run)
		{
			const double start = timer_Time();
			f();
			best = std::min(best, timer_Time() - start);
		}
		return best;
	}

	void Row(const char* what, double count, double ours, double raw)
	{
		printf("%-46s %12.0f /s  raw %12.0f /s  ours/raw %6.2f\n", what, count / ours, count / raw, raw / ours);
	}

	u32 g_Seed = 12345;
	u32 Random()
	{
		g_Seed = g_Seed * 1664525u + 1013904223u;
		return g_Seed >> 8;
	}

	volatile uintptr_t g_Sink;
}

int main(int argc, char** argv)
{
	const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
	timer_LatchStartTime();

	// The arrays of one frame: a patch's 289 vertices, models of tens to a
	// few thousand vertices, particles' small quads.
	const size_t live = 256;
	std::vector<size_t> sizes(live);
	for (size_t& size : sizes)
		size = 4 + Random() % 2000;
	const size_t vertexSize = 32;

	std::vector<CVertexBuffer::VBChunk*> chunks(live, nullptr);
	const double pool = Time([&] {
		for (int round = 0; round < rounds; ++round)
		{
			for (size_t i = 0; i < live; ++i)
				chunks[i] = g_VBMan.Allocate(vertexSize, sizes[i], GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER);
			// Released out of order, as arrays die when their models do.
			for (size_t i = 0; i < live; ++i)
			{
				const size_t idx = (i * 97) % live;
				g_Sink = g_Sink + reinterpret_cast<uintptr_t>(chunks[idx]);
				g_VBMan.Release(chunks[idx]);
			}
		}
	});

	std::vector<void*> blocks(live, nullptr);
	const double heap = Time([&] {
		for (int round = 0; round < rounds; ++round)
		{
			for (size_t i = 0; i < live; ++i)
				blocks[i] = malloc(sizes[i] * vertexSize);
			for (size_t i = 0; i < live; ++i)
			{
				const size_t idx = (i * 97) % live;
				g_Sink = g_Sink + reinterpret_cast<uintptr_t>(blocks[idx]);
				free(blocks[idx]);
			}
		}
	});

	Row("vertex pool allocate + release (pairs)", double(rounds) * live, pool, heap);
	printf("pool buffers after the run: %zu, bytes reserved %zu\n", g_VBMan.GetBuffers().size(), g_VBMan.GetBytesReserved());
	g_VBMan.Shutdown();
	return 0;
}
