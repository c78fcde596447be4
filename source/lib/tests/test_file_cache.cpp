#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lib/allocators/shared_ptr.h"
#include "lib/file/file_cache.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

// Reserves, fills with byte and adds under name; returns the buffer.
std::shared_ptr<u8> AddFilled(FileCache& cache, const char* name, size_t size, u8 byte)
{
	std::shared_ptr<u8> buf = cache.Reserve(size);
	if(!buf)
		return buf;
	memset(buf.get(), byte, size);
	cache.Add(Path(name), buf, size, 1);
	return buf;
}

}	// namespace

TEST(FileCache, RetrieveGivesTheCachedBuffer)
{
	FileCache cache(65536);
	std::shared_ptr<u8> buf;
	size_t size = 99;
	EXPECT_FALSE(cache.Retrieve(Path("never/added"), buf, size));
	EXPECT_FALSE(buf);
	EXPECT_EQ(99u, size) << "a miss changes nothing";

	const std::shared_ptr<u8> added = AddFilled(cache, "art/a.png", 5000, 0x5A);
	ASSERT_TRUE(added);
	ASSERT_TRUE(cache.Retrieve(Path("ART/A.PNG"), buf, size)) << "keys ignore letter case";
	EXPECT_EQ(added.get(), buf.get());
	EXPECT_EQ(5000u, size);
	EXPECT_TRUE(cache.Validate());
}

// A write under one spelling removes what a load under another spelling cached.
TEST(FileCache, RemoveMatchesAnySpelling)
{
	FileCache cache(65536);
	AddFilled(cache, "Config/User.cfg", 100, 1);
	cache.Remove(Path("config/user.CFG"));
	std::shared_ptr<u8> buf;
	size_t size;
	EXPECT_FALSE(cache.Retrieve(Path("Config/User.cfg"), buf, size));
	EXPECT_TRUE(cache.Validate());
}

TEST(FileCache, BufferKeptAfterRemoveStaysValid)
{
	FileCache cache(8192);
	std::shared_ptr<u8> kept = AddFilled(cache, "a", 4096, 0x11);
	ASSERT_TRUE(kept);
	cache.Remove(Path("a"));
	// Its block must not be handed out again while it is held.
	std::shared_ptr<u8> other = AddFilled(cache, "b", 4096, 0x22);
	ASSERT_TRUE(other);
	EXPECT_NE(kept.get(), other.get());
	for(size_t i = 0; i < 4096; i++)
		ASSERT_EQ(0x11, kept.get()[i]) << "byte " << i;
	EXPECT_FALSE(cache.Reserve(4096)) << "both blocks are held: no room";
	kept.reset();
	EXPECT_TRUE(cache.Reserve(4096)) << "the released block is free again";
	EXPECT_TRUE(cache.Validate());
}

// Budget 8192: two entries of 4096 with cost 1 have equal densities, so a
// third reservation charges both to zero in one round. The first on the list
// is freed and gives the room; the other is gone from the cache at once, and
// its memory returns at the next reservation that needs it.
TEST(FileCache, EqualEntriesAreEvictedTogether)
{
	FileCache cache(8192);
	ASSERT_TRUE(AddFilled(cache, "a", 4096, 1));
	ASSERT_TRUE(AddFilled(cache, "b", 4096, 2));

	std::shared_ptr<u8> third = cache.Reserve(4096);
	ASSERT_TRUE(third);
	EXPECT_EQ(0u, cache.NumCached());
	std::shared_ptr<u8> buf;
	size_t size;
	EXPECT_FALSE(cache.Retrieve(Path("a"), buf, size));
	EXPECT_FALSE(cache.Retrieve(Path("b"), buf, size));

	std::shared_ptr<u8> fourth = cache.Reserve(4096);
	EXPECT_TRUE(fourth) << "the entry waiting for eviction gives its memory back";
	EXPECT_FALSE(cache.Reserve(4096)) << "the budget is exhausted";
	EXPECT_TRUE(cache.Validate());
}

TEST(FileCache, EvictionOrderFollowsCredits)
{
	FileCache cache(6 * 4096);
	AddFilled(cache, "small", 4096, 1);
	AddFilled(cache, "large", 3 * 4096, 2);
	AddFilled(cache, "medium", 2 * 4096, 3);

	// The large file has the lowest credit density and makes room first.
	ASSERT_TRUE(cache.Reserve(3 * 4096));
	std::shared_ptr<u8> buf;
	size_t size;
	EXPECT_FALSE(cache.Retrieve(Path("large"), buf, size));
	EXPECT_TRUE(cache.Retrieve(Path("small"), buf, size));
	EXPECT_TRUE(cache.Retrieve(Path("medium"), buf, size));
	buf.reset();
	EXPECT_TRUE(cache.Validate());
}

TEST(FileCache, AllEvictedBuffersHeldGivesNoRoom)
{
	FileCache cache(8192);
	std::shared_ptr<u8> a = AddFilled(cache, "a", 4096, 1);
	std::shared_ptr<u8> b = AddFilled(cache, "b", 4096, 2);
	EXPECT_FALSE(cache.Reserve(4096));
	EXPECT_EQ(0u, cache.NumCached()) << "everything was evicted trying";
	EXPECT_EQ(1, a.get()[0]);
	EXPECT_EQ(2, b.get()[4095]);
	EXPECT_FALSE(cache.Reserve(3 * 4096)) << "larger than the budget";
}

