/*
 * Checks the figures reported about processors, memory, graphics card and sound. Values that vary
 * between machines are tested by bounds and by agreement with each other, and pure functions by
 * fixed cases. Only the GfxContext test needs an OpenGL window.
 */
#include <string>

#include <gtest/gtest.h>

#include "lib/sysdep/gfx.h"
#include "lib/sysdep/os_cpu.h"
#include "lib/sysdep/snd.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TestDisplayHook.h"

TEST(OsCpu, ProcessorAndMemoryFigures)
{
	EXPECT_GE(os_cpu_NumProcessors(), 1u);
	const os_cpu_Mask mask = os_cpu_ProcessorMask();
	// The mask has 64 bits, so on a larger machine its count of set bits stops at 64.
	EXPECT_EQ((u64)__builtin_popcountll(mask), std::min<size_t>(os_cpu_NumProcessors(), 64));
	EXPECT_EQ(mask, numa_ProcessorMaskFromNode(0));
	EXPECT_EQ(1u, numa_NumNodes());

	EXPECT_GT(os_cpu_QueryMemorySize(), 0u);
	EXPECT_GT(os_cpu_MemoryAvailable(), 0u);
	EXPECT_LE(os_cpu_MemoryAvailable(), os_cpu_QueryMemorySize());
	EXPECT_GT(os_cpu_MemorySize(), 0u);
	EXPECT_EQ(4096u, os_cpu_PageSize());
	EXPECT_EQ(0u, os_cpu_LargePageSize());

	// The firmware's total counts only within 90 % to 110 % of the system's.
	EXPECT_EQ(4096u, os_cpu_ReconcileMemorySize(4096, 4096));
	EXPECT_EQ(4096u, os_cpu_ReconcileMemorySize(4096, 2048));
	EXPECT_EQ(4000u, os_cpu_ReconcileMemorySize(3900, 4000));
	// 4300 is about 110.3 % of 3900, just outside the range, so the system's 3900 stays. In the
	// line above, 4000 is about 102.6 % and is taken.
	EXPECT_EQ(3900u, os_cpu_ReconcileMemorySize(3900, 4300));
	EXPECT_EQ(4096u, os_cpu_ReconcileMemorySize(4096, 0));
}

TEST(OsCpu, CallByEachCpuVisitsEveryProcessorInOrder)
{
	std::vector<size_t> visited;
	// The lambda captures nothing and gets the vector through the integer argument.
	const Status ret = os_cpu_CallByEachCPU([](size_t processor, uintptr_t data) {
		reinterpret_cast<std::vector<size_t>*>(data)->push_back(processor);
	}, (uintptr_t)&visited);
	// Only success promises a full visit; after a failure, the processors reached must still be in
	// order.
	if (ret == INFO::OK)
	{
		ASSERT_EQ(std::min<size_t>(os_cpu_NumProcessors(), 64), visited.size());
	}
	for (size_t i = 0; i < visited.size(); i++)
		EXPECT_EQ(i, visited[i]);
}

TEST(Gfx, CardNamesShortenWellKnownVendors)
{
	const struct
	{
		const char* vendor;
		const char* renderer;
		const wchar_t* expected;
	} cases[] = {
		{ "ATI Technologies Inc.", "Radeon X1600", L"ATI Radeon X1600" },
		{ "NVIDIA Corporation", "GeForce 8800", L"NVIDIA GeForce 8800" },
		{ "S3 Graphics, Incorporated", "Chrome 430", L"S3 Chrome 430" },
		{ "S3 Graphics", "Chrome 430", L"S3 Chrome 430" },
		{ "Mesa", "llvmpipe", L"Mesa llvmpipe" },
		{ nullptr, "llvmpipe", L"" },
		{ "Mesa", nullptr, L"" },
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, gfx::CardNameFromStrings(c.vendor, c.renderer));

	const std::string longRenderer(200, 'x');
	// "Mesa " and 200 characters make 205, which are cut to 127.
	EXPECT_EQ(127u, gfx::CardNameFromStrings("Mesa", longRenderer.c_str()).size());
}

TEST(Snd, DetectTellsUnknown)
{
	snd_detect();
	EXPECT_STREQ(L"Unknown", snd_card);
	EXPECT_STREQ(L"Unknown", snd_drv_ver);
}

class GfxContext : public GLWindowTest
{
};

TEST_F(GfxContext, CardAndDriverOfTheContext)
{
	EXPECT_NE(std::wstring::npos, gfx::CardName().find(L"llvmpipe"));
	// Position 0, so the text must begin with "OpenGL ".
	EXPECT_EQ(0u, gfx::DriverInfo().find(L"OpenGL "));
}
