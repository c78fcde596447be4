#include "scriptinterface/ScriptStats.h"

#include <algorithm>
#include <string>

#include <js/GCAPI.h>

#include "scriptinterface/ScriptEngine.h"

CScriptStatsTable* g_ScriptStatsTable = nullptr;

namespace
{
	enum
	{
		ROW_MAX_NOMINAL_HEAP_BYTES,
		ROW_MAX_MALLOC_BYTES,
		ROW_ALLOCATED_BYTES,
		ROW_NUMBER_OF_GCS,
		NUM_ROWS
	};

	const char* const ROW_TITLES[NUM_ROWS] = {
		"max nominal heap bytes",
		"max JS_malloc bytes",
		"allocated bytes",
		"number of GCs",
	};

	u64 ReadCounter(const ScriptInterface& scriptInterface, size_t row)
	{
		const ScriptRuntime& runtime = *scriptInterface.GetScriptRuntime();
		// The runtime's own context pointer: ScriptInterface::GetContext would
		// switch realms as a side effect, and GC parameters belong to the
		// context, not to a realm.
		JSContext* cx = runtime.GetContext();
		switch (row)
		{
		case ROW_MAX_NOMINAL_HEAP_BYTES:
			// The thread's context enforces the largest limit of its runtimes;
			// each column shows the limit its own runtime asked for.
			return (u64)(u32)runtime.GetHeapLimit();
		case ROW_MAX_MALLOC_BYTES:
			// The engine no longer has a separate malloc limit; the base of
			// its malloc threshold (in MiB) is what triggers a collection of
			// malloc-heavy zones now.
			return (u64)JS_GetGCParameter(cx, JSGC_MALLOC_THRESHOLD_BASE) * 1024 * 1024;
		case ROW_ALLOCATED_BYTES:
			return JS_GetGCParameter(cx, JSGC_BYTES);
		case ROW_NUMBER_OF_GCS:
			return JS_GetGCParameter(cx, JSGC_NUMBER);
		}
		return 0;
	}
}

CScriptStatsTable::CScriptStatsTable()
{
}

void CScriptStatsTable::Add(const ScriptInterface* scriptInterface, const std::string& name)
{
	m_ScriptInterfaces.emplace_back(scriptInterface, name);
}

void CScriptStatsTable::Remove(const ScriptInterface* scriptInterface)
{
	m_ScriptInterfaces.erase(
		std::remove_if(m_ScriptInterfaces.begin(), m_ScriptInterfaces.end(),
			[scriptInterface](const std::pair<const ScriptInterface*, std::string>& entry) { return entry.first == scriptInterface; }),
		m_ScriptInterfaces.end());
}

std::string CScriptStatsTable::GetName()
{
	return "script";
}

std::string CScriptStatsTable::GetTitle()
{
	return "Script statistics";
}

size_t CScriptStatsTable::GetNumberRows()
{
	return NUM_ROWS;
}

const std::vector<ProfileColumn>& CScriptStatsTable::GetColumns()
{
	m_ColumnDescriptions.clear();
	m_ColumnDescriptions.push_back(ProfileColumn("Name", 200));
	for (const std::pair<const ScriptInterface*, std::string>& entry : m_ScriptInterfaces)
		m_ColumnDescriptions.push_back(ProfileColumn(entry.second, 80));
	return m_ColumnDescriptions;
}

std::string CScriptStatsTable::GetCellText(size_t row, size_t col)
{
	if (row >= NUM_ROWS)
		return "???";
	if (col == 0)
		return ROW_TITLES[row];
	const ScriptInterface* scriptInterface = m_ScriptInterfaces.at(col - 1).first;
	return std::to_string(ReadCounter(*scriptInterface, row));
}

AbstractProfileTable* CScriptStatsTable::GetChild(size_t /*row*/)
{
	return nullptr;
}
