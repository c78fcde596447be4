/*
 * Exercises the memory allocators through their public calls: the headerless pool allocator,
 * growable arrays, element pools, aligned and page-aligned blocks, owning ranges, guarded objects
 * and the policy templates. Layout is checked by comparing returned addresses with an earlier
 * block, and bookkeeping by reading counters. Misuse is observed through the recording error
 * display, whose list is shared by the whole process, so a test clears it before the calls it
 * wants to judge. That display answers Continue, so a failed check returns to the allocator, which
 * must then refuse the call itself.
 */
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/allocators/aligned.h"
#include "lib/allocators/alignment.h"
#include "lib/allocators/allocator_policies.h"
#include "lib/allocators/arena.h"
#include "lib/allocators/dynarray.h"
#include "lib/allocators/headerless.h"
#include "lib/allocators/overrun_protector.h"
#include "lib/allocators/page_aligned.h"
#include "lib/allocators/pool.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/allocators/unique_range.h"
#include "lib/sysdep/vm.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

// Compares the whole structure bytewise, so a change to whichever counter shows up when a refused
// call is checked against an earlier snapshot.
bool operator==(const HeaderlessAllocator::Statistics& a, const HeaderlessAllocator::Statistics& b)
{
	return memcmp(&a, &b, sizeof(a)) == 0;
}

}	// namespace

//-----------------------------------------------------------------------------
// HeaderlessAllocator

namespace {

const size_t poolSize = 1024*1024;
const long atAnyAddress = -1;
const long isNull = -2;

// One action on the allocator. The size matters for a free as well, since the caller has to pass
// back the size it asked for; expectedOffset is read only for allocations. The slot must be below
// 8, the length of the array in the test that runs the steps.
struct HeaderlessStep
{
	char op;	// 'a' allocate into slot, 'f' free slot
	int slot;
	size_t size;
	// Offset of the block from the first one handed out (the pool's start), or
	// atAnyAddress, or isNull.
	long expectedOffset;
};

// A sequence run on a fresh pool, with the counters expected once its last step is done.
struct HeaderlessCase
{
	const char* name;
	std::vector<HeaderlessStep> steps;
	size_t freeBlocks;
	size_t freeBytes;
	size_t extantBlocks;
};

// Offsets follow from the sizes. A 256-byte hole asked for 160 would leave 96, less than the 128
// minimum, so the block is given whole and no free bytes remain; asked for 128 it leaves a usable
// 128. In the last case the used part ends at poolSize - 8064, so a request for 8192 fits neither
// the 8064 bytes behind it nor the 128-byte hole.
const HeaderlessCase headerlessCases[] =
{
	{ "first block at the pool start comes back after free and allocate",
		{ {'a',0,128,0}, {'f',0,128,0}, {'a',1,128,0}, {'a',2,128,128} }, 0, 0, 2 },
	{ "two adjacent blocks freed in order become one",
		{ {'a',0,128,0}, {'a',1,128,128}, {'a',2,128,256}, {'f',0,128,0}, {'f',1,128,0} }, 1, 256, 1 },
	{ "two adjacent blocks freed in reverse order become one",
		{ {'a',0,128,0}, {'a',1,128,128}, {'a',2,128,256}, {'f',1,128,0}, {'f',0,128,0} }, 1, 256, 1 },
	{ "three adjacent blocks freed, middle last, become one",
		{ {'a',0,128,0}, {'a',1,128,128}, {'a',2,128,256}, {'a',3,128,384},
		  {'f',0,128,0}, {'f',2,128,0}, {'f',1,128,0} }, 1, 384, 1 },
	{ "a block freed at the end of the used part merges with its free neighbour",
		{ {'a',0,128,0}, {'a',1,256,128}, {'f',0,128,0}, {'f',1,256,0} }, 1, 384, 0 },
	{ "a 256-byte hole serves 160 bytes whole (remainder below 128)",
		{ {'a',0,256,0}, {'a',1,128,256}, {'f',0,256,0}, {'a',2,160,0} }, 0, 0, 2 },
	{ "a 256-byte hole serves 128 bytes from its start and keeps 128 free",
		{ {'a',0,256,0}, {'a',1,128,256}, {'f',0,256,0}, {'a',2,128,0} }, 1, 128, 2 },
	{ "the lowest fitting address is taken",
		{ {'a',0,128,0}, {'a',1,128,128}, {'a',2,128,256}, {'a',3,128,384},
		  {'f',2,128,0}, {'f',0,128,0}, {'a',4,128,0} }, 1, 128, 3 },
	{ "a hole too small is passed over for the rest of the pool",
		{ {'a',0,128,0}, {'a',1,128,128}, {'f',0,128,0}, {'a',2,4096,256} }, 1, 128, 2 },
	{ "a larger class serves a small request from its lowest block",
		{ {'a',0,1024,0}, {'a',1,128,1024}, {'f',0,1024,0}, {'a',2,128,0} }, 1, 896, 2 },
	{ "a request larger than the rest of the pool gives null",
		{ {'a',0,128,0}, {'a',1,poolSize,isNull} }, 0, 0, 1 },
	{ "a request larger than the whole pool gives null",
		{ {'a',0,poolSize + 16,isNull}, {'a',1,128,0} }, 0, 0, 1 },
	{ "a request larger than anything free gives null",
		{ {'a',0,128,0}, {'a',1,poolSize - 8192,128}, {'f',0,128,0}, {'a',2,8192,isNull} }, 1, 128, 1 },
};

}	// namespace

