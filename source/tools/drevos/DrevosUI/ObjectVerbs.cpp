// Objects. The verbs are listed, with what they do, in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace DrevosUI {

// Creates, selects, moves, turns, deletes and inspects objects on behalf of a script. The verbs
// are tied together by m_Selected, the one object that move, rotate and the owner verbs act on,
// and m_Selection, the list that delete and the selection preview use. A create or select line
// therefore has to come before them. PlayerObjects and Pick ask the engine and return plain ids,
// with 0 standing for no object.
std::vector<ObjectID> Script::PlayerObjects(int player)
{
	qGetPlayerObjects* query = New<qGetPlayerObjects>();
	query->player = player;
	Ask(query);
	const std::vector<ObjectID> ids = query->ids.Unwrap();
	Delete(query);
	return ids;
}

ObjectID Script::Pick(int x, int y)
{
	qPickObject* query = New<qPickObject>();
	query->position = Position::ScreenPixel(x, y);
	Ask(query);
	const ObjectID id = query->id;
	Delete(query);
	return id;
}

// "x z" (the older form) or a position.
bool Script::ReadPlacement(std::istringstream& words, Position& position)
{
	// The place is remembered because the attempt below may use up a word. For "w 10 20" reading
	// "w" as a number fails, and the stream must return to it for ReadPosition.
	const std::streampos start = words.tellg();
	float x = 0.f, z = 0.f;
	if (words >> x >> z)
	{
		position = Position(x, 0.f, z);
		return true;
	}
	// The failed read leaves the stream in an error state in which further reads fail, so it is
	// cleared before the words are read again.
	words.clear();
	words.seekg(start);
	return ReadPosition(words, position);
}

void Script::VerbCreate(std::istringstream& words)
{
	std::string name;
	Position position;
	int player = 0;
	if (!(words >> name) || !ReadPlacement(words, position) || !(words >> player))
		return Fail("create needs a template, a place and a player");
	// CreateObject gives no id back here, so the new object is found by comparing the player's
	// list before and after. With 5 and 6 before and 5, 6 and 9 after, 9 is the new one. This list
	// must be taken before the command is sent.
	const std::vector<ObjectID> before = PlayerObjects(player);
	dCreateObject* data = New<dCreateObject>();
	data->id = Widen(name);
	data->settings.player = player;
	data->position = position;
	data->useTarget = false;
	data->angle = 0.f;
	Command("CreateObject", data);
	// The new object is the selected one, and one of the made.
	for (ObjectID id : PlayerObjects(player))
		if (std::find(before.begin(), before.end(), id) == before.end())
		{
			// If nothing new turns up, the former selection stays. If several objects do, all join
			// m_Made and the last one listed ends up selected.
			m_Selected = id;
			m_Selection = { id };
			m_Made.push_back(id);
		}
}

void Script::VerbSelectMade(std::istringstream&)
{
	if (m_Made.empty())
		return Fail("no object was made");
	// The first object made becomes the single selected one, so a following move or rotate acts on
	// it alone while delete takes them all.
	m_Selection = m_Made;
	m_Selected = m_Made[0];
}

void Script::VerbSelect(std::istringstream& words)
{
	int player = 0;
	if (!(words >> player))
		return Fail("select needs a player");
	const std::vector<ObjectID> ids = PlayerObjects(player);
	if (ids.empty())
		Fail("player %d owns no object", player);
	else
	{
		m_Selected = ids[0];
		m_Selection = { ids[0] };
	}
}

void Script::VerbSelectAt(std::istringstream& words)
{
	int x = 0, y = 0;
	if (!(words >> x >> y))
		return Fail("select-at needs x and y");
	const ObjectID id = Pick(x, y);
	if (!id)
		Fail("no object is at (%d, %d)", x, y);
	m_Selected = id;
	m_Selection = { id };
}

void Script::VerbSelectAll(std::istringstream& words)
{
	int player = 0;
	if (!(words >> player))
		return Fail("select-all needs a player");
	m_Selection = PlayerObjects(player);
	if (m_Selection.empty())
		return Fail("player %d owns no object", player);
	m_Selected = m_Selection[0];
}

