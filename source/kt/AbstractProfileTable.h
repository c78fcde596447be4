/*
 * The interface of every statistics table that the profile viewer shows and
 * saves: the profiler's node tree, and the script, renderer and network
 * statistics. A table is a grid of texts with titled columns; a row may open
 * a child table.
 *
 * Tables are owned by their creators. Destroying a table tells the installed
 * viewer to forget it, so the viewer never holds a dangling table.
 */

#ifndef INCLUDED_KT_ABSTRACTPROFILETABLE
#define INCLUDED_KT_ABSTRACTPROFILETABLE

#include <cstddef>
#include <string>
#include <vector>

struct ProfileColumn
{
	ProfileColumn(const std::string& t, size_t w) : title(t), width(w) {}

	std::string title;
	size_t width;	// in pixels
};

class AbstractProfileTable
{
public:
	// Tells the installed viewer (if any) to forget this table.
	virtual ~AbstractProfileTable();

	// A short name used to select the table.
	virtual std::string GetName() = 0;

	// The heading shown above the table.
	virtual std::string GetTitle() = 0;

	virtual size_t GetNumberRows() = 0;

	virtual const std::vector<ProfileColumn>& GetColumns() = 0;

	virtual std::string GetCellText(size_t row, size_t col) = 0;

	// The table to open for that row, or null when the row cannot be opened.
	virtual AbstractProfileTable* GetChild(size_t row) = 0;

	// Whether the row is drawn highlighted.
	virtual bool IsHighlightRow(size_t row);
};

// What tables need of the profile viewer. The viewer installs itself while it
// exists (SetProfileTableViewer(this) / SetProfileTableViewer(nullptr)).
class IProfileTableViewer
{
public:
	virtual ~IProfileTableViewer() {}

	// Inserts a top-level table at the front of the list or appends it.
	virtual void AddRootTable(AbstractProfileTable* table, bool front) = 0;

	// Removes every occurrence of the table from the viewer's lists.
	virtual void TableIsDeleted(AbstractProfileTable* table) = 0;
};

// The installed viewer, or null. Not owned. Main thread only.
IProfileTableViewer* GetProfileTableViewer();
void SetProfileTableViewer(IProfileTableViewer* viewer);

#endif // INCLUDED_KT_ABSTRACTPROFILETABLE
