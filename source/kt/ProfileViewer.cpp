/*
 * Shows profiling tables on screen, lets the user step through them with keys, and writes them to
 * a text file. Root tables are registered from outside and stay owned there; a stack of table
 * pointers leads from one root down to the table being drawn. Input and ShowTable change that
 * stack, RenderProfile draws its last entry, and SaveToFile writes all root tables whatever is on
 * screen. A table has to be reported through TableIsDeleted when it goes away, because both lists
 * keep plain pointers.
 */
#include "kt/ProfileViewer.h"

#include <algorithm>
#include <ctime>
#include <fstream>

#include <SDL/SDL.h>

#include "kt/CLogger.h"
#include "kt/Hotkey.h"
#include "kt/RectRenderer.h"
#include "kt/TextRenderer.h"
#include "kt/Velmora.h"
#include "lib/path.h"

// State behind CProfileViewer's m. Render takes path.back() without a test, so its caller has to
// check that path is not empty.
class CProfileViewerInternals
{
public:
	bool visible = false;

	// Not owned.
	std::vector<AbstractProfileTable*> rootTables;

	// From the root table being shown down to the table on screen (the last).
	std::vector<AbstractProfileTable*> path;

	// Opened at the first snapshot and kept open, so that every snapshot of a
	// run lands in one file.
	std::ofstream outputStream;

	void NavigateTree(int id);
	void TableIsDeleted(AbstractProfileTable* table);
	void Render(ITextRenderer& renderer);
	void WriteTable(AbstractProfileTable* table);
};

// Id 0 goes up a level but never empties the path; other ids pick the n-th row that has a child
// table. With tables behind rows 1 and 3, id 2 opens row 3. Render numbers rows by the same count,
// so the two must change together.
void CProfileViewerInternals::NavigateTree(int id)
{
	if (path.empty())
		return;

	if (id == 0)
	{
		if (path.size() > 1)
			path.pop_back();
		return;
	}

	AbstractProfileTable* table = path.back();
	const size_t numrows = table->GetNumberRows();
	int expandable = 0;
	for (size_t row = 0; row < numrows; ++row)
	{
		AbstractProfileTable* child = table->GetChild(row);
		if (!child)
			continue;
		if (++expandable == id)
		{
			path.push_back(child);
			return;
		}
	}
}

void CProfileViewerInternals::TableIsDeleted(AbstractProfileTable* table)
{
	// Pointers are compared but not followed, so this does not depend on the table still being
	// intact. Once path is empty there is nothing to draw and the viewer hides.
	rootTables.erase(std::remove(rootTables.begin(), rootTables.end(), table), rootTables.end());
	path.erase(std::remove(path.begin(), path.end(), table), path.end());
	if (path.empty())
		visible = false;
}

// The table's panel and row strips; none without a rectangle renderer.
static void FillRect(float x0, float y0, float x1, float y1)
{
	if (IRectRenderer* rects = GetRectRenderer())
		rects->FillRect(x0, y0, x1, y1);
}

