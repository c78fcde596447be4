#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/adts/cache_adt.h"
#include "lib/path.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

typedef Cache<Path, std::wstring> TestCache;

// Runs a script of operations against a cache, checking its consistency
// after each one. Operations:
//   add NAME SIZE [COST]   enter NAME (item: the name itself)
//   hit NAME               retrieve NAME, which must be cached
//   miss NAME              retrieve NAME, which must not be cached
//   remove NAME
//   evict NAME             the next evicted entry must be NAME
//   evict -                nothing left to evict
void RunScript(const std::vector<std::string>& script)
{
	TestCache cache;
	for(const std::string& line : script)
	{
		SCOPED_TRACE(line);
		std::istringstream words(line);
		std::string op, name;
		words >> op >> name;
		const Path key(name);
		if(op == "add")
		{
			size_t size = 0, cost = 1;
			words >> size >> cost;
			cache.add(key, key.string(), size, cost);
		}
		else if(op == "hit" || op == "miss")
		{
			std::wstring item;
			size_t size = 0;
			const bool found = cache.retrieve(key, item, &size);
			EXPECT_EQ(op == "hit", found);
			if(found)
			{
				EXPECT_TRUE(Path(item) == key) << "the entry's own item";
			}
		}
		else if(op == "remove")
			cache.remove(key);
		else if(op == "evict")
		{
			std::wstring item;
			const bool evicted = cache.remove_least_valuable(&item);
			if(name == "-")
				EXPECT_FALSE(evicted) << "nothing should be left to evict";
			else
			{
				ASSERT_TRUE(evicted) << "expected to evict " << name;
				EXPECT_TRUE(Path(item) == key) << "evicted " << std::string(item.begin(), item.end()) << " instead of " << name;
			}
		}
		else
			FAIL() << "bad script line";
		EXPECT_TRUE(cache.Validate()) << "after " << line;
	}
}

}	// namespace

TEST(CacheAdt, EvictionFollowsCredits)
{
	const struct
	{
		const char* name;
		std::vector<std::string> script;
	} cases[] = {
		// Equal costs: the density is 1/size, so the largest entry runs out first.
		{ "largest first", { "add a 100", "add b 200", "add c 400", "evict c", "evict b", "evict a", "evict -" } },
		// A higher cost buys the larger entry time.
		{ "cost protects", { "add a 100", "add b 200 4", "evict a", "evict b", "evict -" } },
		// After b goes, a keeps half its credit: density 0.5/100, equal to the
		// new c (1/200). A hit restores a's credit to 0.875, so c goes first.
		{ "hit refills", { "add a 100", "add b 200", "evict b", "add c 200", "hit a", "evict c", "evict a" } },
		{ "remove forgets", { "add a 100", "add b 200", "remove b", "miss b", "evict a", "evict -" } },
		{ "unknown keys", { "miss x", "remove x", "evict -", "add x 10", "hit x" } },
		// Keys compare and hash without regard to case.
		{ "case-insensitive", { "add Art/Foo.XML 10", "hit art/foo.xml", "remove ART/FOO.xml", "miss Art/Foo.XML" } },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		RunScript(c.script);
	}
}

// Without the hit of "hit refills", a and c reach zero credit together and
// leave the cache in one round; the second waits on the eviction list.
TEST(CacheAdt, TiesLeaveInOneRound)
{
	TestCache cache;
	cache.add(Path("a"), L"a", 100, 1);
	cache.add(Path("b"), L"b", 200, 1);
	ASSERT_TRUE(cache.remove_least_valuable());
	cache.add(Path("c"), L"c", 200, 1);

	std::wstring first;
	ASSERT_TRUE(cache.remove_least_valuable(&first));
	EXPECT_EQ(0u, cache.NumCached()) << "a and c had equal density and go together";
	EXPECT_EQ(1u, cache.NumAwaitingEviction());
	std::wstring item;
	EXPECT_FALSE(cache.retrieve(Path(first == L"a" ? "c" : "a"), item)) << "an entry awaiting eviction is not found";
	std::wstring second;
	ASSERT_TRUE(cache.remove_least_valuable(&second));
	EXPECT_NE(first, second);
	EXPECT_TRUE(cache.empty());
	EXPECT_TRUE(cache.Validate());
}

TEST(CacheAdt, MisuseIsReported)
{
	TestCache cache;
	test_ClearDisplayedErrors();
	cache.add(Path("a"), L"first", 10, 1);
	cache.add(Path("A"), L"second", 10, 1);
	ASSERT_EQ(1u, test_DisplayedErrors().size()) << "a key added twice";
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"ret.second"));
	std::wstring item;
	ASSERT_TRUE(cache.retrieve(Path("a"), item));
	EXPECT_EQ(L"first", item) << "the second entry is not stored";
	test_ClearDisplayedErrors();
}
