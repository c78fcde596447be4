/*
 * Tests the table that shows engine counters with one row per counter and one column per script
 * interface. Some tests fill a local table by hand through Add and Remove and read its cells as
 * text. The last one instead watches the table behind g_ScriptStatsTable, which interfaces made on
 * the main thread join and leave by themselves. The fixture installs that table and takes it away
 * again around each test.
 */
#include "scriptinterface/tests/ScriptTestSetup.h"

#include <stdexcept>
#include <thread>

#include <js/GCAPI.h>

#include "kt/ThreadUtil.h"
#include "scriptinterface/ScriptStats.h"

namespace
{
	// Keeps column order and duplicates, so one comparison checks the whole layout.
	std::vector<std::string> ColumnTitles(CScriptStatsTable& table)
	{
		std::vector<std::string> titles;
		for (const ProfileColumn& column : table.GetColumns())
			titles.push_back(column.title);
		return titles;
	}

	// Installs a table as g_ScriptStatsTable for one test, as start-up does.
	class ScriptStatsTest : public ScriptTest
	{
	protected:
		ScriptStatsTest()
		{
			// Registration depends on the calling thread, so the test thread has to be marked as
			// the main one before any interface is made.
			ThreadUtil::SetMainThread();
			g_ScriptStatsTable = &m_Table;
		}
		~ScriptStatsTest() override
		{
			// Runs before m_Table and the base fixture are destroyed, so no later teardown can
			// reach a dead table through the global pointer.
			g_ScriptStatsTable = nullptr;
		}

		CScriptStatsTable m_Table;
	};
}

TEST_F(ScriptStatsTest, RowsColumnsAndCounters)
{
	CScriptStatsTable table;
	ScriptInterface second("Engine", "Second", m_Runtime);
	table.Add(m_Script.get(), "GUI");
	table.Add(&second, "Simulation");

	EXPECT_EQ("script", table.GetName());
	EXPECT_EQ("Script statistics", table.GetTitle());
	EXPECT_EQ(4u, table.GetNumberRows());
	EXPECT_EQ(nullptr, table.GetChild(0));

	const std::vector<ProfileColumn>& columns = table.GetColumns();
	// Column 0 holds the row labels, so two interfaces give three columns, and the first one added
	// is column 1.
	ASSERT_EQ(3u, columns.size());
	EXPECT_EQ("Name", columns[0].title);
	EXPECT_EQ(200u, columns[0].width);
	EXPECT_EQ("GUI", columns[1].title);
	EXPECT_EQ(80u, columns[1].width);
	EXPECT_EQ("Simulation", columns[2].title);
	EXPECT_EQ(80u, columns[2].width);

	const char* const titles[] = { "max nominal heap bytes", "max JS_malloc bytes", "allocated bytes", "number of GCs" };
	for (size_t row = 0; row < 4; ++row)
	{
		EXPECT_EQ(titles[row], table.GetCellText(row, 0));
		const std::string text = table.GetCellText(row, 1);
		EXPECT_FALSE(text.empty());
		EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789")) << "row " << row << ": " << text;
		// Two contexts on one runtime read the same counters.
		EXPECT_EQ(text, table.GetCellText(row, 2)) << "row " << row;
	}
	// 16 * 1024 * 1024, the heap limit requested for the fixture's runtime.
	EXPECT_EQ("16777216", table.GetCellText(0, 1));
	EXPECT_NE("0", table.GetCellText(1, 1));
	EXPECT_NE("0", table.GetCellText(2, 1));

	// Row 4 is one past the last. A bad row gives a placeholder in every column, the label column
	// included, while a bad column throws.
	for (size_t col = 0; col < 3; ++col)
		EXPECT_EQ("???", table.GetCellText(4, col)) << "column " << col;

	// The viewer asks only for the columns it was given.
	EXPECT_THROW(table.GetCellText(0, 3), std::out_of_range);
}

TEST_F(ScriptStatsTest, CountersAreLive)
{
	CScriptStatsTable table;
	table.Add(m_Script.get(), "Test");
	// Row 3 is the collection count. Only an increase is required, not an exact step.
	const unsigned long before = std::stoul(table.GetCellText(3, 1));
	JS_GC(m_Runtime->GetContext());
	EXPECT_GT(std::stoul(table.GetCellText(3, 1)), before);

	// Each column shows the heap limit its own runtime asked for, even though
	// the thread's shared context enforces the largest one.
	std::shared_ptr<ScriptRuntime> big = ScriptInterface::CreateRuntime(0x6000000);
	ScriptInterface generator("RMS", "MapGenerator", big);
	table.Add(&generator, "MapGenerator");
	EXPECT_EQ("16777216", table.GetCellText(0, 1));
	// 0x6000000 is 6 * 16777216 = 100663296. Column 1 must keep its own smaller figure after the
	// larger runtime appears.
	EXPECT_EQ("100663296", table.GetCellText(0, 2));
}

TEST_F(ScriptStatsTest, AddAndRemove)
{
	CScriptStatsTable table;
	ScriptInterface second("Engine", "Second", m_Runtime);
	table.Add(m_Script.get(), "A");
	table.Add(&second, "B");
	// Adding an interface twice is allowed and makes a second column.
	table.Add(m_Script.get(), "A again");
	EXPECT_EQ((std::vector<std::string>{ "Name", "A", "B", "A again" }), ColumnTitles(table));

	// Every column of the interface goes.
	table.Remove(m_Script.get());
	EXPECT_EQ((std::vector<std::string>{ "Name", "B" }), ColumnTitles(table));
	// Removing an interface that has no column left changes nothing.
	table.Remove(m_Script.get());
	EXPECT_EQ((std::vector<std::string>{ "Name", "B" }), ColumnTitles(table));
	table.Remove(&second);
	EXPECT_EQ((std::vector<std::string>{ "Name" }), ColumnTitles(table));
}

TEST_F(ScriptStatsTest, FollowsContextsOfTheMainThread)
{
	// The fixture's own context was made before the table was installed.
	EXPECT_EQ((std::vector<std::string>{ "Name" }), ColumnTitles(m_Table));
	{
		ScriptInterface gui("Engine", "GUI", m_Runtime);
		std::shared_ptr<ScriptRuntime> simRuntime = ScriptInterface::CreateRuntime();
		// Held by pointer so that it can be destroyed while the GUI interface is still alive.
		auto sim = std::make_unique<ScriptInterface>("Engine", "Simulation", simRuntime);
		EXPECT_EQ((std::vector<std::string>{ "Name", "GUI", "Simulation" }), ColumnTitles(m_Table));
		EXPECT_EQ("16777216", m_Table.GetCellText(0, 2));

		sim.reset();
		EXPECT_EQ((std::vector<std::string>{ "Name", "GUI" }), ColumnTitles(m_Table));

		// Contexts of worker threads never register.
		std::thread([] {
			std::shared_ptr<ScriptRuntime> rt = ScriptInterface::CreateRuntime();
			ScriptInterface worker("Engine", "Net server", rt);
			// Leaving out the name column, 2 - 1 = 1: just the GUI interface. The main thread is
			// waiting in join() meanwhile, so the table is not used from two threads at once.
			EXPECT_EQ(1u, g_ScriptStatsTable->GetColumns().size() - 1);
		}).join();
		EXPECT_EQ((std::vector<std::string>{ "Name", "GUI" }), ColumnTitles(m_Table));
	}
	EXPECT_EQ((std::vector<std::string>{ "Name" }), ColumnTitles(m_Table));
}
