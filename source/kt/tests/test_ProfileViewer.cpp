#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <SDL/SDL.h>

#include <gtest/gtest.h>

#include "kt/AbstractProfileTable.h"
#include "kt/CLogger.h"
#include "kt/Hotkey.h"
#include "kt/ProfileViewer.h"
#include "kt/RectRenderer.h"
#include "kt/TextRenderer.h"
#include "kt/Velmora.h"
#include "lib/path.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"

namespace
{

// A table of fixed texts; rows may open child tables.
class FakeTable : public AbstractProfileTable
{
public:
	FakeTable(const std::string& name, const std::vector<ProfileColumn>& columns)
		: m_Name(name), m_Columns(columns) {}

	void AddRow(const std::vector<std::string>& cells, AbstractProfileTable* child = nullptr, bool highlight = false)
	{
		m_Rows.push_back(cells);
		m_Children.push_back(child);
		if (highlight)
			m_Highlight.insert(m_Rows.size() - 1);
	}

	std::string GetName() override { return m_Name; }
	std::string GetTitle() override { return "Title of " + m_Name; }
	size_t GetNumberRows() override { return m_Rows.size(); }
	const std::vector<ProfileColumn>& GetColumns() override { return m_Columns; }
	std::string GetCellText(size_t row, size_t col) override { return m_Rows[row][col]; }
	AbstractProfileTable* GetChild(size_t row) override { return m_Children[row]; }
	bool IsHighlightRow(size_t row) override { return m_Highlight.count(row) != 0; }

private:
	std::string m_Name;
	std::vector<ProfileColumn> m_Columns;
	std::vector<std::vector<std::string> > m_Rows;
	std::vector<AbstractProfileTable*> m_Children;
	std::set<size_t> m_Highlight;
};

SDL_Event HotkeyEvent(const char* name)
{
	SDL_Event ev = {};
	ev.type = SDL_HOTKEYDOWN;
	ev.user.data1 = const_cast<char*>(name);
	return ev;
}

SDL_Event KeyEvent(Uint16 unicode)
{
	SDL_Event ev = {};
	ev.type = SDL_KEYDOWN;
	ev.key.keysym.unicode = unicode;
	return ev;
}

std::string ReadFile(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	std::stringstream ss;
	ss << file.rdbuf();
	return ss.str();
}

// A viewer over a small profiler-like tree:
//   frame: [render -> renderChildren] [update (no child)] [sim -> simChildren]
// and two more root tables, "alpha" and "zeta".
class ProfileViewerTest : public TempDirTest
{
protected:
	ProfileViewerTest()
		: renderChildren("render", { { "name", 100 }, { "ms", 50 } }),
		  simChildren("sim", { { "name", 100 }, { "ms", 50 } }),
		  frame("frame", { { "name", 100 }, { "ms", 50 } }),
		  alpha("alpha", { { "a", 10 } }),
		  zeta("zeta", { { "z", 10 } })
	{
		renderChildren.AddRow({ "terrain", "1.5" });
		renderChildren.AddRow({ "models", "12.25" });
		simChildren.AddRow({ "turn", "3" });
		frame.AddRow({ "render", "14" }, &renderChildren);
		frame.AddRow({ "update", "2" }, nullptr, true);
		frame.AddRow({ "sim", "3" }, &simChildren);
		alpha.AddRow({ "x" });
		zeta.AddRow({ "y" });
	}

	void SetUp() override
	{
		m_OldLogDir = ktLogDir();
		ktSetLogDir(Path(m_Temp.Get() + "/"));
		viewer = new CProfileViewer;
		viewer->AddRootTable(&zeta);
		viewer->AddRootTable(&alpha);
		viewer->AddRootTable(&frame, true);
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		delete viewer;
		ktSetLogDir(m_OldLogDir);
		test_ClearDisplayedErrors();
	}

	InReaction Send(const SDL_Event& ev) { return CProfileViewer::InputThunk(&ev); }
	InReaction Toggle() { return Send(HotkeyEvent("profile.toggle")); }
	InReaction Key(char c) { return Send(KeyEvent((Uint16)c)); }

	std::string Shown()
	{
		AbstractProfileTable* table = viewer->GetShownTable();
		return table ? table->GetName() : "<hidden>";
	}

	FakeTable renderChildren, simChildren, frame, alpha, zeta;
	CProfileViewer* viewer = nullptr;
	Path m_OldLogDir;
};

} // namespace

