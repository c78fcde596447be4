/*
 * Checks the page-level memory calls and the atomic and cycle-counter helpers on the running
 * machine. The memory tests write patterns and read them back after a change of state, so stale
 * pages, wrong bounds and wrong protection show up as byte values or as a fault in a child
 * process. Errors that must be reported are read from the recorded displays, which are cleared
 * first so that only the call under test is counted.
 */
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/sysdep/cpu.h"
#include "lib/sysdep/vm.h"
#include "lib/tests/support/TestDisplayHook.h"

TEST(Vm, AllocateGivesPageAlignedZeroFilledWritableMemory)
{
	// Not a multiple of the page size: the last 100 bytes lie in a fourth page, which must be
	// zeroed and writable as well.
	const size_t size = 3 * 4096 + 100;
	unsigned char* p = (unsigned char*)vm::Allocate(size);
	ASSERT_TRUE(p);
	EXPECT_EQ(0u, uintptr_t(p) % 4096);
	for (size_t i = 0; i < size; i++)
		ASSERT_EQ(0, p[i]) << "byte " << i;
	memset(p, 0xAB, size);
	EXPECT_EQ(0xAB, p[size - 1]);
	vm::Free(p, size);
}

TEST(Vm, ReserveCommitDecommit)
{
	const size_t size = 16 * 4096;
	void* base = vm::ReserveAddressSpace(size);
	ASSERT_TRUE(base);
	const uintptr_t address = uintptr_t(base) + 4096;

	EXPECT_TRUE(vm::Commit(address, 2 * 4096));
	// Leaves a nonzero pattern, so the zeros read after the decommit and recommit prove that the
	// old contents were dropped.
	memset((void*)address, 0x5A, 2 * 4096);
	EXPECT_TRUE(vm::Decommit(address, 2 * 4096));
	EXPECT_TRUE(vm::Commit(address, 2 * 4096));
	EXPECT_EQ(0, ((unsigned char*)address)[0]) << "recommitted pages start zero-filled";
	EXPECT_EQ(0, ((unsigned char*)address)[2 * 4096 - 1]);

	EXPECT_TRUE(vm::Protect(address, 4096, vm::kProtRead));
	EXPECT_EQ(0, ((volatile unsigned char*)address)[0]);
	EXPECT_TRUE(vm::Protect(address, 4096, vm::kProtReadWrite));

	vm::ReleaseAddressSpace(base, size);
}

// One set of pages at two addresses: what is written through the writable
// view is read through the read-only one; decommitted pages read as zero in
// both and can be written again.
TEST(Vm, DualViewShowsOnePageSetTwice)
{
	vm::DualView view;
	// 12283 bytes are rounded up to three pages, 12288.
	ASSERT_TRUE(vm::AllocateDualView(3 * 4096 - 5, view));
	EXPECT_EQ(3u * 4096, view.size) << "whole pages";
	unsigned char* w = (unsigned char*)view.writable;
	const volatile unsigned char* r = (const volatile unsigned char*)view.readOnly;
	ASSERT_NE((const void*)w, (const void*)r);
	EXPECT_EQ(0u, uintptr_t(r) % 4096);

	vm::PopulateDualView(view, 0, 2 * 4096);
	vm::PopulateDualView(view, 2 * 4096, 100 * 4096);	// cut to the view
	EXPECT_EQ(0, r[0]) << "new pages are zero-filled";
	memset(w, 0x3C, view.size);
	EXPECT_EQ(0x3C, r[0]);
	EXPECT_EQ(0x3C, r[view.size - 1]);

	// Drops the middle page alone, bytes 4096 to 8191; bytes 4095 and 8192 on either side must
	// keep the pattern.
	vm::DecommitDualView(view, 4096, 4096);
	EXPECT_EQ(0x3C, r[4095]);
	EXPECT_EQ(0, r[4096]);
	EXPECT_EQ(0, r[2 * 4096 - 1]);
	EXPECT_EQ(0x3C, r[2 * 4096]);
	w[4096] = 7;
	EXPECT_EQ(7, r[4096]);

	vm::ReleaseDualView(view);
	EXPECT_EQ(nullptr, view.writable);
	EXPECT_EQ(-1, view.handle);
	vm::ReleaseDualView(view);	// a cleared view is ignored
}