// Runs each case on its own allocator. Slots remember the returned pointers so that later steps
// can free them, and the consistency check follows each step that was not an expected refusal,
// which ties corruption to the step that caused it.
TEST(HeaderlessAllocator, Table)
{
	for(const HeaderlessCase& c : headerlessCases)
	{
		SCOPED_TRACE(c.name);
		test_ClearDisplayedErrors();
		HeaderlessAllocator allocator(poolSize);
		void* slots[8] = {};
		u8* base = 0;
		for(const HeaderlessStep& step : c.steps)
		{
			if(step.op == 'a')
			{
				const HeaderlessAllocator::Statistics before = allocator.GetStatistics();
				void* p = allocator.Allocate(step.size);
				if(step.expectedOffset == isNull)
				{
					EXPECT_EQ(nullptr, p) << "expected exhaustion";
					EXPECT_TRUE(before == allocator.GetStatistics()) << "a refused request changes no counter";
					continue;
				}
				ASSERT_NE(nullptr, p);
				EXPECT_TRUE(IsAligned(p, 16));
				// The first successful block defines offset zero. This need not be the first step:
				// one case begins with a request that is refused.
				if(!base)
				{
					base = (u8*)p;
					EXPECT_TRUE(IsAligned(base, pageSize)) << "the pool starts on a page boundary";
				}
				if(step.expectedOffset != atAnyAddress)
				{
					EXPECT_EQ(step.expectedOffset, (long)((u8*)p - base)) << "offset of slot " << step.slot;
				}
				// The block is the caller's: writing all of it must not disturb the tags.
				memset(p, 0xA5, step.size);
				slots[step.slot] = p;
			}
			else
				allocator.Deallocate(slots[step.slot], step.size);
			allocator.Validate();
		}

		// Free counts cover only blocks that were handed out and returned. The part of the pool
		// not yet reached is left out, which is why the first case expects 0 free bytes although
		// most of the 1 MiB is unused.
		const HeaderlessAllocator::Statistics stats = allocator.GetStatistics();
		EXPECT_EQ(c.freeBlocks, stats.currentFreeBlocks) << "free blocks";
		EXPECT_EQ(c.freeBytes, stats.currentFreeBytes) << "free bytes";
		EXPECT_EQ(c.extantBlocks, stats.currentExtantBlocks) << "blocks in use";
		EXPECT_TRUE(test_DisplayedErrors().empty()) << "no consistency check may fail";
	}
}

TEST(HeaderlessAllocator, ResetForgetsEverything)
{
	HeaderlessAllocator allocator(poolSize);
	void* first = allocator.Allocate(4096);
	allocator.Allocate(8192);
	allocator.Deallocate(first, 4096);
	allocator.Reset();
	const HeaderlessAllocator::Statistics stats = allocator.GetStatistics();
	EXPECT_EQ(0u, stats.currentFreeBlocks);
	EXPECT_EQ(0u, stats.totalAllocatedBlocks);
	// A request for the full pool succeeds only if both the freed 4096 bytes and the 8192 still in
	// use were forgotten.
	EXPECT_EQ(first, allocator.Allocate(poolSize)) << "after Reset the whole pool is available from its start";
}

