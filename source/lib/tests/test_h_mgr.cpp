/*
 * Drives the handle manager through two small resource types whose callbacks write to a shared
 * event log, so that tests can check which callbacks ran and in what order. The fixture starts the
 * manager and empties the log before each test and shuts the manager down afterwards, so no slot
 * carries over. A new resource goes through its type's init and reload; the last release, a file
 * reload or shutdown can lead to its dtor. Tests make loading fail by setting a shared text that
 * reload looks for in the path.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/debug.h"
#include "lib/res/h_mgr.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace {

// Every callback appends "<event> <path>" here, so tests see the order.
std::vector<std::wstring> s_events;
// Reloads of paths containing this text fail.
std::wstring s_failing;

// Init does not set dependent, so the dtor relies on the record starting out zeroed: freeing
// handle 0 does nothing.
struct TestRes
{
	int arg;
	int loaded;
	Handle dependent;
};

void Log(const wchar_t* what, const Path& pathname)
{
	s_events.push_back(std::wstring(what) + L" " + pathname.string());
}

// Gives the tests V_TestRes, the table of the TestRes_ callbacks, and H_TestRes, which they pass
// as the type.
H_TYPE_DEFINE(TestRes);

void TestRes_init(TestRes* r, va_list args)
{
	// An h_alloc of this type that reaches init must end with an int, since va_arg reads one
	// without any check.
	r->arg = va_arg(args, int);
}

Status TestRes_reload(TestRes* r, const PIVFS&, const Path& pathname, Handle)
{
	// Logged before the failure test, so failed attempts are counted too.
	Log(L"reload", pathname);
	// The empty text is found in every string, so without the first condition every load would
	// fail.
	if(!s_failing.empty() && pathname.string().find(s_failing) != std::wstring::npos)
		return ERR::FUNCTION_FAILED;
	r->loaded = 1;
	return INFO::OK;
}

void TestRes_dtor(TestRes* r)
{
	s_events.push_back(L"dtor");
	r->loaded = 0;
	// A resource that holds another frees it here, under the manager's lock.
	(void)h_free(r->dependent, H_TestRes);
}

Status TestRes_validate(const TestRes*)
{
	return INFO::OK;
}

Status TestRes_to_string(const TestRes*, wchar_t* buf)
{
	buf[0] = 0;
	return INFO::OK;
}

// A second type for mismatches and reloads across types.
struct OtherRes
{
	int loaded;
};

H_TYPE_DEFINE(OtherRes);

void OtherRes_init(OtherRes*, va_list) {}
Status OtherRes_reload(OtherRes* r, const PIVFS&, const Path& pathname, Handle)
{
	Log(L"other reload", pathname);
	r->loaded = 1;
	return INFO::OK;
}
void OtherRes_dtor(OtherRes*)
{
	s_events.push_back(L"other dtor");
}
Status OtherRes_validate(const OtherRes*) { return INFO::OK; }
Status OtherRes_to_string(const OtherRes*, wchar_t*) { return INFO::OK; }

// The low 16 bits hold the slot index and the bits above them the tag: 0x10064 is index 100 with
// tag 1. Adding 0x10000 therefore changes the tag and keeps the slot.
size_t SlotOf(Handle h)
{
	return (size_t)(h & 0xFFFF);
}

// Compares whole entries, so a reload counts only with its exact path.
size_t Count(const wchar_t* event)
{
	size_t n = 0;
	for(const std::wstring& e : s_events)
		n += e == event;
	return n;
}

class HandleManagerTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_EQ(INFO::OK, h_mgr_init());
		s_events.clear();
		s_failing.clear();
		test_ClearDisplayedErrors();
	}

	// A test may have shut the manager down itself, so the result of this second shutdown is
	// ignored.
	void TearDown() override
	{
		(void)h_mgr_shutdown();
		test_ClearDisplayedErrors();
	}

	// Without flags the resource is cacheable. The file system pointer can be empty because the
	// callbacks here do not use it.
	Handle Alloc(const wchar_t* pathname, size_t flags = 0)
	{
		return h_alloc(H_TestRes, PIVFS(), Path(pathname), flags, 7);
	}
};

TEST_F(HandleManagerTest, SamePathIsCachedAndRevivedUnderANewTag)
{
	Handle a = Alloc(L"art/a.png");
	ASSERT_GT(a, 0);
	Handle b = Alloc(L"art/a.png");
	EXPECT_EQ(a, b) << "the second request shares the slot and its handle";
	EXPECT_EQ(2, h_get_refcnt(a));
	EXPECT_EQ(7, ((TestRes*)h_user_data(a, H_TestRes))->arg);
	EXPECT_EQ(1u, Count(L"reload art/a.png"));

	// h_free zeroes the variable it is given, so the value is kept here for the checks on the
	// stale handle.
	const Handle old = a;
	EXPECT_EQ(INFO::OK, h_free(a, H_TestRes));
	EXPECT_EQ(0, a) << "h_free clears the variable";
	EXPECT_EQ(INFO::OK, h_free(b, H_TestRes));
	EXPECT_EQ(0u, Count(L"dtor")) << "cacheable resources stay loaded without references";
	EXPECT_EQ(old, h_find(H_TestRes, h_path_key(Path(L"art/a.png"))));
	Handle extra = old;
	EXPECT_EQ(INFO::OK, h_free(extra, H_TestRes)) << "one release too many on a cached slot";
	EXPECT_EQ(0u, Count(L"dtor")) << "finds no reference and the keep-loaded bit: nothing happens";
	EXPECT_EQ(old, h_find(H_TestRes, h_path_key(Path(L"art/a.png"))));

	// The slot is still loaded but has no references. Taking it again changes its tag, which is
	// how the old handle value is told apart from the new one although both name the same slot.
	Handle c = Alloc(L"art/a.png");
	EXPECT_NE(old, c) << "a revived slot gets a new handle value";
	EXPECT_EQ(SlotOf(old), SlotOf(c));
	EXPECT_EQ(1u, Count(L"reload art/a.png")) << "revival does not load again";
	EXPECT_EQ(1, h_get_refcnt(c));
	h_add_ref(c);
	EXPECT_EQ(2, h_get_refcnt(c));
	EXPECT_EQ(ERR::HANDLE_TAG_MISMATCH, h_get_refcnt(old));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Handle tag mismatch (stale reference?)"));
	EXPECT_EQ(L"art/a.png", h_filename(c).string());
	EXPECT_TRUE(h_filename(old).empty());
}

TEST_F(HandleManagerTest, NoCacheMakesSlotsOfTheirOwnDestroyedWithTheLastReference)
{
	Handle a = Alloc(L"x.dds", HANDLE_NO_CACHE);
	Handle b = Alloc(L"x.dds", HANDLE_NO_CACHE);
	ASSERT_GT(a, 0);
	ASSERT_GT(b, 0);
	EXPECT_NE(SlotOf(a), SlotOf(b));
	EXPECT_EQ(-1, h_find(H_TestRes, h_path_key(Path(L"x.dds"))));

	// Each stale release gets a copy of its own, as h_free can clear its argument.
	Handle copyA = a;
	EXPECT_EQ(INFO::OK, h_free(a, H_TestRes));
	EXPECT_EQ(1u, Count(L"dtor"));
	Handle copyA2 = copyA;
	EXPECT_EQ(ERR::HANDLE_ALREADY_FREED, h_free(copyA, H_TestRes)) << "slot still free";

	// The same stale value now gives a different error: the slot is in use again, but under
	// another tag.
	Handle reused = Alloc(L"y.dds", HANDLE_NO_CACHE);
	EXPECT_EQ(SlotOf(copyA2), SlotOf(reused)) << "the last freed slot is taken first";
	EXPECT_EQ(ERR::HANDLE_TAG_MISMATCH, h_free(copyA2, H_TestRes)) << "slot reused";
	EXPECT_EQ(INFO::OK, h_free(b, H_TestRes));
	EXPECT_EQ(2u, Count(L"dtor"));
	EXPECT_EQ(INFO::OK, h_free(reused, H_TestRes));
}

TEST_F(HandleManagerTest, UniqueSlotsAreNeverFoundButStayLoadedUntilShutdown)
{
	Handle u = Alloc(L"u.png", HANDLE_UNIQUE);
	ASSERT_GT(u, 0);
	EXPECT_EQ(-1, h_find(H_TestRes, h_path_key(Path(L"u.png"))));
	// A plain request for the same path cannot find u and loads a slot of its own. Shutdown then
	// destroys both: u, which has no references left, and v, which still has one.
	Handle v = Alloc(L"u.png");
	EXPECT_NE(SlotOf(u), SlotOf(v));
	EXPECT_EQ(INFO::OK, h_free(u, H_TestRes));
	EXPECT_EQ(0u, Count(L"dtor"));
	EXPECT_EQ(INFO::OK, h_mgr_shutdown());
	EXPECT_EQ(2u, Count(L"dtor"));
}

TEST_F(HandleManagerTest, FreeingZeroOrAnErrorIsNotAnError)
{
	// Zero is what h_free leaves behind and a negative value is what a failed h_alloc returns, so
	// clean-up code can release either without testing it first.
	Handle zero = 0, failed = -1;
	EXPECT_EQ(INFO::OK, h_free(zero, H_TestRes));
	EXPECT_EQ(INFO::OK, h_free(failed, H_TestRes));
	EXPECT_EQ(-1, failed);
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(HandleManagerTest, LookupErrorsInOrder)
{
	Handle h = Alloc(L"t.png");
	ASSERT_GT(h, 0);
	struct Case { const char* name; Handle handle; Status expected; };
	// 0x10000 sets a tag, so that the handle is not 0. Index 16385 is beyond both the table and
	// the slots in use, which shows that the table bound is checked first; index 100 fits the
	// table, but only one slot has been used.
	const Case cases[] = {
		{ "index 0 (no slot bits)", 0x10000, ERR::HANDLE_INDEX_OUT_OF_BOUNDS },
		{ "index above the table", 0x10000 | 16385, ERR::HANDLE_INDEX_OUT_OF_BOUNDS },
		{ "index above high water", 0x10000 | 100, ERR::HANDLE_INDEX_ABOVE_HIGH_WATER },
		{ "stale tag", h + 0x10000, ERR::HANDLE_TAG_MISMATCH },
	};
	for(const Case& c : cases)
		EXPECT_EQ(c.expected, h_get_refcnt(c.handle)) << c.name;

	testing::internal::CaptureStdout();
	EXPECT_EQ(nullptr, h_user_data(h, H_OtherRes));
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(std::string::npos, out.find("h_mgr: expected type OtherRes, got TestRes")) << out;
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Handle type mismatch"));
	// A wrong type leaves the resource alone: the next call still finds it, and the dtor runs once
	// in all.
	EXPECT_EQ(ERR::HANDLE_TYPE_MISMATCH, h_force_free(h, H_OtherRes));
	EXPECT_EQ(INFO::OK, h_force_free(h, H_TestRes));
	EXPECT_EQ(1u, Count(L"dtor"));
}

TEST_F(HandleManagerTest, BadTypesAreRefused)
{
	// Each copy of the real table has one field spoiled. No int argument is passed below, so these
	// requests must be refused before init runs.
	H_VTbl unnamed = V_TestRes;
	unnamed.name = nullptr;
	H_VTbl huge = V_TestRes;
	huge.user_size = HDATA_USER_SIZE + 1;
	EXPECT_EQ(ERR::INVALID_PARAMETER, h_alloc(nullptr, PIVFS(), Path(L"a")));
	EXPECT_EQ(ERR::INVALID_PARAMETER, h_alloc(&unnamed, PIVFS(), Path(L"a")));
	EXPECT_EQ(ERR::LIMIT_EXCEEDED, h_alloc(&huge, PIVFS(), Path(L"a")));
}

TEST_F(HandleManagerTest, FailedLoadDestroysTheSlotAndReturnsTheFailure)
{
	s_failing = L"bad";
	EXPECT_EQ(ERR::FUNCTION_FAILED, Alloc(L"bad.png"));
	// The dtor runs although reload failed, so a dtor must cope with a record that never finished
	// loading.
	EXPECT_EQ(1u, Count(L"dtor"));
	EXPECT_EQ(-1, h_find(H_TestRes, h_path_key(Path(L"bad.png"))));
	s_failing.clear();
	Handle h = Alloc(L"bad.png");
	EXPECT_GT(h, 0) << "a later request loads afresh";
}

// Two different files whose path keys are equal must stay two resources.
TEST_F(HandleManagerTest, PathsWithTheSameKeyAreDifferentFiles)
{
	const Path p1(L"tex/stblbgww.png"), p2(L"tex/rtpsqkyj.png");
	// The rest proves something only while these two names share a key: a lookup by key alone
	// would then hand out a for p2.
	ASSERT_EQ(h_path_key(p1), h_path_key(p2));
	Handle a = h_alloc(H_TestRes, PIVFS(), p1, 0, 1);
	Handle b = h_alloc(H_TestRes, PIVFS(), p2, 0, 2);
	ASSERT_GT(a, 0);
	ASSERT_GT(b, 0);
	EXPECT_NE(a, b);
	EXPECT_EQ(L"tex/rtpsqkyj.png", h_filename(b).string());
	EXPECT_EQ(a, h_alloc(H_TestRes, PIVFS(), p1, 0, 1));
	EXPECT_EQ(b, h_alloc(H_TestRes, PIVFS(), p2, 0, 2));

	s_events.clear();
	EXPECT_EQ(INFO::OK, h_reload(PIVFS(), p2));
	// A single dtor entry shows that the slot of p1 was left alone.
	EXPECT_EQ((std::vector<std::wstring>{ L"dtor", L"reload tex/rtpsqkyj.png" }), s_events);
}

TEST_F(HandleManagerTest, ReloadTearsDownEveryTypeFirstAndSkipsNoReload)
{
	Handle a = Alloc(L"shared.xml");
	Handle b = h_alloc(H_OtherRes, PIVFS(), Path(L"shared.xml"));
	// HANDLE_NO_CACHE keeps this request from sharing the slot of a. Neither c, which opts out of
	// reloads, nor d, which has another path, may appear in the events.
	Handle c = Alloc(L"shared.xml", HANDLE_NO_CACHE | HANDLE_NO_RELOAD);
	Handle d = Alloc(L"other.xml");
	ASSERT_GT(a, 0);
	ASSERT_GT(b, 0);
	ASSERT_GT(c, 0);
	ASSERT_GT(d, 0);
	s_events.clear();
	EXPECT_EQ(INFO::OK, h_reload(PIVFS(), Path(L"shared.xml")));
	EXPECT_EQ((std::vector<std::wstring>{ L"dtor", L"other dtor", L"reload shared.xml", L"other reload shared.xml" }), s_events);
	EXPECT_EQ(1, h_get_refcnt(a)) << "the slot and handle stay the same";
}

TEST_F(HandleManagerTest, FailedReloadKeepsReferencesUntilTheFileLoadsAgain)
{
	Handle a = Alloc(L"m.png");
	// Shares the slot of a, which brings the count to 2.
	Handle held = Alloc(L"m.png");
	ASSERT_GT(a, 0);
	s_failing = L"m.png";
	EXPECT_EQ(ERR::FUNCTION_FAILED, h_reload(PIVFS(), Path(L"m.png")));
	EXPECT_EQ(2, h_get_refcnt(a)) << "holders keep their references";
	EXPECT_EQ(nullptr, h_user_data(a, H_TestRes)) << "but the record is not usable";

	s_failing.clear();
	EXPECT_EQ(INFO::OK, h_reload(PIVFS(), Path(L"m.png")));
	TestRes* r = (TestRes*)h_user_data(a, H_TestRes);
	ASSERT_NE(nullptr, r);
	EXPECT_EQ(1, r->loaded);
	EXPECT_EQ(INFO::OK, h_free(a, H_TestRes));
	EXPECT_EQ(INFO::OK, h_free(held, H_TestRes));
}

TEST_F(HandleManagerTest, FullTableRefusesAndChangesNothing)
{
	std::vector<Handle> handles;
	Handle h;
	// The last request of the loop is meant to fail, so its error is counted instead of displayed.
	debug_SkipErrors(ERR::NO_MEMORY);
	// With caching, the requests for this one path would share a slot and the table would not fill
	// up.
	while((h = Alloc(L"many", HANDLE_NO_CACHE)) > 0)
		handles.push_back(h);
	EXPECT_EQ(1u, debug_StopSkippingErrors());
	EXPECT_EQ(ERR::NO_MEMORY, h);
	EXPECT_EQ(16384u, handles.size());
	EXPECT_EQ(16384u, Count(L"reload many")) << "the refused request called nothing";

	// Read before the release, because h_free clears the vector's element.
	const size_t freedSlot = SlotOf(handles[100]);
	EXPECT_EQ(INFO::OK, h_free(handles[100], H_TestRes));
	h = Alloc(L"again", HANDLE_NO_CACHE);
	EXPECT_EQ(freedSlot, SlotOf(h)) << "the freed slot is taken first";
	EXPECT_EQ(1, h_get_refcnt(handles[200]));
}

TEST_F(HandleManagerTest, ShutdownDestroysEverythingAndLaterUseIsReported)
{
	Handle inner = Alloc(L"inner.png");
	Handle outer = Alloc(L"outer.fnt");
	ASSERT_GT(outer, 0);
	// outer frees inner in its dtor, after inner (a lower slot) is gone.
	((TestRes*)h_user_data(outer, H_TestRes))->dependent = inner;
	// Has no references after the release but is still loaded, so it is the third dtor at
	// shutdown.
	Handle cached = Alloc(L"cached.png");
	EXPECT_EQ(INFO::OK, h_free(cached, H_TestRes));

	debug_filter_add(L"H_MGR");
	testing::internal::CaptureStdout();
	EXPECT_EQ(INFO::OK, h_mgr_shutdown());
	debug_filter_remove(L"H_MGR");
	EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("H_MGR| shutdown. any handle frees after this are leaks!"));
	EXPECT_EQ(3u, Count(L"dtor"));
	// Freeing inner from outer's dtor meets a slot that is already gone; during shutdown this is
	// not reported.
	EXPECT_FALSE(test_DisplayedErrorsContain(L"Handle already freed"));

	// No slot counts as used after shutdown, so even a formerly good index is above the high-water
	// mark.
	EXPECT_EQ(ERR::HANDLE_INDEX_ABOVE_HIGH_WATER, h_free(outer, H_TestRes));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Handle index exceeds high-water mark"));
}

}	// namespace