void CProfileViewerInternals::Render(ITextRenderer& renderer)
{
	if (!renderer.BindFont(L"mono-stroke-10"))
		return;

	AbstractProfileTable* table = path.back();
	const std::vector<ProfileColumn>& columns = table->GetColumns();
	const size_t numrows = table->GetNumberRows();
	const float lineSpacing = (float)renderer.GetLineSpacing();
	const float screenHeight = (float)renderer.GetScreenHeight();

	std::vector<std::vector<std::string>> lines(1);
	for (const ProfileColumn& column : columns)
		lines[0].push_back(column.title);
	for (size_t row = 0; row < numrows; ++row)
	{
		lines.emplace_back();
		for (size_t col = 0; col < columns.size(); ++col)
			lines.back().push_back(table->GetCellText(row, col));
	}

	// A column is as wide as its table asks, or wider where a title or cell
	// would not fit in that with a space beside it: texts of neighbouring
	// columns never run into each other (and the profiler's table still fits
	// a window 800 pixels wide).
	const float gap = (float)renderer.GetCharacterWidth(L' ');
	std::vector<float> columnWidths;
	for (const ProfileColumn& column : columns)
		columnWidths.push_back((float)column.width);
	for (const std::vector<std::string>& line : lines)
		for (size_t col = 0; col < line.size(); ++col)
		{
			int w = 0, h = 0;
			renderer.GetStringSize(CStr8(line[col]).FromUTF8(), w, h);
			// With a requested width of 80 and a gap of 6, a text of 95 widens the column to 101,
			// while one of 40 leaves it at 80.
			columnWidths[col] = std::max(columnWidths[col], (float)w + gap);
		}

	// The 50 covers the 22 units left of the first column (the shifts of 2 and 20 below) and 28 at
	// the right. The profiler's columns ask for 750, which makes 800.
	float width = 50.f;
	for (float columnWidth : columnWidths)
		width += columnWidth;
	// The 3 lines are the title, the column titles and a spare one; 5 adds a blank line and the
	// way back. Four rows make 7 lines at a root, 9 below it.
	const float height = lineSpacing * (float)(numrows + (path.size() > 1 ? 5 : 3));

	// Draws the cells of one line at the current origin: the first column
	// left-aligned, the others right-aligned within their width.
	auto drawCells = [&](const std::vector<std::string>& cells)
	{
		renderer.PushMatrix();
		for (size_t col = 0; col < columns.size(); ++col)
		{
			const CStrW text = CStr8(col < cells.size() ? cells[col] : std::string()).FromUTF8();
			float offset = 0.f;
			if (col > 0)
			{
				int w = 0, h = 0;
				renderer.GetStringSize(text, w, h);
				// A text 30 wide in a column of 80 starts at 50. The inner push undoes this shift
				// before the move to the next column.
				offset = columnWidths[col] - (float)w;
			}
			renderer.PushMatrix();
			renderer.Translate(offset, 0.f);
			renderer.DrawText(text);
			renderer.PopMatrix();
			renderer.Translate(columnWidths[col], 0.f);
		}
		renderer.PopMatrix();
	};

	renderer.SetBlending(true);

	renderer.SetColor(0.f, 0.f, 0.f, 128.f / 255.f);
	FillRect(0.f, screenHeight, width, screenHeight - height);

	renderer.PushMatrix();
	// Flip the y axis so lines run downwards from the top edge.
	renderer.Scale(1.f, -1.f);
	// After the flip, y = 0 lands one line below the top: with a height of 768 and a spacing of 12
	// that is 756, and y = 12 gives 744.
	renderer.Translate(2.f, lineSpacing - screenHeight);

	renderer.SetColor(1.f, 1.f, 1.f);
	renderer.PushMatrix();
	renderer.DrawText(CStr8(table->GetTitle()).FromUTF8());
	renderer.PopMatrix();

	renderer.Translate(20.f, lineSpacing);
	drawCells(lines[0]);

	// Starts at 1 because 0 is the key for going back.
	int expandId = 1;
	for (size_t row = 0; row < numrows; ++row)
	{
		renderer.Translate(0.f, lineSpacing);

		if (row % 2)
			renderer.SetColor(1.f, 1.f, 1.f, 16.f / 255.f);
		else
			renderer.SetColor(0.f, 0.f, 0.f, 16.f / 255.f);
		// The origin is 22 units right of the panel's edge, so -22 to width - 22 spans the whole
		// panel. The strip runs from 2 below the text line up by one line spacing.
		FillRect(-22.f, 2.f, width - 22.f, 2.f - lineSpacing);

		if (table->IsHighlightRow(row))
			renderer.SetColor(1.f, 128.f / 255.f, 128.f / 255.f);
		else
			renderer.SetColor(1.f, 1.f, 1.f);

		if (table->GetChild(row))
		{
			renderer.PushMatrix();
			renderer.Translate(-15.f, 0.f);
			renderer.Printf(L"%d", expandId++);
			renderer.PopMatrix();
		}

		drawCells(lines[row + 1]);
	}

	if (path.size() > 1)
	{
		// Below a blank line, as the panel's height allows for.
		renderer.Translate(0.f, 2.f * lineSpacing);
		renderer.SetColor(1.f, 1.f, 1.f);
		renderer.PushMatrix();
		renderer.PushMatrix();
		renderer.Translate(-15.f, 0.f);
		renderer.Printf(L"%d", 0);
		renderer.PopMatrix();
		renderer.DrawText(L"back to parent");
		renderer.PopMatrix();
	}

	renderer.PopMatrix();
	renderer.SetBlending(false);
}