TEST_F(ProfileViewerTest, ToggleCyclesThroughTheRootTables)
{
	EXPECT_EQ("<hidden>", Shown());
	const char* const expected[] = { "frame", "zeta", "alpha", "<hidden>", "frame" };
	for (const char* name : expected)
	{
		EXPECT_EQ(INPUT_HANDLED, Toggle());
		EXPECT_EQ(name, Shown());
	}

	// From a child table the toggle moves on from its root.
	EXPECT_EQ(INPUT_HANDLED, Key('1'));
	EXPECT_EQ("render", Shown());
	EXPECT_EQ(INPUT_HANDLED, Toggle());
	EXPECT_EQ("zeta", Shown());

	viewer->ShowTable("alpha");
	EXPECT_EQ("alpha", Shown());
	viewer->ShowTable("nosuchtable");
	EXPECT_EQ("<hidden>", Shown());
	viewer->ShowTable("frame");
	viewer->ShowTable("");
	EXPECT_EQ("<hidden>", Shown());

	// The release of the toggle's keys does nothing.
	EXPECT_EQ(INPUT_HANDLED, Toggle());
	SDL_Event release = HotkeyEvent("profile.toggle");
	release.type = SDL_HOTKEYUP;
	EXPECT_EQ(INPUT_PASS, Send(release));
	EXPECT_EQ("frame", Shown());
	viewer->ShowTable("");

	// Other hotkeys and events pass; without a viewer everything passes.
	EXPECT_EQ(INPUT_PASS, Send(HotkeyEvent("console.toggle")));
	SDL_Event quit = {};
	quit.type = SDL_QUIT;
	EXPECT_EQ(INPUT_PASS, Send(quit));
	delete viewer;
	viewer = nullptr;
	EXPECT_EQ(INPUT_PASS, Toggle());
	viewer = new CProfileViewer;
	EXPECT_EQ(INPUT_HANDLED, Toggle());	// no root tables: stays hidden
	EXPECT_EQ("<hidden>", Shown());
}

TEST_F(ProfileViewerTest, DigitKeysOpenChildTablesAndGoBack)
{
	// Digits are not consumed while hidden.
	EXPECT_EQ(INPUT_PASS, Key('1'));

	Toggle();
	struct Step { char key; InReaction reaction; const char* shown; };
	const Step steps[] = {
		{ '0', INPUT_HANDLED, "frame" },	// at the top: nothing
		{ '3', INPUT_HANDLED, "frame" },	// only two rows have children
		{ '2', INPUT_HANDLED, "sim" },	// the second row with children is the third row
		{ '1', INPUT_HANDLED, "sim" },	// "turn" has no child
		{ '0', INPUT_HANDLED, "frame" },
		{ '1', INPUT_HANDLED, "render" },
		{ 'a', INPUT_PASS, "render" },
		{ '0', INPUT_HANDLED, "frame" },
		{ '9', INPUT_HANDLED, "frame" },
	};
	for (const Step& step : steps)
	{
		EXPECT_EQ(step.reaction, Key(step.key)) << step.key;
		EXPECT_EQ(step.shown, Shown()) << step.key;
	}
}

TEST_F(ProfileViewerTest, DeletedTablesAreForgotten)
{
	{
		FakeTable temporary("temporary", { { "t", 10 } });
		viewer->AddRootTable(&temporary, true);
		viewer->ShowTable("temporary");
		EXPECT_EQ("temporary", Shown());
	}
	// The shown table went: the viewer hides and the list no longer has it.
	EXPECT_EQ("<hidden>", Shown());
	viewer->RenderProfile();
	Toggle();
	EXPECT_EQ("frame", Shown());

	// A child table on the path goes: its parent stays shown.
	FakeTable* child = new FakeTable("child", { { "c", 10 } });
	FakeTable parent("parent", { { "p", 10 } });
	parent.AddRow({ "row" }, child);
	viewer->AddRootTable(&parent);
	viewer->ShowTable("parent");
	Key('1');
	EXPECT_EQ("child", Shown());
	delete child;
	EXPECT_EQ("parent", Shown());
}

