/*
 * Checks the call-tree profiler through the tables it hands to a viewer. Each fixture test runs
 * against a fresh profiler wired to a recording viewer: samples open and close nodes, Frame() (and
 * Turn()) close a measuring period, and the results are then read from the nodes or as table text.
 * Samples must be closed before Frame(), and figures are read only after it. Times vary from run
 * to run, so expected time texts are computed from the nodes, while call counts are fixed numbers.
 */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kt/Profile.h"
#include "kt/ThreadUtil.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

// Stands in for the profile viewer: records what tables tell it.
class RecordingViewer : public IProfileTableViewer
{
public:
	void AddRootTable(AbstractProfileTable* table, bool front) override
	{
		if (front)
			roots.insert(roots.begin(), table);
		else
			roots.push_back(table);
	}

	// Called for child tables as well as roots, so the erase may find nothing to remove. The
	// pointers kept in deleted are dangling afterwards and may only be compared, never
	// dereferenced.
	void TableIsDeleted(AbstractProfileTable* table) override
	{
		deleted.push_back(table);
		roots.erase(std::remove(roots.begin(), roots.end(), table), roots.end());
	}

	std::vector<AbstractProfileTable*> roots;
	std::vector<AbstractProfileTable*> deleted;
};

class ProfileTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Samples are accepted only on the thread registered here, so this precedes any PROFILE.
		ThreadUtil::SetMainThread();
		// The viewer must be in place before the profiler is constructed, because construction
		// already registers the root table with it.
		SetProfileTableViewer(&m_Viewer);
		m_Profiler = new CProfileManager;
	}

	void TearDown() override
	{
		// Reverse order of SetUp: tables destroyed along with the profiler can still report to the
		// viewer.
		delete m_Profiler;
		SetProfileTableViewer(nullptr);
	}

	// Fetches the table anew on each call, since a structural reset replaces the root node and its
	// table.
	AbstractProfileTable* RootTable()
	{
		return m_Profiler->GetRoot()->GetDisplayTable();
	}

	RecordingViewer m_Viewer;
	CProfileManager* m_Profiler = nullptr;
};

// Nodes are looked up by the address of their name, so samples and GetChild() calls share these
// constants instead of repeating the literal.
const char* const NAME_OUTER = "outer";
const char* const NAME_INNER = "inner";

} // namespace

TEST_F(ProfileTest, CallsPerFrameOfNestedSamples)
{
	for (int frame = 0; frame < 30; ++frame)
	{
		// True for frames 0, 3, ... 27, so "outer" is entered 10 times and "inner" 20 times in 30
		// frames. 10 / 30 is shown as "0.3".
		if (frame % 3 == 0)
		{
			PROFILE(NAME_OUTER);
			for (int i = 0; i < 2; ++i)
			{
				PROFILE(NAME_INNER);
			}
		}
		m_Profiler->Frame();
	}

	AbstractProfileTable* root = RootTable();
	ASSERT_EQ(2u, root->GetNumberRows());	// outer, unlogged
	EXPECT_EQ("outer", root->GetCellText(0, 0));
	EXPECT_EQ("0.3", root->GetCellText(0, 1));
	EXPECT_EQ("unlogged", root->GetCellText(1, 0));

	AbstractProfileTable* outer = root->GetChild(0);
	ASSERT_TRUE(outer);
	EXPECT_EQ("outer", outer->GetName());
	EXPECT_EQ("inner", outer->GetCellText(0, 0));
	EXPECT_EQ("0.7", outer->GetCellText(0, 1));	// 20 calls / 30 frames
	EXPECT_EQ(nullptr, outer->GetChild(0));	// a leaf cannot be opened
	EXPECT_EQ(nullptr, root->GetChild(1));	// nor can the unlogged row

	const CProfileNode* outerNode = m_Profiler->GetRoot()->GetChild(NAME_OUTER);
	ASSERT_TRUE(outerNode);
	EXPECT_DOUBLE_EQ(10.0 / 30.0, outerNode->GetFrameCalls());
	EXPECT_EQ(0.0, outerNode->GetFrameMallocs());
}

TEST_F(ProfileTest, RingAverageUsesValidEntriesOnly)
{
	for (int frame = 0; frame < 3; ++frame)
	{
		if (frame == 0)
		{
			PROFILE(NAME_OUTER);
		}
		m_Profiler->Frame();
	}
	// One call over the three frames recorded so far; dividing by the ring's full capacity would
	// give a smaller figure.
	EXPECT_DOUBLE_EQ(1.0 / 3.0, m_Profiler->GetRoot()->GetChild(NAME_OUTER)->GetFrameCalls());

	RingBuf<int, 3> ring;
	EXPECT_EQ(0.0, average(ring));
	// The fourth push drops the oldest value, leaving 2, 3, 10, whose average is 15 / 3 = 5.
	for (int v : { 1, 2, 3, 10 })
		ring.push_back(v);
	EXPECT_EQ(3u, ring.size());
	EXPECT_EQ(2, ring[0]);
	EXPECT_DOUBLE_EQ(5.0, average(ring));
}