// Over the caller's memory nothing is mapped or unmapped: what the caller
// wrote outside the allocated blocks survives allocation, Reset and the
// allocator itself. Memory it cannot manage is refused.
TEST(HeaderlessAllocator, OverTheCallersMemory)
{
	const size_t size = 16 * 4096;
	u8* memory = (u8*)vm::Allocate(size);
	ASSERT_TRUE(memory);
	// A marker in the last byte of the range. The blocks allocated below are not written to by the
	// test, so a change here could only come from the allocator.
	memory[size - 1] = 0x77;
	{
		HeaderlessAllocator allocator(memory, size);
		EXPECT_EQ(memory, allocator.Allocate(4096)) << "from the start of the range";
		u8* second = (u8*)allocator.Allocate(128);
		EXPECT_EQ(memory + 4096, second);
		allocator.Deallocate(second, 128);
		allocator.Validate();
		EXPECT_FALSE(allocator.Allocate(size)) << "no more than the range";
		allocator.Reset();
		EXPECT_EQ(memory, allocator.Allocate(size)) << "after Reset the whole range";
		EXPECT_EQ(0x77, memory[size - 1]) << "Reset decommits nothing";
	}
	EXPECT_EQ(0x77, memory[size - 1]) << "the allocator releases nothing";
	vm::Free(memory, size);

	test_ClearDisplayedErrors();
	// The range was given back above, so both constructors have to refuse from the address and
	// size alone: the first start is 16 bytes past a page boundary, the second length of 100 is no
	// whole page. Constructor and Allocate together may give one report per allocator.
	HeaderlessAllocator misaligned(memory + 16, size);
	EXPECT_FALSE(misaligned.Allocate(128));
	HeaderlessAllocator partPage(memory, 100);
	EXPECT_FALSE(partPage.Allocate(128));
	EXPECT_EQ(2u, test_DisplayedErrors().size()) << "both refused with a report";
	test_ClearDisplayedErrors();
}

// Only tags the allocator wrote count: a block whose contents copy a free
// block's tags, or tags left in the caller's memory by an earlier allocator
// of the same range (the file cache hands its views on), must not be
// coalesced with a neighbour being freed, or two blocks in use would be
// handed out again as one.
TEST(HeaderlessAllocator, ContentsThatLookLikeTagsAreNoFreeBlock)
{
	const size_t size = 16 * 4096;
	u8* memory = (u8*)vm::Allocate(size);
	ASSERT_TRUE(memory);
	// Both passes use the same layout: a at 0, b at 128, c at 256 and d at 384. They differ only
	// in where the misleading tags come from.
	for (const bool stale : { false, true })
	{
		SCOPED_TRACE(stale ? "tags left by an earlier allocator" : "tags copied into a block's contents");
		test_ClearDisplayedErrors();
		u8* a;
		u8* b;
		if (stale)
		{
			// A free block of 256 at the start, its tags left in memory.
			HeaderlessAllocator earlier(memory, size);
			// The earlier free block covers bytes 0 to 256, exactly where a and b will lie.
			// Trusting its leftover tags when c at 256 is freed would merge all three. The test
			// leaves a and b unwritten in this pass so that the tags survive.
			u8* first = (u8*)earlier.Allocate(256);
			earlier.Allocate(128);
			earlier.Deallocate(first, 256);
			earlier.Validate();
		}
		HeaderlessAllocator allocator(memory, size);
		a = (u8*)allocator.Allocate(128);
		b = (u8*)allocator.Allocate(128);
		u8* c = (u8*)allocator.Allocate(128);
		u8* d = (u8*)allocator.Allocate(128);
		ASSERT_EQ(memory, a);
		if (!stale)
		{
			// a's contents: the tags of d as a free block of 128.
			allocator.Deallocate(d, 128);
			// The copy is taken while d is free, since its tags exist only then. Afterwards d is
			// allocated again, so that the only free block suggested below it is the false one in
			// a.
			memcpy(a, d, 128);
			d = (u8*)allocator.Allocate(128);
		}
		// Freeing c looks behind it (in b, or at a's end) and after it.
		allocator.Deallocate(c, 128);
		allocator.Validate();
		EXPECT_EQ(c, allocator.Allocate(128)) << "c alone was free";
		allocator.Deallocate(b, 128);
		allocator.Validate();
		// Had a been merged with b, the lowest fitting address would be a and this request would
		// return it.
		EXPECT_EQ(b, allocator.Allocate(128)) << "b alone was free, a is in use";
		// With all four blocks in use the request must go to offset 512. A wrongly merged hole of
		// 256 bytes or more lower down would have served it instead.
		EXPECT_EQ(d + 128, allocator.Allocate(256)) << "nothing below d was free";
		allocator.Validate();
		EXPECT_TRUE(test_DisplayedErrors().empty());
	}
	vm::Free(memory, size);
}