TEST(FileCache, MisuseIsRefused)
{
	FileCache cache(8192);
	test_ClearDisplayedErrors();
	EXPECT_FALSE(cache.Reserve(0));
	EXPECT_EQ(1u, test_DisplayedErrors().size()) << "size 0";

	// A buffer of the heap must not be made read-only by the cache.
	std::shared_ptr<u8> foreign;
	ASSERT_EQ(INFO::OK, AllocateAligned(foreign, 4096, 4096));
	test_ClearDisplayedErrors();
	cache.Add(Path("foreign"), foreign, 4096, 1);
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	foreign.get()[0] = 7;	// still writable
	std::shared_ptr<u8> buf;
	size_t size;
	EXPECT_FALSE(cache.Retrieve(Path("foreign"), buf, size));
	test_ClearDisplayedErrors();
}

// Small files pack on 64-byte boundaries instead of a page each; once added,
// a buffer is reached only through the read-only view (a new address with
// the same bytes), and that buffer cannot be added again.
TEST(FileCache, SmallBuffersPackAndTurnReadOnly)
{
	FileCache cache(65536);
	std::shared_ptr<u8> a = cache.Reserve(100);
	std::shared_ptr<u8> b = cache.Reserve(300);
	ASSERT_TRUE(a && b);
	EXPECT_EQ(128, b.get() - a.get()) << "the smallest block is 128 bytes";
	EXPECT_EQ(0u, uintptr_t(a.get()) % 64);
	memset(a.get(), 0x41, 100);
	u8* const writable = a.get();
	cache.Add(Path("a"), a, 100, 1);
	EXPECT_NE(writable, a.get()) << "the read-only view";
	EXPECT_EQ(0x41, a.get()[99]);
	std::shared_ptr<u8> retrieved;
	size_t size;
	ASSERT_TRUE(cache.Retrieve(Path("a"), retrieved, size));
	EXPECT_EQ(a.get(), retrieved.get());

	test_ClearDisplayedErrors();
	std::shared_ptr<u8> again = a;
	cache.Add(Path("again"), again, 100, 1);
	EXPECT_EQ(1u, test_DisplayedErrors().size()) << "an added buffer is refused";
	EXPECT_EQ(a.get(), again.get()) << "and left as it was";
	EXPECT_FALSE(cache.Retrieve(Path("again"), retrieved, size));
	test_ClearDisplayedErrors();
	EXPECT_TRUE(cache.Validate());
}

// A cache's memory passes to a later cache of the same budget only once
// nothing of the first is held: a buffer kept from the first keeps its bytes
// while the second fills its own.
TEST(FileCache, MemoryStillHeldIsNotHandedOn)
{
	std::shared_ptr<u8> kept;
	{
		FileCache first(65536);
		kept = AddFilled(first, "kept", 4000, 0x5A);
		ASSERT_TRUE(kept);
	}
	for(int round = 0; round < 3; round++)
	{
		FileCache next(65536);
		for(int i = 0; i < 16; i++)
			ASSERT_TRUE(AddFilled(next, ("f" + std::to_string(i)).c_str(), 4000, (u8)(round + 1))) << i;
		EXPECT_TRUE(next.Validate());
	}
	for(size_t i = 0; i < 4000; i++)
		ASSERT_EQ(0x5A, kept.get()[i]) << "byte " << i;
	kept.reset();

	// Now the first's memory may go to the next cache, which fills it anew.
	FileCache last(65536);
	std::shared_ptr<u8> buf = AddFilled(last, "x", 65536, 0x66);
	ASSERT_TRUE(buf);
	EXPECT_EQ(0x66, buf.get()[0]);
	EXPECT_EQ(0x66, buf.get()[65535]);
}

TEST(FileCacheDeathTest, WritingIntoACachedBufferFaults)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	FileCache cache(65536);
	std::shared_ptr<u8> buf = AddFilled(cache, "read/only.txt", 100, 0);
	ASSERT_TRUE(buf);
	EXPECT_EQ(0, buf.get()[99]) << "reading is allowed";
	EXPECT_DEATH(buf.get()[0] = 1, "");
}

// Once a buffer's last holder lets it go, its pages become writable blocks of
// the budget again (the allocator writes its boundary tags there).
TEST(FileCache, ReleasedBuffersAreReusable)
{
	FileCache cache(4096);
	for(int i = 0; i < 10; i++)
	{
		std::shared_ptr<u8> buf = cache.Reserve(4096);
		ASSERT_TRUE(buf) << "round " << i;
		memset(buf.get(), i, 4096);
		cache.Add(Path("same"), buf, 4096, 1);
		cache.Remove(Path("same"));
	}
	EXPECT_TRUE(cache.Validate());
}

// Buffers a caller still holds when the cache goes keep their contents (and
// stay read-only); the memory returns to the system with the last of them.
TEST(FileCache, BuffersOutliveTheCache)
{
	std::shared_ptr<u8> kept, reserved;
	{
		FileCache cache(1024 * 1024);
		for(int i = 0; i < 100; i++)
		{
			std::shared_ptr<u8> buf = AddFilled(cache, ("file" + std::to_string(i)).c_str(), 5000, (u8)i);
			ASSERT_TRUE(buf);
			if(i == 37)
				kept = buf;
		}
		reserved = cache.Reserve(4096);
		ASSERT_TRUE(reserved);
		EXPECT_TRUE(cache.Validate());
	}
	for(size_t i = 0; i < 5000; i++)
		ASSERT_EQ(37, kept.get()[i]) << "byte " << i;
	// A buffer that was never added is still writable.
	memset(reserved.get(), 0xEE, 4096);
	kept.reset();
	reserved.reset();
}