void Script::VerbPick(std::istringstream& words)
{
	int x = 0, y = 0;
	std::string what;
	if (!(words >> x >> y >> what) || (what != "selected" && what != "other" && what != "none"))
		return Fail("pick needs x, y and selected, other or none");
	const ObjectID id = Pick(x, y);
	// Id 0 is tested first because m_Selected also starts as 0. An empty spot is then "none" and
	// not "selected" when nothing has been selected yet.
	const std::string found = !id ? "none" : id == m_Selected ? "selected" : "other";
	if (found != what)
		Fail("PickObject at (%d, %d) finds %s (%llu), not %s", x, y, found.c_str(), (unsigned long long)id, what.c_str());
}

void Script::VerbMove(std::istringstream& words)
{
	Position position;
	if (!ReadPlacement(words, position))
		return Fail("move needs a place");
	dMoveObject* data = New<dMoveObject>();
	// Only m_Selected moves. After select-all that is the first object of the list, not the whole
	// selection.
	data->id = m_Selected;
	data->position = position;
	Command("MoveObject", data);
}

void Script::VerbObjects(std::istringstream& words)
{
	int player = 0;
	size_t expected = 0;
	if (!(words >> player >> expected))
		return Fail("objects needs a player and a count");
	const size_t count = PlayerObjects(player).size();
	if (count != expected)
		Fail("player %d owns %d objects, not %d", player, (int)count, (int)expected);
}

void Script::VerbSelectionPreview(std::istringstream&)
{
	mSetSelectionPreview* msg = New<mSetSelectionPreview>();
	msg->ids = m_Selection;
	Send(msg);
}

void Script::VerbRotate(std::istringstream& words)
{
	// Allocated before the words are read, so each early return below has to delete it. Once it is
	// passed to Command it must not be freed here.
	dRotateObject* data = New<dRotateObject>();
	data->id = m_Selected;
	data->useTarget = false;
	data->angle = 0.f;
	std::string word;
	if (!(words >> word))
	{
		Delete(data);
		return Fail("rotate needs an angle or \"to\" and a position");
	}
	// Any word other than "to" goes through strtof as the angle, so "nan" and "inf" reach the
	// engine as well.
	if (word == "to")
	{
		data->useTarget = true;
		// ReadPosition has already reported the fault, so this path only frees the record.
		if (!ReadPosition(words, data->target))
			return Delete(data);
	}
	else
		data->angle = strtof(word.c_str(), nullptr);
	Command("RotateObject", data);
}

void Script::VerbDelete(std::istringstream&)
{
	dDeleteObjects* data = New<dDeleteObjects>();
	// The selection is left as it is, so later lines still refer to the deleted ids until
	// something else is selected.
	data->ids = m_Selection;
	Command("DeleteObjects", data);
}

void Script::VerbSetOwner(std::istringstream& words)
{
	int player = 0;
	if (!(words >> player))
		return Fail("set-owner needs a player");
	dSetObjectSettings* data = New<dSetObjectSettings>();
	data->view = 1;
	data->id = m_Selected;
	data->settings.player = player;
	Command("SetObjectSettings", data);
}

void Script::VerbOwnerIs(std::istringstream& words)
{
	int player = 0;
	if (!(words >> player))
		return Fail("owner-is needs a player");
	qGetObjectSettings* query = New<qGetObjectSettings>();
	query->view = 1;
	query->id = m_Selected;
	Ask(query);
	const int owner = (int)query->settings.player;
	Delete(query);
	if (owner != player)
		Fail("the selected object's owner is %d, not %d", owner, player);
}

void Script::VerbPreview(std::istringstream& words)
{
	std::string name;
	Position position;
	int player = 0;
	if (!(words >> name) || !ReadPosition(words, position) || !(words >> player))
		return Fail("preview needs a template (- for none), a position and a player");
	mObjectPreview* msg = New<mObjectPreview>();
	// Words are split at blanks, so a script cannot write an empty name. The "-" stands in for it.
	msg->id = Widen(name == "-" ? std::string() : name);
	msg->settings.player = player;
	msg->position = position;
	Send(msg);
}

void Script::VerbObjectsList(std::istringstream& words)
{
	qGetObjectsList* query = New<qGetObjectsList>();
	Ask(query);
	const std::vector<sObjectsListItem> items = query->objects.Unwrap();
	Delete(query);
	std::vector<std::wstring> ids;
	// The answer is a list of items, not of names, so the ids are collected first for ExpectNames.
	// That reports each wanted word that is missing and ignores additional ids.
	for (const sObjectsListItem& item : items)
		ids.push_back(item.id.Unwrap());
	ExpectNames(words, ids, "listed objects");
}

}	// namespace DrevosUI