TEST_F(ProfileTest, NodesAreIdentifiedByPointer)
{
	// Two named arrays are distinct objects with different addresses despite equal text; two equal
	// literals could be merged into one.
	static const char first[] = "same";
	static const char second[] = "same";
	{
		PROFILE(first);
		{
			// Re-entering the current node is recursion, not a child.
			PROFILE(first);
			EXPECT_EQ(2, m_Profiler->GetCurrent()->GetRecursionDepth());
		}
		// Leaving the inner scope only lowers the depth from 2 to 1; the node stays current until
		// the outer scope ends.
		EXPECT_EQ(first, m_Profiler->GetCurrent()->GetName());
		EXPECT_EQ(1, m_Profiler->GetCurrent()->GetRecursionDepth());
	}
	{
		PROFILE(second);
	}
	EXPECT_EQ(m_Profiler->GetRoot(), m_Profiler->GetCurrent());
	m_Profiler->Frame();

	const CProfileNode* root = m_Profiler->GetRoot();
	ASSERT_EQ(2u, root->GetChildren().size());
	EXPECT_EQ(first, root->GetChildren()[0]->GetName());
	EXPECT_EQ(second, root->GetChildren()[1]->GetName());
	EXPECT_FALSE(root->GetChildren()[0]->CanExpand());
	// The recursive entry counts as a call too, hence 2 calls in the single frame.
	EXPECT_EQ(2.0, root->GetChildren()[0]->GetFrameCalls());
	EXPECT_EQ(1.0, root->GetChildren()[1]->GetFrameCalls());
}

TEST_F(ProfileTest, UnloggedRowAndCellFormats)
{
	for (int frame = 0; frame < 2; ++frame)
	{
		{
			PROFILE(NAME_OUTER);
			// Shares the scope with the sample above, so it nests inside "outer" and, being
			// destroyed first, is stopped first.
			PROFILE(NAME_INNER);
		}
		m_Profiler->Turn();
		m_Profiler->Frame();
	}

	AbstractProfileTable* root = RootTable();
	AbstractProfileTable* outer = root->GetChild(0);
	ASSERT_TRUE(outer);
	const CProfileNode* outerNode = m_Profiler->GetRoot()->GetChild(NAME_OUTER);
	const CProfileNode* innerNode = outerNode->GetChild(NAME_INNER);

	const std::vector<ProfileColumn>& columns = root->GetColumns();
	ASSERT_EQ(7u, columns.size());
	EXPECT_EQ("Name", columns[0].title);
	EXPECT_EQ(230u, columns[0].width);
	EXPECT_EQ("mallocs/frame", columns[3].title);
	EXPECT_EQ(120u, columns[3].width);
	EXPECT_EQ("mallocs/turn", columns[6].title);

	EXPECT_EQ("1.0", outer->GetCellText(0, 1));
	EXPECT_EQ("0.0", outer->GetCellText(0, 3));
	EXPECT_EQ("1.0", outer->GetCellText(0, 4));
	EXPECT_EQ("inner", outer->GetCellText(0, 9));	// beyond the columns: the name

	// The unlogged row of the node of a leaf is the leaf's own time; for the
	// node of "outer", its time minus its child's.
	AbstractProfileTable* inner = innerNode->GetDisplayTable();
	char expected[128];
	// Node times are in seconds and the tables show milliseconds, hence the factor of 1000.
	snprintf(expected, sizeof(expected), "%.3f", innerNode->GetFrameTime() * 1000.0);
	EXPECT_EQ(expected, inner->GetCellText(0, 2));
	// Subtract first, then round: 1.0004 - 0.0006 gives "1.000", while rounding each to three
	// places first would give 0.999.
	snprintf(expected, sizeof(expected), "%.3f", (outerNode->GetTurnTime() - innerNode->GetTurnTime()) * 1000.0);
	EXPECT_EQ(expected, outer->GetCellText(1, 5));
	EXPECT_EQ("", outer->GetCellText(1, 1));
	EXPECT_EQ("", outer->GetCellText(1, 4));
	EXPECT_EQ("?", outer->GetCellText(1, 7));
	// "outer" has one child, so row 0 is "inner", row 1 is unlogged and row 2 is out of range.
	EXPECT_EQ("!bad row!", outer->GetCellText(2, 0));

	// The root has no turn time of its own.
	EXPECT_EQ("0.000", root->GetCellText(1, 5));
	EXPECT_EQ("0.0", root->GetCellText(1, 6));
	snprintf(expected, sizeof(expected), "%.3f", (m_Profiler->GetRoot()->GetFrameTime() - outerNode->GetFrameTime()) * 1000.0);
	EXPECT_EQ(expected, root->GetCellText(1, 2));

	snprintf(expected, sizeof(expected), "Profiling Information for: outer (Time in node: %.3f msec/frame)", outerNode->GetFrameTime() * 1000.0);
	EXPECT_EQ(expected, outer->GetTitle());
}

