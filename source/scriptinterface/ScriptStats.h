/*
 * The script statistics table: a profile table with one column of memory
 * and collection counters for every script context of the main thread.
 *
 * The application shell creates the single instance g_ScriptStatsTable at
 * start-up and hands it to the profile viewer. Every ScriptInterface made on
 * the main thread adds itself at creation and removes itself at destruction,
 * so the columns follow the contexts as they come and go. Worker threads'
 * contexts never register.
 *
 * Every ScriptInterface of a thread shares that thread's engine context, so
 * the allocated bytes and the number of collections are the thread's and read
 * the same in every column; the heap limit is the one each context's runtime
 * asked for.
 *
 * Main thread only.
 */

#ifndef INCLUDED_SCRIPTSTATS
#define INCLUDED_SCRIPTSTATS

#include <string>
#include <utility>
#include <vector>

#include "kt/AbstractProfileTable.h"
#include "lib/types.h"

class ScriptInterface;

class CScriptStatsTable : public AbstractProfileTable
{
	NONCOPYABLE(CScriptStatsTable);
public:
	CScriptStatsTable();

	// Appends a column for the interface, titled name. The same interface may
	// be added more than once (it then has several columns).
	void Add(const ScriptInterface* scriptInterface, const std::string& name);

	// Removes every column of the interface; nothing happens for one that was
	// never added.
	void Remove(const ScriptInterface* scriptInterface);

	// "script"
	std::string GetName() override;
	// "Script statistics"
	std::string GetTitle() override;
	// Always 4: "max nominal heap bytes", "max JS_malloc bytes",
	// "allocated bytes", "number of GCs".
	size_t GetNumberRows() override;
	// Rebuilt at every call: "Name" (width 200), then one column per
	// registered interface in the order they were added (width 80). The
	// reference stays valid until the next call.
	const std::vector<ProfileColumn>& GetColumns() override;
	// Column 0 holds the row titles; column c > 0 the counter of the row for
	// the interface added at position c - 1, as an unsigned decimal number.
	// Rows beyond the fourth read "???" in every column. A column beyond the
	// registered interfaces throws std::out_of_range (the viewer asks only for
	// the columns GetColumns gave).
	std::string GetCellText(size_t row, size_t col) override;
	// Always null: the table has no sub-tables.
	AbstractProfileTable* GetChild(size_t row) override;

private:
	std::vector<std::pair<const ScriptInterface*, std::string>> m_ScriptInterfaces;
	std::vector<ProfileColumn> m_ColumnDescriptions;
};

// The process-wide table; null when start-up did not create it.
extern CScriptStatsTable* g_ScriptStatsTable;

#endif // INCLUDED_SCRIPTSTATS
