// The script export of the profile viewer's tables lives here, not beside the
// viewer, because the viewer's library is layered below the script interface.

#include "kt/AbstractProfileTable.h"
#include "kt/ProfileViewer.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptInterface.h"
#include "scriptinterface/ScriptVal.h"

namespace
{

void TableDataToJS(const ScriptInterface& script, AbstractProfileTable* table, JS::MutableHandleValue out)
{
	JSContext* cx = script.GetContext();
	out.setObject(*JS_NewPlainObject(cx));

	const size_t numColumns = table->GetColumns().size();
	for (size_t row = 0; row < table->GetNumberRows(); ++row)
	{
		JS::RootedValue rowArray(cx, JS::ObjectValue(*JS::NewArrayObject(cx, 0)));

		if (AbstractProfileTable* child = table->GetChild(row))
		{
			JS::RootedValue childData(cx);
			TableDataToJS(script, child, &childData);
			script.SetPropertyInt_(rowArray, 0, childData, false, true);
		}

		for (size_t col = 1; col < numColumns; ++col)
			script.SetPropertyInt(rowArray, static_cast<int>(col), table->GetCellText(row, col));

		// Rows with equal names overwrite each other, as in the on-screen view's source.
		script.SetProperty_(out, table->GetCellText(row, 0).c_str(), rowArray, false, true);
	}
}

} // namespace

CScriptValRooted CProfileViewer::SaveToJS(ScriptInterface& script)
{
	ScriptInterface::Request rq(script);
	JSContext* cx = rq.cx;

	JS::RootedValue root(cx, JS::ObjectValue(*JS_NewPlainObject(cx)));
	for (AbstractProfileTable* table : GetSortedRootTables())
	{
		JS::RootedValue tableObject(cx, JS::ObjectValue(*JS_NewPlainObject(cx)));

		std::vector<std::string> titles;
		for (const ProfileColumn& column : table->GetColumns())
			titles.push_back(column.title);
		script.SetProperty(tableObject, "cols", titles);

		JS::RootedValue data(cx);
		TableDataToJS(script, table, &data);
		script.SetProperty_(tableObject, "data", data, false, true);

		script.SetProperty_(root, table->GetTitle().c_str(), tableObject, false, true);
	}
	return CScriptValRooted(cx, root);
}