TEST_F(ProfileTest, ScriptSamplesFollowNativeChildrenHighlighted)
{
	static const char script[] = "script";
	// StartScript() has no scope object here, so it needs its own Stop(). The script sample runs
	// before "outer" yet is listed after it.
	m_Profiler->StartScript(script);
	m_Profiler->Stop();
	{
		PROFILE(NAME_OUTER);
	}
	m_Profiler->Frame();

	AbstractProfileTable* root = RootTable();
	ASSERT_EQ(3u, root->GetNumberRows());
	EXPECT_EQ("outer", root->GetCellText(0, 0));
	EXPECT_EQ("script", root->GetCellText(1, 0));
	EXPECT_FALSE(root->IsHighlightRow(0));
	EXPECT_TRUE(root->IsHighlightRow(1));
	EXPECT_FALSE(root->IsHighlightRow(2));
	// Script children are kept apart from native ones, each with its own lookup.
	EXPECT_EQ(nullptr, m_Profiler->GetRoot()->GetChild(script));
	EXPECT_TRUE(m_Profiler->GetRoot()->GetScriptChild(script));
}

TEST_F(ProfileTest, ResetKeepsShapeAndStructuralResetWaitsForFrame)
{
	ASSERT_EQ(1u, m_Viewer.roots.size());
	AbstractProfileTable* oldRoot = m_Viewer.roots[0];
	EXPECT_EQ(oldRoot, RootTable());
	EXPECT_EQ("root", oldRoot->GetName());

	{
		PROFILE(NAME_OUTER);
		PROFILE(NAME_INNER);
	}
	m_Profiler->Frame();
	// Kept only to be compared with the deletion notices later; the table itself is gone by then.
	AbstractProfileTable* outerTable = m_Profiler->GetRoot()->GetChild(NAME_OUTER)->GetDisplayTable();

	m_Profiler->Reset();
	EXPECT_EQ(0.0, m_Profiler->GetRoot()->GetChild(NAME_OUTER)->GetFrameCalls());
	// Reset() clears the figures but keeps the nodes: "outer" and the unlogged row remain.
	EXPECT_EQ(2u, oldRoot->GetNumberRows());

	// Only requests the rebuild; existing tables stay valid until the next Frame().
	m_Profiler->StructuralReset();
	EXPECT_EQ(oldRoot, RootTable());
	EXPECT_TRUE(m_Viewer.deleted.empty());

	m_Profiler->Frame();
	// The old root was deleted and a new one registered; the allocator may hand
	// the new one the old address, so identity is not compared.
	ASSERT_EQ(1u, m_Viewer.roots.size());
	EXPECT_EQ(RootTable(), m_Viewer.roots[0]);
	EXPECT_EQ(1u, RootTable()->GetNumberRows());
	EXPECT_NE(m_Viewer.deleted.end(), std::find(m_Viewer.deleted.begin(), m_Viewer.deleted.end(), oldRoot));
	EXPECT_NE(m_Viewer.deleted.end(), std::find(m_Viewer.deleted.begin(), m_Viewer.deleted.end(), outerTable));
}

TEST_F(ProfileTest, UnbalancedStopIsReportedNotFatal)
{
	test_ClearDisplayedErrors();
	m_Profiler->Stop();
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	// The surplus Stop() leaves the root current, so the next sample still attaches to it and
	// counts normally.
	EXPECT_EQ(m_Profiler->GetRoot(), m_Profiler->GetCurrent());
	{
		PROFILE(NAME_OUTER);
	}
	m_Profiler->Frame();
	EXPECT_EQ(1.0, m_Profiler->GetRoot()->GetChild(NAME_OUTER)->GetFrameCalls());
	test_ClearDisplayedErrors();
}

TEST_F(ProfileTest, SamplesFromOtherThreadsAreReportedAndIgnored)
{
	test_ClearDisplayedErrors();
	std::thread worker([]() {
		PROFILE(NAME_OUTER);
	});
	// Joining first ensures the worker's report is complete before it is read here.
	worker.join();
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"ThreadUtil::IsMainThread()"));
	test_ClearDisplayedErrors();

	EXPECT_EQ(m_Profiler->GetRoot(), m_Profiler->GetCurrent());
	EXPECT_TRUE(m_Profiler->GetRoot()->GetChildren().empty());
}

TEST(Profile, SamplesWithoutProfilerDoNothing)
{
	// Uses no fixture, so no profiler exists; this also relies on TearDown having deleted the one
	// from any earlier test.
	ASSERT_FALSE(CProfileManager::IsInitialised());
	PROFILE("nothing");
}