TEST(VmDeathTest, TheReadOnlyViewOfADualViewFaults)
{
	// The threadsafe style runs the test afresh in the child, which allocates its own view. A
	// plainly forked child would have no view at all, so the write would fault even if the
	// read-only page were writable.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	vm::DualView view;
	ASSERT_TRUE(vm::AllocateDualView(4096, view));
	EXPECT_DEATH(((volatile unsigned char*)view.readOnly)[10] = 1, "");
	vm::ReleaseDualView(view);
}

// Forked where it stands: the child has no views, so it can neither see nor
// change this process's pages.
TEST(VmDeathTest, AForkedChildHasNoDualView)
{
	GTEST_FLAG_SET(death_test_style, "fast");
	vm::DualView view;
	ASSERT_TRUE(vm::AllocateDualView(4096, view));
	((unsigned char*)view.writable)[0] = 9;
	EXPECT_DEATH(((volatile unsigned char*)view.writable)[0] = 1, "");
	EXPECT_EQ(9, ((const unsigned char*)view.readOnly)[0]);
	vm::ReleaseDualView(view);
}

TEST(Vm, CommitWithoutProtectionIsRefused)
{
	void* base = vm::ReserveAddressSpace(4096);
	ASSERT_TRUE(base);
	test_ClearDisplayedErrors();
	EXPECT_FALSE(vm::Commit(uintptr_t(base), 4096, vm::kDefault, 0));
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"-100026 (Invalid parameter)"));
	test_ClearDisplayedErrors();

	// Still only reserved: committing it properly works.
	EXPECT_TRUE(vm::Commit(uintptr_t(base), 4096));
	vm::ReleaseAddressSpace(base, 4096);
}

TEST(Vm, FailedCallsAreReportedWithTheErrnoStatus)
{
	test_ClearDisplayedErrors();
	// An address that is not page-aligned makes munmap fail with EINVAL.
	vm::ReleaseAddressSpace((void*)(uintptr_t)1, 4096);
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"-100020 (Invalid alignment)"));

	test_ClearDisplayedErrors();
	EXPECT_FALSE(vm::Protect(1, 4096, vm::kProtRead));
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"return value was -1 "));
	test_ClearDisplayedErrors();
}

TEST(Cpu, CompareAndSwap)
{
	volatile intptr_t location = 5;
	EXPECT_FALSE(cpu_CAS(&location, 4, 9));
	EXPECT_EQ(5, location);
	EXPECT_TRUE(cpu_CAS(&location, 5, 9));
	EXPECT_EQ(9, location);

	// The low 32 bits are zero, so a swap that compared only those would wrongly match the
	// expected 0 below.
	volatile i64 location64 = 0x100000000ll;
	EXPECT_FALSE(cpu_CAS64(&location64, 0, 1));
	EXPECT_EQ(0x100000000ll, location64);
	EXPECT_TRUE(cpu_CAS64(&location64, 0x100000000ll, -1));
	EXPECT_EQ(-1, location64);
}

TEST(Cpu, AtomicAddReturnsTheOldValueAndLosesNoUpdate)
{
	volatile intptr_t location = 1;
	EXPECT_EQ(1, cpu_AtomicAdd(&location, 1));
	EXPECT_EQ(2, location);
	EXPECT_EQ(2, cpu_AtomicAdd(&location, -2));
	EXPECT_EQ(0, location);

	// The location is back at 0 here, so the four threads must bring it to exactly 400000; an add
	// that was not atomic could lose updates.
	const int numThreads = 4;
	const int numAdds = 100000;
	std::vector<std::thread> threads;
	for (int t = 0; t < numThreads; t++)
		threads.emplace_back([&location] {
			// numAdds is a constant, so the lambda can use it without capturing it.
			for (int i = 0; i < numAdds; i++)
				cpu_AtomicAdd(&location, 1);
		});
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(numThreads * numAdds, location);
}

TEST(Cpu, CycleCounterAdvances)
{
	// Only the counter's advance is checked; the calls in between just have to return.
	const u64 first = x86_x64_rdtsc();
	cpu_Pause();
	cpu_ConfigureFloatingPoint();
	const u64 second = x86_x64_rdtsc();
	EXPECT_GT(second, first);
}
