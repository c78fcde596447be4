// Maps. The verbs are listed, with what they do, in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <string>
#include <vector>

namespace DrevosUI {

// Covers the map verbs of a script: loading, saving, generating and resizing maps, and checking
// the settings, catalogues and trigger data that the engine answers with. Messages and commands
// are handed to the engine and not touched again here. A query stays with its verb: it is filled,
// asked, its answer read into a local, and only then deleted, because the answer lives in the
// record. Checks report through Fail, which counts a failure and lets the script go on.
void Script::VerbLoad(std::istringstream& words)
{
	SendWord<mLoadMap>(words, "load needs a map name", &mLoadMap::filename);
}

void Script::VerbSave(std::istringstream& words)
{
	SendWord<mSaveMap>(words, "save needs a map name", &mSaveMap::filename);
}

void Script::VerbGenerate(std::istringstream& words)
{
	std::string outcome, script;
	// The outcome is checked before anything is sent, so a misspelt one cannot start a generation.
	// The settings are not checked: without them Rest gives an empty text.
	if (!(words >> outcome >> script) || (outcome != "ok" && outcome != "fails"))
		return Fail("generate needs ok or fails, a script and its settings");
	qGenerateMap* query = New<qGenerateMap>();
	query->script = Widen(script);
	query->settings = Rest(words);
	Ask(query);
	const int status = query->status;
	Delete(query);
	// Both outcomes want an exact status, 0 for ok and -1 for fails. A status of 1 is therefore
	// reported even after "generate fails".
	if (status != (outcome == "ok" ? 0 : -1))
		Fail("GenerateMap answers %d", status);
}

std::string Script::MapSettings()
{
	qGetMapSettings* query = New<qGetMapSettings>();
	Ask(query);
	const std::string settings = query->settings.Unwrap();
	Delete(query);
	return settings;
}

void Script::VerbMapSettings(std::istringstream& words)
{
	dSetMapSettings* data = New<dSetMapSettings>();
	data->settings = Rest(words);
	Command("SetMapSettings", data);
}

// JSON's layout aside: the text without its blanks.
std::string Script::Squeezed(const std::string& text)
{
	std::string squeezed;
	for (char c : text)
		if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
			squeezed += c;
	return squeezed;
}

void Script::VerbMapSettingsHas(std::istringstream& words)
{
	// Both sides lose their blanks, so a wanted {"a": 1} is found in {"a":1}. Blanks inside quoted
	// values go too, which makes "x y" and "xy" equal here.
	ExpectContains(Squeezed(MapSettings()), Squeezed(Rest(words)), "GetMapSettings (without blanks)");
}

// The query Q's one text answer holds the rest of the line.
template<typename Q>
void Script::AnswerHolds(std::istringstream& words, Shareable<std::string> Q::*field, const char* what)
{
	// The match is a plain substring search in which case and blanks count. With no text on the
	// line the wanted string is empty and is found in every answer, so only the asking is
	// exercised.
	Q* query = New<Q>();
	Ask(query);
	const std::string answer = (query->*field).Unwrap();
	Delete(query);
	ExpectContains(answer, Rest(words), what);
}

void Script::VerbMapSizes(std::istringstream& words)
{
	AnswerHolds<qGetMapSizes>(words, &qGetMapSizes::sizes, "GetMapSizes");
}

void Script::VerbRMSData(std::istringstream& words)
{
	size_t least = 0;
	if (!(words >> least))
		return Fail("rms-data needs the least number of texts");
	qGetRMSData* query = New<qGetRMSData>();
	Ask(query);
	const std::vector<std::string> data = query->data.Unwrap();
	Delete(query);
	// This is a lower bound only: with a least of 3, answers of 3 or 10 texts pass and 2 fails.
	if (data.size() < least)
		Fail("GetRMSData answers %d texts, not at least %d", (int)data.size(), (int)least);
}

void Script::VerbPlayerSettings(std::istringstream& words)
{
	SendNumber<mLoadPlayerSettings>(words, "player-settings needs 0 or 1", &mLoadPlayerSettings::newPlayers);
}

void Script::VerbResizeMap(std::istringstream& words)
{
	int tiles = 0;
	if (!(words >> tiles))
		return Fail("resize-map needs the tiles per side");
	// The size is passed on without a range check, so a script can also send zero or a negative
	// number.
	dResizeMap* data = New<dResizeMap>();
	data->tiles = tiles;
	Command("ResizeMap", data);
}

void Script::VerbCivData(std::istringstream& words)
{
	size_t expected = 0;
	if (!(words >> expected))
		return Fail("civ-data needs the number of civilisations");
	qGetCivData* query = New<qGetCivData>();
	Ask(query);
	const std::vector<std::string> data = query->data.Unwrap();
	Delete(query);
	// A wrong count does not end the verb. The checks below still run, so one line can report
	// several failures.
	if (data.size() != expected)
		Fail("GetCivData answers %d texts, not %d", (int)data.size(), (int)expected);
	for (const std::string& civ : data)
		if (civ.find('{') == std::string::npos)
			Fail("a civilisation's text is no JSON object: %.100s", civ.c_str());
	const std::string wanted = Rest(words);
	// Without a wanted text this starts out true and the search cannot fail. Otherwise one
	// civilisation's text holding it is enough, and an empty answer fails.
	bool found = wanted.empty();
	for (const std::string& civ : data)
		found = found || civ.find(wanted) != std::string::npos;
	if (!found)
		Fail("no civilisation's text holds \"%s\"", wanted.c_str());
}

void Script::VerbPlayerDefaults(std::istringstream& words)
{
	AnswerHolds<qGetPlayerDefaults>(words, &qGetPlayerDefaults::defaults, "GetPlayerDefaults");
}

void Script::VerbAIData(std::istringstream& words)
{
	AnswerHolds<qGetAIData>(words, &qGetAIData::data, "GetAIData");
}

// The engine keeps no triggers: the two queries come back as they went.
void Script::VerbTriggerData(std::istringstream&)
{
	sTriggerGroup group;
	group.name = std::wstring(L"sent");
	qGetTriggerData* query = New<qGetTriggerData>();
	query->groups = std::vector<sTriggerGroup>{ group };
	Ask(query);
	const std::vector<sTriggerGroup> groups = query->groups.Unwrap();
	Delete(query);
	// The size is tested first, so groups[0] is not read from an empty answer.
	if (groups.size() != 1 || groups[0].name.Unwrap() != L"sent")
		Fail("GetTriggerData changed what was sent (%d groups)", (int)groups.size());
}

void Script::VerbTriggerChoices(std::istringstream& words)
{
	std::string name;
	if (!(words >> name))
		return Fail("trigger-choices needs a name");
	qGetTriggerChoices* query = New<qGetTriggerChoices>();
	query->name = Widen(name);
	// The list goes out with one known entry, so that an answer that was emptied, extended or
	// altered differs from it.
	query->choices = std::vector<std::wstring>{ L"sent" };
	Ask(query);
	const std::vector<std::wstring> choices = query->choices.Unwrap();
	Delete(query);
	if (choices != std::vector<std::wstring>{ L"sent" })
		Fail("GetTriggerChoices changed what was sent (%d choices)", (int)choices.size());
}

void Script::VerbTriggerSelector(std::istringstream& words)
{
	SendNumber<mTriggerToggleSelector>(words, "trigger-selector needs 0 or 1", &mTriggerToggleSelector::enable);
}

void Script::VerbSetTriggers(std::istringstream& words)
{
	int groups = 0;
	// A negative count has to be refused here, since the cast to size_t below would turn it into a
	// huge one. Zero is allowed and sends an empty list.
	if (!(words >> groups) || groups < 0)
		return Fail("set-triggers needs a number of groups");
	sTrigger trigger;
	trigger.name = std::wstring(L"trigger");
	trigger.conditions = std::vector<sTriggerCondition>(2);
	sTriggerGroup group;
	group.name = std::wstring(L"group");
	group.triggers = std::vector<sTrigger>{ trigger };
	dSetAllTriggers* data = New<dSetAllTriggers>();
	// Every group is a copy of the same one, with one trigger of two conditions. A count of 3 thus
	// sends 3 groups, 3 triggers and 6 conditions.
	data->groups = std::vector<sTriggerGroup>((size_t)groups, group);
	Command("SetAllTriggers", data);
}

void Script::VerbWorldPosition(std::istringstream& words)
{
	int x = 0, y = 0;
	if (!(words >> x >> y))
		return Fail("world-position needs x and y");
	qGetWorldPosition* query = New<qGetWorldPosition>();
	query->x = x;
	query->y = y;
	Ask(query);
	const Position position = query->position;
	Delete(query);
	// The comparison has no tolerance: "world-position 10 20" passes only for a World position
	// with exactly x 10 and y 20.
	if (position.type != Position::World || position.c.world.x != (float)x || position.c.world.y != (float)y)
		Fail("GetWorldPosition answers kind %d (%g, %g)", position.type, position.c.world.x, position.c.world.y);
}

}	// namespace DrevosUI
