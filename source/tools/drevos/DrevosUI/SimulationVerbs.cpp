// The simulation. The verbs are listed, with what they do, in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <string>

namespace DrevosUI {

// Asks for the dump in its binary form, which VerbState compares as a whole. The text is copied
// out of the query before Delete, as the query's own fields must not be read after it. A failed
// dump is passed on as it came; telling it from a real one is left to the caller.
std::wstring Script::StateDump()
{
	qSimStateDebugDump* query = New<qSimStateDebugDump>();
	query->binary = true;
	Ask(query);
	const std::wstring dump = query->dump.Unwrap();
	Delete(query);
	return dump;
}

void Script::VerbSimPlay(std::istringstream& words)
{
	SendNumber<mSimPlay>(words, "sim-play needs a speed", &mSimPlay::speed);
}

void Script::VerbSimSave(std::istringstream& words)
{
	SendWord<mSimStateSave>(words, "sim-save needs a label", &mSimStateSave::label);
}

void Script::VerbSimRestore(std::istringstream& words)
{
	SendWord<mSimStateRestore>(words, "sim-restore needs a label", &mSimStateRestore::label);
}

// Takes a fresh dump for each of the three words, then either stores it in m_States or compares it
// with the one stored there. Keeping under a name already used replaces the earlier dump.
void Script::VerbState(std::istringstream& words)
{
	std::string how, name;
	if (!(words >> how >> name) || (how != "keep" && how != "same" && how != "differs"))
		return Fail("state needs keep, same or differs and a name");
	const std::wstring dump = StateDump();
	// An empty dump, or one that begins with an opening bracket, counts as a failure and is
	// printed as the reason. Checking this before "keep" stops such a text from being stored and
	// later found equal to another failure.
	if (dump.empty() || dump[0] == L'(')
		return Fail("the simulation state cannot be dumped: %ls", dump.c_str());
	if (how == "keep")
	{
		m_States[name] = dump;
		return;
	}
	const auto kept = m_States.find(name);
	if (kept == m_States.end())
		return Fail("no state is kept as \"%s\"", name.c_str());
	if (how == "same" && dump != kept->second)
		Fail("the simulation state differs from \"%s\" (%d against %d characters)", name.c_str(), (int)dump.size(), (int)kept->second.size());
	if (how == "differs" && dump == kept->second)
		Fail("the simulation state is still \"%s\"", name.c_str());
}

// Uses the text form of the dump, since the wanted text is searched for in it. Each wide character
// is narrowed by itself, without any encoding, so the match suits plain ASCII text.
void Script::VerbStateText(std::istringstream& words)
{
	const std::string wanted = Rest(words);
	qSimStateDebugDump* query = New<qSimStateDebugDump>();
	query->binary = false;
	Ask(query);
	const std::wstring dump = query->dump.Unwrap();
	Delete(query);
	ExpectContains(std::string(dump.begin(), dump.end()), wanted, "the simulation's text dump");
}

// Of every object of the map (no local entity): its id, owner, position
// and rotation, as the text SimStateDebugDump gives them.
std::string Script::PlacedObjects()
{
	qSimStateDebugDump* query = New<qSimStateDebugDump>();
	query->binary = false;
	Ask(query);
	const std::wstring wide = query->dump.Unwrap();
	Delete(query);
	std::istringstream dump(std::string(wide.begin(), wide.end()));
	std::string placed, entity, line, component;
	bool local = false;
	// Closes the object being collected: a local one is dropped, another is appended to the
	// result. Before the first id the entity is empty, so the call adds nothing.
	const auto finish = [&] {
		if (!local)
			placed += entity;
		entity.clear();
		local = false;
	};
	// Works by indentation: exactly two blanks open a component, deeper lines belong to it. After
	// "  Position:" the line "    x: 5" is stored as "  Position:    x: 5", so each value carries
	// its component's name.
	while (std::getline(dump, line))
	{
		if (line.compare(0, 6, "- id: ") == 0)
		{
			finish();
			entity = line + "\n";
			component.clear();
		}
		else if (entity.empty())
			continue;
		else if (line == "  type: local")
			local = true;
		else if (line.size() > 3 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
			component = line;
		else if (component == "  Ownership:" || component == "  Position:")
			entity += component + line + "\n";
	}
	// No further id line follows the last object, so it has to be closed here.
	finish();
	return placed;
}

void Script::VerbPlaced(std::istringstream& words)
{
	std::string how, name;
	if (!(words >> how >> name) || (how != "keep" && how != "same"))
		return Fail("placed needs keep or same and a name");
	const std::string placed = PlacedObjects();
	if (how == "keep")
	{
		m_Placed[name] = placed;
		return;
	}
	const auto kept = m_Placed.find(name);
	if (kept == m_Placed.end())
		return Fail("no objects are kept as \"%s\"", name.c_str());
	if (placed != kept->second)
	{
		size_t at = 0;
		while (at < placed.size() && at < kept->second.size() && placed[at] == kept->second[at])
			++at;
		// Goes back from the first difference to the start of its object. With "- id: 7" and "-
		// id: 9" now against "- id: 7" and "- id: 8" kept, each on a line of 8 characters, the
		// texts part at 14 and the report starts at 8. An empty list has no id to find and is
		// printed from 0.
		const size_t from = placed.rfind("- id:", at);
		Fail("the objects differ from \"%s\", from: %.200s", name.c_str(), placed.c_str() + (from == std::string::npos ? 0 : from));
	}
}

}	// namespace DrevosUI