TEST_F(ProfileViewerTest, SnapshotsAreAlignedAndAppended)
{
	TestLogger logger;
	EXPECT_EQ(INPUT_HANDLED, Send(HotkeyEvent("profile.save")));
	viewer->SaveToFile();

	const std::string snapshot =
		"\n\nTitle of alpha\n"
		"\na  "
		"\n---"
		"\n'-x"
		"\n\nTitle of frame\n"
		"\nname        | ms   "
		"\n------------|------"
		"\n|-render    | 14   "
		"\n| |-terrain | 1.5  "
		"\n| '-models  | 12.25"
		"\n|-update    | 2    "
		"\n'-sim       | 3    "
		"\n| '-turn    | 3    "
		"\n\nTitle of zeta\n"
		"\nz  "
		"\n---"
		"\n'-y"
		"\n\n================================================================\n";
	const std::string rule = "================================================================\n\n";

	const std::string text = ReadFile(m_Temp / "profile.txt");
	size_t at = 0;
	for (int i = 0; i < 2; ++i)
	{
		ASSERT_EQ(rule, text.substr(at, rule.size())) << i;
		at += rule.size();
		const std::string heading = "KT profiler snapshot - ";
		ASSERT_EQ(heading, text.substr(at, heading.size())) << i;
		at = text.find('\n', at) + 1;	// the asctime text ends with a line feed
		ASSERT_EQ(snapshot, text.substr(at, snapshot.size())) << i;
		at += snapshot.size();
	}
	EXPECT_EQ(text.size(), at);

	// The file is opened (and announced) once per run.
	const std::wstring log = logger.GetOutput();
	const std::wstring message = L"Profiler snapshot saved to '" + Path(m_Temp.Get() + "/").string() + L"profile.txt'";
	EXPECT_NE(std::wstring::npos, log.find(message));
	EXPECT_EQ(log.find(message), log.rfind(message));

	// A new run truncates the file at its first save.
	delete viewer;
	viewer = new CProfileViewer;
	viewer->AddRootTable(&alpha);
	viewer->SaveToFile();
	EXPECT_EQ(std::string::npos, ReadFile(m_Temp / "profile.txt").find("Title of frame"));
	EXPECT_NE(std::string::npos, ReadFile(m_Temp / "profile.txt").find("Title of alpha"));
}

TEST_F(ProfileViewerTest, UnopenableSnapshotFileIsRetried)
{
	TestLogger logger;
	// A log folder below a regular file cannot be created or written.
	std::ofstream(m_Temp / "file") << "x";
	ktSetLogDir(Path(m_Temp.Get() + "/file/"));
	viewer->SaveToFile();
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"Failed to open profile log file"));

	ktSetLogDir(Path(m_Temp.Get() + "/"));
	viewer->SaveToFile();
	EXPECT_NE(std::string::npos, ReadFile(m_Temp / "profile.txt").find("Title of frame"));
}

namespace
{

// Records what the viewer draws, text and rectangles in one list.
class RecordingTextRenderer : public ITextRenderer, public IRectRenderer
{
public:
	void FillRect(float x0, float y0, float x1, float y1) override
	{
		ops.push_back("rect " + std::to_string((int)x0) + " " + std::to_string((int)y0) + " " + std::to_string((int)x1) + " " + std::to_string((int)y1));
	}
	bool BindFont(const std::wstring& fontName) override { font = fontName; return true; }
	int GetLineSpacing() override { return 12; }
	int GetHeight() override { return 10; }
	int GetCharacterWidth(wchar_t) override { return 6; }
	void GetStringSize(const std::wstring& text, int& width, int& height) override { width = 6 * (int)text.size(); height = 10; }
	int GetScreenHeight() override { return 600; }
	void PushMatrix() override { ops.push_back("push"); }
	void PopMatrix() override { ops.push_back("pop"); }
	void Translate(float x, float y) override { ops.push_back("translate " + std::to_string((int)x) + " " + std::to_string((int)y)); }
	void Scale(float x, float y) override { ops.push_back("scale " + std::to_string((int)x) + " " + std::to_string((int)y)); }
	void SetColor(float r, float g, float b, float a) override
	{
		ops.push_back("color " + std::to_string((int)(r * 255 + 0.5f)) + "," + std::to_string((int)(g * 255 + 0.5f)) + ","
			+ std::to_string((int)(b * 255 + 0.5f)) + "," + std::to_string((int)(a * 255 + 0.5f)));
	}
	void SetBlending(bool enabled) override { ops.push_back(enabled ? "blend on" : "blend off"); }
	void DrawText(const std::wstring& text) override { ops.push_back("text " + std::string(text.begin(), text.end())); }

	std::wstring font;
	std::vector<std::string> ops;
};

} // namespace

