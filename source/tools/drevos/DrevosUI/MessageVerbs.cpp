// Messages and checks. The verbs are listed, with what they do, in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace DrevosUI {

namespace {

// The engine's handler takes a record as its name's own type, so "message"
// and "query" make that type for the records without fields: a stand-in of
// another type would be read as fields it does not have. A name the engine
// has no record of goes as a bare record of that name (for the engine's
// "Unrecognised" path); records with fields have verbs of their own.
struct mNamed : public IMessage
{
	explicit mNamed(const std::string& name) { snprintf(m_Name, sizeof(m_Name), "%s", name.c_str()); }
	const char* GetName() const override { return m_Name; }
	Type GetType() const override { return Message; }
	char m_Name[64];
};

struct qNamed : public QueryMessage
{
	explicit qNamed(const std::string& name) { snprintf(m_Name, sizeof(m_Name), "%s", name.c_str()); }
	const char* GetName() const override { return m_Name; }
	char m_Name[64];
};

template<typename M>
IMessage* NewRecord()
{
	return New<M>();
}

const std::map<std::string, IMessage* (*)()> g_PlainMessages = {
	{ "CameraReset", &NewRecord<mCameraReset> }, { "Init", &NewRecord<mInit> },
	{ "InitGraphics", &NewRecord<mInitGraphics> }, { "MergeCommand", &NewRecord<mMergeCommand> },
	{ "RedoCommand", &NewRecord<mRedoCommand> }, { "Shutdown", &NewRecord<mShutdown> },
	{ "UndoCommand", &NewRecord<mUndoCommand> },
};

const std::map<std::string, IMessage* (*)()> g_PlainQueries = {
	{ "Exit", &NewRecord<qExit> }, { "Ping", &NewRecord<qPing> },
};

// The catalogue's names: a record of one of these has its own verb (those
// without fields are in the tables above), since the engine reads the record
// as its name's own class.
const std::set<std::string> g_CatalogueMessages = {
#define MESSAGE(N) #N,
#define QUERY(N) #N,
#define COMMAND(N)
#include "tools/drevos/GameInterface/Handlers/Catalogue.h"
#undef COMMAND
#undef QUERY
#undef MESSAGE
	"GetTestValue",
};

const std::set<std::string> g_CatalogueCommands = {
#define MESSAGE(N)
#define QUERY(N)
#define COMMAND(N) #N,
#include "tools/drevos/GameInterface/Handlers/Catalogue.h"
#undef COMMAND
#undef QUERY
#undef MESSAGE
};

}	// namespace

std::vector<std::wstring> Script::TakeErrors()
{
	Ping();
	std::lock_guard<std::mutex> lock(g_ErrorsMutex);
	std::vector<std::wstring> errors;
	errors.swap(g_Errors);
	return errors;
}

void Script::VerbPing(std::istringstream&)
{
	Ping();
}

void Script::VerbMessage(std::istringstream& words)
{
	std::string name;
	if (!(words >> name))
		return Fail("message needs a name");
	const auto record = g_PlainMessages.find(name);
	if (record != g_PlainMessages.end())
		return Send(record->second());
	if (g_CatalogueMessages.count(name) || g_CatalogueCommands.count(name))
		return Fail("the record of %s has fields: it is sent by a verb of its own", name.c_str());
	Send(New<mNamed>(name));
}

void Script::VerbQuery(std::istringstream& words)
{
	std::string name;
	if (!(words >> name))
		return Fail("query needs a name");
	const auto record = g_PlainQueries.find(name);
	if (record == g_PlainQueries.end() && (g_CatalogueMessages.count(name) || g_CatalogueCommands.count(name)))
		return Fail("the record of %s has fields: it is sent by a verb of its own", name.c_str());
	QueryMessage* query = record == g_PlainQueries.end() ? New<qNamed>(name)
		: static_cast<QueryMessage*>(record->second());
	Ask(query);
	Delete(query);
}

void Script::VerbDo(std::istringstream& words)
{
	std::string name;
	int delta = 0;
	if (!(words >> name))
		return Fail("do needs a command");
	if (g_CatalogueCommands.count(name))
		return Fail("the command %s has a data record of its own: it is sent by its own verb", name.c_str());
	if (name == "TestAdd" && !(words >> delta))
		Fail("do TestAdd needs a number");
	dTestAdd* data = New<dTestAdd>();
	data->delta = delta;
	Command(name.c_str(), data);
}

void Script::VerbUndo(std::istringstream&)
{
	Send(New<mUndoCommand>());
}

void Script::VerbRedo(std::istringstream&)
{
	Send(New<mRedoCommand>());
}

void Script::VerbMerge(std::istringstream&)
{
	Send(New<mMergeCommand>());
}

void Script::VerbTrace(std::istringstream& words)
{
	SendNumber<mMessageTrace>(words, "trace needs 0 or 1", &mMessageTrace::enable);
}

void Script::VerbValue(std::istringstream& words)
{
	int expected = 0;
	if (!(words >> expected))
		return Fail("value needs a number");
	qGetTestValue* query = New<qGetTestValue>();
	Ask(query);
	if (query->value != expected)
		Fail("the test value is %d, not %d", query->value, expected);
	Delete(query);
}

void Script::VerbError(std::istringstream& words)
{
	std::string text;
	std::getline(words >> std::ws, text);
	const std::vector<std::wstring> errors = TakeErrors();
	const std::wstring wide = Widen(text);
	bool found = false;
	for (const std::wstring& e : errors)
		found = found || e.find(wide) != std::wstring::npos;
	if (!found)
		Fail("no error with \"%s\" was shown (%d others)", text.c_str(), (int)errors.size());
}

void Script::VerbNoError(std::istringstream&)
{
	const std::vector<std::wstring> errors = TakeErrors();
	if (!errors.empty())
		Fail("%d errors were shown, the first: %ls", (int)errors.size(), errors[0].c_str());
}

void Script::VerbErrors(std::istringstream& words)
{
	size_t expected = 0;
	if (!(words >> expected))
		return Fail("errors needs a count and a text");
	const std::string text = Rest(words);
	const std::vector<std::wstring> errors = TakeErrors();
	size_t matching = 0;
	for (const std::wstring& e : errors)
		matching += e.find(Widen(text)) != std::wstring::npos;
	if (errors.size() != expected || matching != expected)
		Fail("%d errors were shown, %d of them with \"%s\", not %d", (int)errors.size(), (int)matching, text.c_str(), (int)expected);
}

void Script::VerbRawMessage(std::istringstream& words)
{
	std::string name;
	if (!(words >> name))
		return Fail("raw-message needs a name");
	Send(New<mNamed>(name));
}

void Script::VerbRawQuery(std::istringstream& words)
{
	std::string name;
	if (!(words >> name))
		return Fail("raw-query needs a name");
	qNamed* query = New<qNamed>(name);
	Ask(query);
	Delete(query);
}

}	// namespace DrevosUI