// The pool grows in steps of 2 MiB, not per request: a pool of a size that
// is no multiple of the step must still be usable to its last byte and no
// further, and Reset must give back everything committed, the steps' slack
// included (recommitted pages read as zero).
TEST(HeaderlessAllocator, PoolSpanningSeveralCommitStepsIsUsableToItsEnd)
{
	// Neither the pool nor the block size fits the 2 MiB step. Six blocks of 786432 bytes take
	// 4718592 of the 5255168, and a seventh takes the remaining 536576. The third block runs from
	// 1536 KiB to 2304 KiB and so crosses the first step boundary.
	const size_t largePoolSize = 5*1024*1024 + 12288;
	const size_t blockSize = 768*1024;
	HeaderlessAllocator allocator(largePoolSize);
	std::vector<u8*> blocks;
	size_t allocated = 0;
	for(;;)
	{
		const size_t size = std::min(blockSize, largePoolSize - allocated);
		// Once the pool is used up the remainder is 0, which is below the minimum and ends the
		// loop.
		if(size < HeaderlessAllocator::minAllocationSize)
			break;
		u8* p = (u8*)allocator.Allocate(size);
		ASSERT_NE(nullptr, p) << "at " << allocated;
		if(!blocks.empty())
		{
			EXPECT_EQ(blocks[0] + allocated, p) << "blocks follow each other";
		}
		memset(p, 0xA5, size);
		blocks.push_back(p);
		allocated += size;
	}
	EXPECT_EQ(largePoolSize, allocated);
	EXPECT_EQ(nullptr, allocator.Allocate(4096)) << "nothing beyond the pool";
	allocator.Validate();

	allocator.Reset();
	u8* whole = (u8*)allocator.Allocate(largePoolSize);
	ASSERT_EQ(blocks[0], whole);
	// These bytes all held 0xA5 before Reset, so a zero shows that the page was really given back.
	// The offsets are the two ends of the pool and the two sides of the first step boundary.
	for(size_t offset : { (size_t)0, (size_t)2*1024*1024 - 1, (size_t)2*1024*1024, largePoolSize - 1 })
		EXPECT_EQ(0, whole[offset]) << "offset " << offset;
	whole[largePoolSize - 1] = 1;
}