TEST_F(ProfileViewerTest, RenderDrawsTheShownTable)
{
	RecordingTextRenderer renderer;
	SetTextRenderer(&renderer);
	SetRectRenderer(&renderer);

	viewer->RenderProfile();	// hidden: nothing
	EXPECT_TRUE(renderer.ops.empty());

	viewer->ShowTable("frame");
	Key('2');	// the child table "sim": one row, with the way back
	viewer->RenderProfile();

	EXPECT_EQ(L"mono-stroke-10", renderer.font);
	const std::vector<std::string> expected = {
		"blend on",
		// The panel: 50 + 100 + 50 wide, (1 row + 5) lines high, from the top left.
		"color 0,0,0,128", "rect 0 600 200 528",
		"push", "scale 1 -1", "translate 2 -588",
		"color 255,255,255,255", "push", "text Title of sim", "pop",
		"translate 20 12",
		// Column titles: the first left-aligned, the second right-aligned in 50 pixels.
		"push",
		"push", "translate 0 0", "text name", "pop", "translate 100 0",
		"push", "translate 38 0", "text ms", "pop", "translate 50 0",
		"pop",
		// The one row, on a dark strip.
		"translate 0 12",
		"color 0,0,0,16", "rect -22 2 178 -10",
		"color 255,255,255,255",
		"push",
		"push", "translate 0 0", "text turn", "pop", "translate 100 0",
		"push", "translate 44 0", "text 3", "pop", "translate 50 0",
		"pop",
		// The way back, below a blank line.
		"translate 0 24",
		"color 255,255,255,255",
		"push", "push", "translate -15 0", "text 0", "pop", "text back to parent", "pop",
		"pop",
		"blend off",
	};
	EXPECT_EQ(expected, renderer.ops);

	// The root table: key numbers for rows with children, a highlighted row,
	// alternating strips.
	renderer.ops.clear();
	Key('0');
	viewer->RenderProfile();
	SetTextRenderer(nullptr);
	SetRectRenderer(nullptr);
	std::vector<std::string> marks;
	for (const std::string& op : renderer.ops)
		if (op.compare(0, 6, "color ") == 0 || op == "text 1" || op == "text 2" || op == "text back to parent")
			marks.push_back(op);
	const std::vector<std::string> expectedMarks = {
		"color 0,0,0,128", "color 255,255,255,255",
		"color 0,0,0,16", "color 255,255,255,255", "text 1",
		"color 255,255,255,16", "color 255,128,128,255", "text 2",	// "update": highlighted; its "ms" cell is 2
		"color 0,0,0,16", "color 255,255,255,255", "text 2",
	};
	EXPECT_EQ(expectedMarks, marks);
}

// Titles and cells wider than the widths their table asks for (the
// profiler's "calls/frame" beside "msec/frame", the script statistics' runtime
// names) are drawn apart: on every line each text ends at least one character
// before the next begins, and the panel holds them all.
TEST_F(ProfileViewerTest, WideTextsOfNeighbouringColumnsDoNotRunTogether)
{
	FakeTable narrow("narrow", { { "Name", 30 }, { "calls/frame", 40 }, { "msec/frame", 40 }, { "GUI", 40 }, { "Simulation", 40 } });
	narrow.AddRow({ "a long row name", "123456789", "1", "12", "12345678901" });
	viewer->AddRootTable(&narrow);
	viewer->ShowTable("narrow");

	RecordingTextRenderer renderer;
	SetTextRenderer(&renderer);
	SetRectRenderer(&renderer);
	viewer->RenderProfile();
	SetTextRenderer(nullptr);
	SetRectRenderer(nullptr);

	// Follows the translations to where each text begins and ends, by line.
	std::vector<float> stack(1, 0.f);
	float y = 0.f, panelRight = 0.f;
	std::map<int, std::vector<std::pair<float, float>>> lines;
	for (const std::string& op : renderer.ops)
	{
		std::istringstream in(op);
		std::string verb;
		in >> verb;
		if (verb == "push")
			stack.push_back(stack.back());
		else if (verb == "pop")
			stack.pop_back();
		else if (verb == "translate")
		{
			float dx, dy;
			in >> dx >> dy;
			stack.back() += dx;
			y += dy;
		}
		else if (verb == "rect" && panelRight == 0.f)
		{
			float x0, y0, x1;
			in >> x0 >> y0 >> x1;
			panelRight = x1;
		}
		else if (verb == "text")
			lines[(int)y].emplace_back(stack.back(), stack.back() + 6.f * (float)(op.size() - 5));
	}
	// The title, the column titles and the row.
	ASSERT_EQ(3u, lines.size());
	for (const auto& line : lines)
	{
		for (size_t i = 1; i < line.second.size(); ++i)
			EXPECT_LE(line.second[i - 1].second + 6.f, line.second[i].first) << "text " << i << " of the line at " << line.first;
		EXPECT_LE(line.second.back().second, panelRight) << "the line at " << line.first;
	}
	EXPECT_EQ(5u, lines.rbegin()->second.size());
}

namespace
{

int s_OlderHandlerCalls = 0;

InReaction OlderHandler(const SDL_Event*)
{
	++s_OlderHandlerCalls;
	return INPUT_PASS;
}

} // namespace

TEST_F(ProfileViewerTest, WorksAsAnInputHandler)
{
	in_reset_handlers();
	in_add_handler(OlderHandler);
	in_add_handler(CProfileViewer::InputThunk);
	s_OlderHandlerCalls = 0;

	const SDL_Event toggle = HotkeyEvent("profile.toggle");
	const SDL_Event digit = KeyEvent('1');
	in_dispatch_event(&digit);	// hidden: passed on
	EXPECT_EQ(1, s_OlderHandlerCalls);
	in_dispatch_event(&toggle);
	in_dispatch_event(&digit);
	EXPECT_EQ(1, s_OlderHandlerCalls);
	EXPECT_EQ("render", Shown());

	in_reset_handlers();
	EXPECT_TRUE(test_DisplayedErrors().empty());
}