// Appends the table's rows, then depth first those of the child tables, to
// rows, with column 0 drawn as a tree ("|-" and "'-" for the last row, one
// "| " per level above).
static void CollectRows(AbstractProfileTable* table, size_t depth, std::vector<std::vector<std::string> >& rows)
{
	const size_t numcols = table->GetColumns().size();
	const size_t numrows = table->GetNumberRows();
	for (size_t row = 0; row < numrows; ++row)
	{
		std::vector<std::string> cells;
		std::string first;
		for (size_t level = 1; level < depth; ++level)
			first += "| ";
		first += (row == numrows - 1) ? "'-" : "|-";
		first += table->GetCellText(row, 0);
		cells.push_back(first);
		for (size_t col = 1; col < numcols; ++col)
			cells.push_back(table->GetCellText(row, col));
		rows.push_back(cells);

		// The recursion ends where GetChild answers null, so child tables must not lead back to a
		// table above them.
		if (AbstractProfileTable* child = table->GetChild(row))
			CollectRows(child, depth + 1, rows);
	}
}

void CProfileViewerInternals::WriteTable(AbstractProfileTable* table)
{
	const std::vector<ProfileColumn>& columns = table->GetColumns();
	std::vector<std::vector<std::string> > rows;
	std::vector<std::string> titles;
	for (const ProfileColumn& column : columns)
		titles.push_back(column.title);
	rows.push_back(titles);
	CollectRows(table, 1, rows);

	// Titles are row 0 of rows, so they widen columns as well: "Name" and "|-render" give a width
	// of 8.
	std::vector<size_t> widths(columns.size(), 0);
	for (const std::vector<std::string>& cells : rows)
		for (size_t col = 0; col < cells.size() && col < widths.size(); ++col)
			widths[col] = std::max(widths[col], cells[col].length());

	outputStream << "\n\n" << table->GetTitle() << "\n";
	for (size_t r = 0; r < rows.size(); ++r)
	{
		outputStream << "\n";
		for (size_t col = 0; col < widths.size(); ++col)
		{
			if (col > 0)
				outputStream << " | ";
			const CStr8 cell(col < rows[r].size() ? rows[r][col] : std::string());
			outputStream << cell.Pad(KT_TRIM_RIGHT, widths[col]);
		}

		if (r == 0)
		{
			outputStream << "\n";
			for (size_t col = 0; col < widths.size(); ++col)
			{
				if (col > 0)
					outputStream << "-|-";
				outputStream << std::string(widths[col], '-');
			}
		}
	}
}

static bool CompareTableNames(AbstractProfileTable* a, AbstractProfileTable* b)
{
	return a->GetName() < b->GetName();
}

//-----------------------------------------------------------------------------

CProfileViewer::CProfileViewer()
	: m(new CProfileViewerInternals)
{
	SetProfileTableViewer(this);
}

CProfileViewer::~CProfileViewer()
{
	// Another viewer may have been set since; that one must stay.
	if (GetProfileTableViewer() == this)
		SetProfileTableViewer(nullptr);
}

void CProfileViewer::AddRootTable(AbstractProfileTable* table, bool front)
{
	// Input opens the front table first when the viewer is hidden. Duplicates are not filtered
	// out.
	if (front)
		m->rootTables.insert(m->rootTables.begin(), table);
	else
		m->rootTables.push_back(table);
}

void CProfileViewer::TableIsDeleted(AbstractProfileTable* table)
{
	m->TableIsDeleted(table);
}

void CProfileViewer::RenderProfile()
{
	if (!m->visible)
		return;

	if (m->path.empty())
	{
		m->visible = false;
		return;
	}

	ITextRenderer* renderer = GetTextRenderer();
	if (renderer)
		m->Render(*renderer);
}