// Each misuse gets the same allocator and a valid 128-byte block. It must produce a report naming
// the failed condition and leave the counters alone, so the cases do not affect one another.
TEST(HeaderlessAllocator, MisuseIsReportedAndRefused)
{
	HeaderlessAllocator allocator(poolSize);
	void* p = allocator.Allocate(128);
	ASSERT_NE(nullptr, p);
	const HeaderlessAllocator::Statistics before = allocator.GetStatistics();

	struct Misuse
	{
		const char* name;
		const wchar_t* condition;
		// A plain function pointer suffices because the lambdas capture nothing; the allocator and
		// the valid block arrive as arguments.
		void (*act)(HeaderlessAllocator&, void*);
	};
	// The values are chosen to reach the intended check. 136 is above the minimum but is 8 * 16 +
	// 8, and the foreign array is aligned to 16 so that only its address can be refused. Freeing
	// 4096 bytes at p starts inside the pool but passes the 128 bytes in use.
	const Misuse misuses[] =
	{
		{ "size below 128", L"IsValidSize(size)", [](HeaderlessAllocator& a, void*) { EXPECT_EQ(nullptr, a.Allocate(100)); } },
		{ "size not a multiple of 16", L"IsValidSize(size)", [](HeaderlessAllocator& a, void*) { EXPECT_EQ(nullptr, a.Allocate(136)); } },
		{ "misaligned pointer", L"allocationAlignment", [](HeaderlessAllocator& a, void* p) { a.Deallocate((u8*)p + 8, 128); } },
		{ "invalid size on free", L"IsValidSize(size)", [](HeaderlessAllocator& a, void* p) { a.Deallocate(p, 100); } },
		{ "pointer outside the pool", L"pool_contains", [](HeaderlessAllocator& a, void*) { static u8 foreign[256] __attribute__((aligned(16))); a.Deallocate(foreign, 128); } },
		{ "block running past the used part", L"pool_contains", [](HeaderlessAllocator& a, void* p) { a.Deallocate(p, 4096); } },
	};
	for(const Misuse& misuse : misuses)
	{
		SCOPED_TRACE(misuse.name);
		test_ClearDisplayedErrors();
		misuse.act(allocator, p);
		EXPECT_TRUE(test_DisplayedErrorsContain(misuse.condition)) << "expected an assertion report";
		EXPECT_TRUE(before == allocator.GetStatistics()) << "the call must be refused";
	}
	test_ClearDisplayedErrors();
	allocator.Validate();
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

//-----------------------------------------------------------------------------
// DynArray and Pool

TEST(DynArray, SetSizeUpToTheReservation)
{
	DynArray da;
	// Pages of 4096 bytes are assumed: 10000 needs three of them, 12288 bytes. At this point they
	// are only reserved, and committed stays 0 until a size is set.
	ASSERT_EQ(INFO::OK, da_alloc(&da, 10000));
	EXPECT_EQ(12288u, da.max_size) << "rounded up to whole pages";
	EXPECT_EQ(0u, da.committed);

	test_ClearDisplayedErrors();
	EXPECT_EQ(INFO::OK, da_set_size(&da, da.max_size));
	memset(da.base, 1, da.max_size);	// committed pages are writable
	EXPECT_EQ(ERR::LIMIT_EXCEEDED, da_set_size(&da, da.max_size + 1));
	EXPECT_EQ(da.max_size, da.cur_size) << "a refused size changes nothing";
	// Shrinking gives pages back too: a single byte still needs one page, so one of the three
	// stays committed.
	EXPECT_EQ(INFO::OK, da_set_size(&da, 1));
	EXPECT_EQ(pageSize, da.committed);
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "exhaustion is not reported";

	EXPECT_EQ(INFO::OK, da_free(&da));
	EXPECT_EQ(nullptr, da.base);
	EXPECT_EQ(0u, da.max_size);
}

TEST(DynArray, AppendAndTheReserveQuirk)
{
	DynArray da;
	ASSERT_EQ(INFO::OK, da_alloc(&da, 3*pageSize));
	// sizeof counts the terminating zero, so 9 bytes are appended and pos becomes 9.
	const char text[] = "contents";
	ASSERT_EQ(INFO::OK, da_append(&da, text, sizeof(text)));
	EXPECT_EQ(0, memcmp(da.base, text, sizeof(text)));
	EXPECT_EQ(sizeof(text), da.pos);

	// Growth goes to the committed size plus the request: with one page
	// committed, a request of two pages asks for three and fits exactly...
	ASSERT_EQ(INFO::OK, da_reserve(&da, 2*pageSize));
	EXPECT_EQ(3*pageSize, da.committed);
	// ...but on a fresh array with one page committed and pos at its end,
	// a request of 2 pages + 1 byte fails although pos + size would fit.
	DynArray db;
	ASSERT_EQ(INFO::OK, da_alloc(&db, 4*pageSize));
	ASSERT_EQ(INFO::OK, da_set_size(&db, pageSize));
	// With one page committed, asking for 3 pages + 1 byte aims at 4 pages + 1 byte, past the
	// reservation of 4. Measured from pos the need would be 3996 + 12289 = 16285 bytes, within the
	// 16384 reserved.
	db.pos = pageSize - 100;
	db.cur_size = pageSize;
	EXPECT_EQ(ERR::LIMIT_EXCEEDED, da_reserve(&db, 3*pageSize + 1));
	EXPECT_LE(db.pos + 3*pageSize + 1, db.max_size) << "the quirk: it would have fitted";

	da_free(&da);
	da_free(&db);
}

TEST(Pool, FixedSizeElementsAreReusedLastFreedFirst)
{
	Pool pool;
	// Elements of 20 bytes become 32, so the 4096 bytes hold 128 of them. Later allocations pass
	// size 0 because the pool already knows its element size.
	ASSERT_EQ(INFO::OK, pool_create(&pool, 4096, 20));
	EXPECT_EQ(32u, pool.el_size) << "element size rounded up to 16";

	void* a = pool_alloc(&pool, 0);
	void* b = pool_alloc(&pool, 0);
	ASSERT_TRUE(a && b);
	EXPECT_EQ((u8*)a + 32, (u8*)b);
	EXPECT_TRUE(pool_contains(&pool, a));
	pool_free(&pool, a);
	pool_free(&pool, b);
	EXPECT_EQ(b, pool_alloc(&pool, 0)) << "last freed, first reused";
	EXPECT_EQ(a, pool_alloc(&pool, 0));

	// Starts at 2 because a and b are in use again.
	size_t count = 2;
	while(pool_alloc(&pool, 0))
		count++;
	EXPECT_EQ(4096u/32, count) << "null once the reservation is used up";

	pool_destroy(&pool);
}

TEST(Pool, FreeingWhatCannotBeFreedIsReported)
{
	// A variable-size pool has no common element size, shown by el_size being 0, so a single
	// element cannot be put on a free list for reuse.
	Pool variable;
	ASSERT_EQ(INFO::OK, pool_create(&variable, 4096, POOL_VARIABLE_ALLOCS));
	EXPECT_EQ(0u, variable.el_size);
	void* v = pool_alloc(&variable, 20);
	EXPECT_EQ((u8*)v + 32, (u8*)pool_alloc(&variable, 1)) << "sizes rounded up to 16";

	test_ClearDisplayedErrors();
	pool_free(&variable, v);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"-100010")) << "freeing into a variable-size pool";

	Pool fixed;
	ASSERT_EQ(INFO::OK, pool_create(&fixed, 4096, 16));
	void* e = pool_alloc(&fixed, 0);
	test_ClearDisplayedErrors();
	int outside;
	pool_free(&fixed, &outside);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"-100010")) << "freeing a foreign address";
	test_ClearDisplayedErrors();
	pool_free(&fixed, (u8*)e + 4);
	EXPECT_FALSE(test_DisplayedErrors().empty()) << "freeing the middle of an element";
	// A wrongly accepted address would be handed out now, as freed elements come first. Getting
	// the slot after e shows that the pool simply went on.
	EXPECT_EQ((u8*)e + 16, (u8*)pool_alloc(&fixed, 0)) << "neither reached the free list";

	// Emptying the pool decommits its pages but keeps the reservation, so the next element is at
	// the old start e.
	pool_free_all(&fixed);
	EXPECT_EQ(0u, pool_committed(&fixed));
	EXPECT_EQ(e, pool_alloc(&fixed, 0));

	pool_destroy(&variable);
	pool_destroy(&fixed);
}

