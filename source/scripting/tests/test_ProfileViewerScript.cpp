/*
 * Checks the script object CProfileViewer::SaveToJS builds from profile tables. Fixed tables are
 * added to a viewer, the saved state is stored as the global "state", and script expressions then
 * read it back. Each root table appears under its title with its column names in cols and its rows
 * in data, where a row is found by the text of its first cell.
 */
#include "scripting/tests/ScriptingTestSetup.h"

#include "kt/AbstractProfileTable.h"
#include "kt/ProfileViewer.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptVal.h"

namespace
{

// A fixed table: rows of texts and optional children.
class FakeTable : public AbstractProfileTable
{
public:
	// m_Children takes its size from m_Rows, not from the moved-from parameter. This relies on
	// m_Rows being declared before m_Children, as members are initialised in order of declaration.
	FakeTable(const std::string& name, std::vector<std::vector<std::string>> rows)
		: m_Name(name), m_Rows(std::move(rows)), m_Children(m_Rows.size(), nullptr)
	{
		m_Columns.emplace_back("Name", 100);
		m_Columns.emplace_back("Value", 50);
	}
	std::string GetName() override { return m_Name; }
	std::string GetTitle() override { return "Title of " + m_Name; }
	size_t GetNumberRows() override { return m_Rows.size(); }
	const std::vector<ProfileColumn>& GetColumns() override { return m_Columns; }
	// Indexes without a range check, so each row needs one text for each of the two columns.
	std::string GetCellText(size_t row, size_t col) override { return m_Rows[row][col]; }
	AbstractProfileTable* GetChild(size_t row) override { return m_Children[row]; }

private:
	std::string m_Name;
	std::vector<std::vector<std::string>> m_Rows;
	std::vector<ProfileColumn> m_Columns;

public:
	// One entry for each row, null where the row has no child. The tables are not owned and must
	// outlive their use through this one.
	std::vector<AbstractProfileTable*> m_Children;
};

} // namespace

TEST_F(ScriptingTest, ProfilerStateDescribesRootTablesAndChildren)
{
	CProfileViewer viewer;
	FakeTable child("child", { { "leaf", "7" } });
	FakeTable b("b", { { "x", "1" }, { "y", "2" }, { "x", "3" } });
	FakeTable a("a", { { "parent", "5" } });
	a.m_Children[0] = &child;
	viewer.AddRootTable(&b);
	viewer.AddRootTable(&a);

	CScriptValRooted state = viewer.SaveToJS(Script());
	ScriptInterface::Request rq(Script());
	JS::RootedValue value(rq.cx, state.get());
	Script().SetProperty(JS::RootedValue(rq.cx, JS::ObjectValue(*rq.GetGlobal())), "state", value);

	// Root tables in name order, keyed by title; equal row names overwrite.
	EXPECT_EQ("Title of a,Title of b", RunString("Object.keys(state).join()"));
	EXPECT_EQ("Name,Value", RunString("state['Title of b'].cols.join()"));
	// The row array keeps the column numbers, so the value stands at index 1. The third row is
	// named "x" again and replaces the first, hence 3 and not 1.
	EXPECT_EQ("3,2", RunString("[state['Title of b'].data.x[1], state['Title of b'].data.y[1]].join()"));
	// Index 0 is left out altogether, as the row's name already serves as the key.
	EXPECT_EQ("false", RunString("0 in state['Title of b'].data.x"));
	// For a row with a child, index 0 holds the child's rows: p[0].leaf[1] is the child's "7" and
	// p[1] the parent's own "5".
	EXPECT_EQ("7,5", RunString("var p = state['Title of a'].data.parent; [p[0].leaf[1], p[1]].join()"));
}