InReaction CProfileViewer::Input(const SDL_Event* ev)
{
	if (!ev)
		return INPUT_PASS;

	if (ev->type == SDL_KEYDOWN && m->visible)
	{
		const Uint16 c = ev->key.keysym.unicode;
		if (c >= '0' && c <= '9')
		{
			m->NavigateTree(c - '0');
			return INPUT_HANDLED;
		}
	}
	else if (const char* hotkey = ev->type == SDL_HOTKEYDOWN ? HotkeyEventName(ev) : nullptr)
	{
		// Only the press acts: the release of the same keys would otherwise
		// move straight on to the next table (and save a second snapshot).
		const CStr8 name(hotkey);
		if (name == "profile.toggle")
		{
			if (m->visible)
			{
				// The list size means hide. With roots A and B, toggling goes A, B, hidden, then A
				// again. The search uses path.front(), so a toggle from deep inside A still moves
				// to B.
				size_t next = m->rootTables.size();
				if (!m->path.empty())
				{
					std::vector<AbstractProfileTable*>::iterator it = std::find(m->rootTables.begin(), m->rootTables.end(), m->path.front());
					if (it != m->rootTables.end())
						next = (size_t)(it - m->rootTables.begin()) + 1;
				}
				m->path.clear();
				if (next < m->rootTables.size())
					m->path.push_back(m->rootTables[next]);
				else
					m->visible = false;
			}
			else if (!m->rootTables.empty())
			{
				m->visible = true;
				m->path.assign(1, m->rootTables.front());
			}
			return INPUT_HANDLED;
		}
		if (name == "profile.save")
		{
			SaveToFile();
			return INPUT_HANDLED;
		}
	}
	return INPUT_PASS;
}

InReaction CProfileViewer::InputThunk(const SDL_Event* ev)
{
	if (!CProfileViewer::IsInitialised())
		return INPUT_PASS;
	return CProfileViewer::GetSingleton().Input(ev);
}

void CProfileViewer::ShowTable(const CStr8& name)
{
	m->path.clear();
	if (!name.empty())
	{
		for (AbstractProfileTable* table : m->rootTables)
		{
			if (table->GetName() == name)
			{
				m->path.push_back(table);
				m->visible = true;
				return;
			}
		}
	}
	// Reached for an empty name and for one that no root table has: both hide the viewer.
	m->visible = false;
}

void CProfileViewer::SaveToFile()
{
	if (!m->outputStream.is_open())
	{
		const Path path = ktLogDir() / "profile.txt";
		m->outputStream.clear();
		// Truncates what an earlier run left; later snapshots skip this block and append. After a
		// failed open the stream is closed, so the next save tries again.
		m->outputStream.open(OsString(path).c_str(), std::ofstream::out | std::ofstream::trunc);
		if (!m->outputStream.is_open() || m->outputStream.fail())
		{
			m->outputStream.close();
			LOGERROR(L"Failed to open profile log file");
			return;
		}
		LOGMESSAGERENDER(L"Profiler snapshot saved to '%ls'", path.string().c_str());
	}

	const time_t now = time(nullptr);
	m->outputStream << "================================================================\n\n";
	m->outputStream << "KT profiler snapshot - " << asctime(localtime(&now));

	for (AbstractProfileTable* table : GetSortedRootTables())
		m->WriteTable(table);

	m->outputStream << "\n\n================================================================\n";
	// The stream stays open, so without a flush the end of the snapshot could remain in the
	// buffer.
	m->outputStream.flush();
}

AbstractProfileTable* CProfileViewer::GetShownTable() const
{
	if (!m->visible || m->path.empty())
		return nullptr;
	return m->path.back();
}

std::vector<AbstractProfileTable*> CProfileViewer::GetSortedRootTables() const
{
	// Sorts a copy, because toggling follows the order of the original list. The stable sort keeps
	// tables of equal name in that order.
	std::vector<AbstractProfileTable*> tables = m->rootTables;
	std::stable_sort(tables.begin(), tables.end(), CompareTableNames);
	return tables;
}