//-----------------------------------------------------------------------------
// aligned, page-aligned and shared allocations

TEST(AlignedAllocation, BlockAndTheWordBelowIt)
{
	void* p = rtl_AllocateAligned(100, 4096);
	ASSERT_NE(nullptr, p);
	EXPECT_TRUE(IsAligned(p, 4096));
	// The word just below the aligned address stores the start of the underlying block, which
	// rtl_FreeAligned needs. The start must therefore lie below p, and by no more than the
	// alignment of 4096.
	void* block = ((void**)p)[-1];
	EXPECT_LT((u8*)block, (u8*)p);
	EXPECT_LE((u8*)p - (u8*)block, 4096) << "the word below holds the block to free";
	memset(p, 0, 100);
	rtl_FreeAligned(p);
	// Freeing null is allowed and does nothing that needs checking.
	rtl_FreeAligned(0);

	void* small = rtl_AllocateAligned(1, 1);
	EXPECT_TRUE(IsAligned(small, 16)) << "at least 16-aligned";
	rtl_FreeAligned(small);

	std::shared_ptr<u8> shared;
	ASSERT_EQ(INFO::OK, AllocateAligned(shared, 5000, 4096));
	EXPECT_TRUE(IsAligned(shared.get(), 4096));

	std::shared_ptr<u8> array = Allocate(10);
	array.get()[9] = 1;
}

TEST(PageAligned, ZeroedPagesAndRefusedFrees)
{
	u8* p = (u8*)page_aligned_alloc(5000);
	ASSERT_NE(nullptr, p);
	EXPECT_TRUE(IsAligned(p, pageSize));
	// 5000 bytes are rounded up to two pages, so the check runs to 8192, beyond what was asked
	// for.
	for(size_t i = 0; i < 8192; i++)
		ASSERT_EQ(0, p[i]) << "two zeroed pages";

	test_ClearDisplayedErrors();
	page_aligned_free(p + 16, 5000);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"IsAligned(p, pageSize)"));
	p[0] = 1;	// still mapped: the misaligned free was refused
	page_aligned_free(p, 5000);
	page_aligned_free(0, 5000);

	test_ClearDisplayedErrors();
	u8* reserved;
	// The range is only reserved, and committing it with no access rights is refused. The
	// reservation outlives the refusal and still has to be released.
	ASSERT_EQ(INFO::OK, mem_Reserve(pageSize, &reserved));
	EXPECT_EQ(ERR::INVALID_PARAMETER, mem_Commit(reserved, pageSize, 0));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"-100026"));
	EXPECT_EQ(INFO::OK, mem_Release(reserved, pageSize));
}

