/*
 * The on-screen overlay of statistics tables (the profiler's node tree, the
 * script, renderer and network statistics: any AbstractProfileTable).
 *
 * One table is shown at a time in the top-left corner of the window. The
 * hotkey "profile.toggle" steps through the registered top-level ("root")
 * tables in list order and then hides the overlay; while it is shown, the
 * digit keys 1 to 9 open the child table of the n-th row that has one, and 0
 * goes back to the parent table. The hotkey "profile.save" appends a text
 * snapshot of every root table, with its child tables, to "profile.txt" in the
 * log folder; the file is truncated once per run, at the first save.
 *
 * The viewer installs itself as the tables' viewer (SetProfileTableViewer)
 * while it exists, so a table that is destroyed is forgotten at once; when
 * the shown table goes, the overlay hides. Tables are not owned.
 *
 * Main thread only.
 */

#ifndef INCLUDED_KT_PROFILEVIEWER
#define INCLUDED_KT_PROFILEVIEWER

#include <memory>
#include <vector>

#include "kt/AbstractProfileTable.h"
#include "kt/CStr.h"
#include "kt/Singleton.h"
#include "lib/input.h"

class CProfileViewerInternals;
class CScriptValRooted;
class ScriptInterface;

class CProfileViewer : public Singleton<CProfileViewer>, public IProfileTableViewer
{
public:
	// Hidden, with no tables.
	CProfileViewer();
	~CProfileViewer() override;

	// Inserts a root table at the front of the list, or appends it.
	void AddRootTable(AbstractProfileTable* table, bool front = false) override;

	// Removes every occurrence of the table from the root list and from the
	// path of shown tables; the viewer hides when nothing is left to show.
	void TableIsDeleted(AbstractProfileTable* table) override;

	// Draws the shown table through the text renderer (nothing while hidden or
	// without a renderer), with a pixel-unit projection whose origin is the
	// bottom left. Once per frame.
	void RenderProfile();

	// Digit keys while shown, and the hotkeys "profile.toggle" and
	// "profile.save", are INPUT_HANDLED; everything else INPUT_PASS.
	InReaction Input(const SDL_Event* ev);

	// The input handler: the live viewer's Input, or INPUT_PASS without one.
	static InReaction InputThunk(const SDL_Event* ev);

	// Shows the root table of that name (GetName()), or hides the viewer when
	// the name is empty or no root table has it.
	void ShowTable(const CStr8& name);

	// Appends a snapshot of all root tables to "profile.txt" in the log folder.
	// A file that cannot be opened is logged as an error ("Failed to open
	// profile log file") and tried again at the next save.
	void SaveToFile();

	// The table on screen, or null while hidden.
	AbstractProfileTable* GetShownTable() const;

	// The root tables sorted by GetName() (byte-wise), as the snapshots list
	// them (for a script export of the tables).
	std::vector<AbstractProfileTable*> GetSortedRootTables() const;

	// An object describing every root table, keyed by title: "cols" holds the
	// column titles and "data" one array per row (element 0 the row's child
	// table when it has one, then the texts of columns 1 and up). Built by the
	// script layer, which defines this function.
	CScriptValRooted SaveToJS(ScriptInterface& script);

private:
	std::unique_ptr<CProfileViewerInternals> m;
};

#endif // INCLUDED_KT_PROFILEVIEWER