//-----------------------------------------------------------------------------
// UniqueRange

namespace {

// Filled by RecordingDeleter with what it was asked to free. The deleter releases nothing, so
// ranges over static memory can be used with it.
std::vector<std::pair<void*, size_t>> s_deleted;

void RecordingDeleter(void* p, size_t size)
{
	s_deleted.push_back(std::make_pair(p, size));
}

// Outlives the tests that use it, because registration takes its address, stores the slot there
// and leaves it unchanged when called again.
volatile IdxDeleter s_idxRecording;

}	// namespace

TEST(UniqueRange, DeleterRunsOnceForTheLastOwner)
{
	RegisterUniqueRangeDeleter(RecordingDeleter, &s_idxRecording);
	const IdxDeleter idx = s_idxRecording;
	EXPECT_GE(idx, 2) << "slots 0 and 1 are taken from the start";
	EXPECT_LT(idx, 16);
	RegisterUniqueRangeDeleter(RecordingDeleter, &s_idxRecording);
	EXPECT_EQ(idx, s_idxRecording) << "registered once";

	// Alignment to 16 keeps the low four address bits zero, leaving room for an index below 16. An
	// address ending in 0x40 with index 2 gives a word ending in 0x42.
	alignas(16) static u8 memory[64];
	s_deleted.clear();
	{
		UniqueRange a(memory, 64, idx);
		EXPECT_EQ((uintptr_t)memory | (uintptr_t)idx, a.AddressWord()) << "the index lives in the low four bits";
		// Ownership passes from a to b and then to c. The two emptied ranges must not call the
		// deleter, so the single record appears when c is destroyed at the end of the block.
		UniqueRange b(std::move(a));
		EXPECT_EQ(nullptr, a.get());
		EXPECT_EQ(memory, b.get());
		EXPECT_EQ(64u, b.size());
		UniqueRange c;
		c = std::move(b);
		EXPECT_TRUE(s_deleted.empty());
	}
	ASSERT_EQ(1u, s_deleted.size());
	EXPECT_EQ((void*)memory, s_deleted[0].first);
	EXPECT_EQ(64u, s_deleted[0].second);

	// Assignment frees what the target held.
	s_deleted.clear();
	UniqueRange target(memory, 32, idx);
	// The old 32-byte range is freed by the assignment. The temporary has given up its 16 bytes by
	// then, so its destruction adds no second record.
	target = UniqueRange(memory + 32, 16, idx);
	ASSERT_EQ(1u, s_deleted.size());
	EXPECT_EQ(32u, s_deleted[0].second);
	target.release();
	EXPECT_EQ(1u, s_deleted.size()) << "a released range is not freed";
}

TEST(UniqueRange, AllocateAlignedKeepsTheRequestedSize)
{
	UniqueRange first = AllocateAligned(100, 4096);
	ASSERT_NE(nullptr, first.get());
	EXPECT_TRUE(IsAligned(first.get(), 4096));
	// The size remains the 100 requested, not a figure rounded up to the alignment.
	EXPECT_EQ(100u, first.size());
	const IdxDeleter idx = first.get_deleter();
	EXPECT_GE(idx, 2) << "registered in a new slot on first use";
	EXPECT_EQ(idx, (IdxDeleter)(first.AddressWord() & 15));
	UniqueRange second = AllocateAligned(1, 1);
	EXPECT_EQ(idx, second.get_deleter()) << "later calls reuse the slot";
	EXPECT_TRUE(IsAligned(second.get(), 16));

	UniqueRange vm = AllocateVM(10000);
	ASSERT_NE(nullptr, vm.get());
	EXPECT_TRUE(IsAligned(vm.get(), pageSize));
	memset(vm.get(), 1, 10000);
}

// Every slot handed out stays taken for the process, so this runs in a child.
TEST(UniqueRangeDeathTest, AFullRegistryKeepsTheNoOpDeleter)
{
	// With slots 0 and 1 taken at most 14 of the 16 registrations can succeed, so the last one
	// must fail and leave its index at idxDeleterNone. The reports are recorded in the child's
	// copy of the list, so the child judges them itself and tells the result by its exit code: 3
	// for success, 4 otherwise.
	EXPECT_EXIT(
		{
			static volatile IdxDeleter indices[16];
			for(int i = 0; i < 16; i++)
				RegisterUniqueRangeDeleter(RecordingDeleter, &indices[i]);
			bool reported = test_DisplayedErrorsContain(L"ARRAY_SIZE(deleters)");
			exit(reported && indices[15] == idxDeleterNone ? 3 : 4);
		},
		testing::ExitedWithCode(3), "");
}

//-----------------------------------------------------------------------------
// OverrunProtector

namespace {

struct Index
{
	int values[100];
};

}	// namespace

// Uses are counted: two calls to get need two calls to lock before the object is closed again. The
// stored 7 survives the closing, and Use does the same pair of calls by scope.
TEST(OverrunProtectorDeathTest, ObjectIsGuardedBetweenUses)
{
	OverrunProtector<Index> protector;
	EXPECT_FALSE(protector.IsUnlocked());
	Index* index = protector.get();
	index->values[99] = 7;
	Index* inner = protector.get();	// a nested use
	protector.lock();
	EXPECT_TRUE(protector.IsUnlocked()) << "the outer use still holds it open";
	EXPECT_EQ(7, inner->values[99]);
	protector.lock();
	EXPECT_FALSE(protector.IsUnlocked());

	{
		OverrunProtector<Index>::Use use(protector);
		EXPECT_EQ(7, use->values[99]);
	}
	EXPECT_FALSE(protector.IsUnlocked());

	// The address in index stays the same while the object is closed; only access to it is denied.
	// The write runs in a child process because it ends with SIGSEGV.
	EXPECT_EXIT(index->values[0] = 1, testing::KilledBySignal(SIGSEGV), "") << "a stray write between uses faults";
}

//-----------------------------------------------------------------------------
// policy templates

TEST(AllocatorPolicies, ArenaPoolAndStorages)
{
	using namespace Allocators;

	Arena<Storage_Fixed<> > fixed(100);
	u8* a = (u8*)fixed.Allocate(60);
	ASSERT_NE(nullptr, a);
	EXPECT_EQ(a + 60, (u8*)fixed.Allocate(40)) << "consecutive bytes, no alignment";
	EXPECT_EQ(nullptr, fixed.Allocate(1)) << "a fixed storage does not grow";
	EXPECT_TRUE(fixed.Contains(a + 99));
	EXPECT_FALSE(fixed.Contains(a + 100));
	EXPECT_EQ(0u, fixed.RemainingBytes());

	// The second request needs 116 bytes and the capacity grows to max(116, 16 + 4096) = 4112,
	// leaving 3996. The third needs 10116, more than 4112 + 4096 = 8208, so the capacity becomes
	// exactly 10116. The pointer g is not used after growth, since reallocation may move the
	// bytes.
	Arena<Storage_Reallocate<Allocator_Heap, Growth_Linear<> > > growing(16);
	u8* g = (u8*)growing.Allocate(16);
	ASSERT_NE(nullptr, g);
	memset(g, 1, 16);
	ASSERT_NE(nullptr, growing.Allocate(100));
	EXPECT_EQ(16u + 4096 - 116, growing.RemainingBytes()) << "max(required, capacity + 4096)";
	ASSERT_NE(nullptr, growing.Allocate(10000));
	EXPECT_EQ(0u, growing.RemainingBytes()) << "a requirement above the growth is taken as it is";

	// Four of the five pages are taken first. Growing four pages by 21/16 would give 5.25, so the
	// single byte that follows forces the limit to be applied.
	Arena<Storage_Commit<> > committed(5*pageSize);
	u8* c = (u8*)committed.Allocate(4*pageSize);
	ASSERT_NE(nullptr, c);
	memset(c, 1, 4*pageSize);
	// Growth by 21/16 would pass the maximum; it is cut to it instead of failing.
	u8* d = (u8*)committed.Allocate(1);
	ASSERT_NE(nullptr, d);
	ASSERT_NE(nullptr, committed.Allocate(pageSize - 1));
	memset(d, 1, pageSize);
	EXPECT_EQ(nullptr, committed.Allocate(1));

	// The name is qualified because the Pool of the earlier tests is visible here too. The
	// capacity counts objects, not bytes, so a third one is refused.
	Allocators::Pool<Index, Storage_Fixed<Allocator_Aligned<> > > pool(2);
	Index* x = pool.Allocate();
	Index* y = pool.Allocate();
	ASSERT_TRUE(x && y);
	EXPECT_EQ(nullptr, pool.Allocate());
	pool.Deallocate(x);
	EXPECT_EQ(x, pool.Allocate()) << "freed objects are reused first";
}
