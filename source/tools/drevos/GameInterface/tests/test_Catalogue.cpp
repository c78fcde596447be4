// The editor's message catalogue: every name the user interface may send, by
// family, with the table it belongs in. A name is registered in exactly one
// table (commands only under "c" + name), and nothing outside the catalogue is
// registered. The families listed as complete must have every name; the others
// join the list as their handlers are built.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

using namespace DrevosMessage;

namespace {

// One row of the catalogue. Messages and queries end up in the same handler table and are listed
// apart for the separate totals; commands are written without the "c" that their table's keys
// carry.
struct Family
{
	const char* name;
	// False relaxes one direction only: names not yet registered are let pass, but whatever is
	// registered must still be in the catalogue.
	bool complete;	// all its handlers stand
	std::vector<std::string> messages, queries, commands;
};

const std::vector<Family>& Catalogue()
{
	// Built on the first call and kept, so both tests read the same rows through a reference that
	// stays valid.
	static const std::vector<Family> families = {
		{ "command control", true, { "DoCommand", "UndoCommand", "RedoCommand", "MergeCommand" }, {}, {} },
		{ "graphics set-up and views", false,
			{ "Init", "InitGraphics", "Shutdown", "RenderEnable", "SetViewParamB", "SetViewParamC", "SetViewParamS", "SetCanvas", "ResizeScreen", "RenderStyle", "SetActorViewer" },
			{ "Exit" }, {} },
		{ "miscellaneous", false,
			{ "JavaScript", "GuiSwitchPage", "GuiMouseButtonEvent", "GuiMouseMotionEvent", "GuiKeyEvent", "GuiCharEvent", "SimStateSave", "SimStateRestore", "SimPlay", "MessageTrace", "Screenshot" },
			{ "SimStateDebugDump", "Ping", "CinemaRecord" }, {} },
		{ "map", false, { "LoadMap", "SaveMap", "LoadPlayerSettings" }, { "GenerateMap", "GetMapSettings", "GetMapSizes", "GetRMSData" }, { "SetMapSettings", "ResizeMap" } },
		{ "player data", false, {}, { "GetCivData", "GetPlayerDefaults", "GetAIData" }, {} },
		{ "brushes", true, { "Brush", "BrushPreview" }, {}, {} },
		{ "terrain painting", true, {}, { "GetTerrainGroups", "GetTerrainGroupPreviews", "GetTerrainPassabilityClasses" }, { "PaintTerrain", "ReplaceTerrain", "FillTerrain" } },
		{ "objects", false, { "ObjectPreview", "SetSelectionPreview" }, { "GetObjectsList", "PickObject", "GetObjectSettings", "GetPlayerObjects" },
			{ "CreateObject", "MoveObject", "RotateObject", "DeleteObjects", "SetObjectSettings" } },
		{ "camera control", false, { "ScrollConstant", "Scroll", "SmoothZoom", "RotateAround", "LookAt", "CameraReset", "SetView" }, { "GetView" }, {} },
		{ "environment", true, {}, { "GetEnvironmentSettings", "GetSkySets" }, { "SetEnvironmentSettings" } },
		{ "elevation", true, {}, {}, { "AlterElevation", "SmoothElevation", "FlattenElevation" } },
		{ "cinematics", true, { "CinemaEvent" }, { "GetCinemaPaths", "GetCameraInfo" }, { "SetCinemaPaths" } },
		{ "triggers", false, { "TriggerToggleSelector" }, { "GetTriggerData", "GetTriggerChoices", "GetWorldPosition" }, { "SetAllTriggers" } },
	};
	return families;
}

// Checks the list itself, not the handlers. The totals count every entry while the set drops
// repeats: 42 + 26 + 16 = 84, so 84 distinct names mean that none occurs twice, not even as a
// message in one family and a command in another. A new name raises its own total and the last
// number by one.
TEST(Catalogue, HoldsEightyFourDistinctNames)
{
	std::set<std::string> names;
	size_t messages = 0, queries = 0, commands = 0;
	for (const Family& family : Catalogue())
	{
		messages += family.messages.size();
		queries += family.queries.size();
		commands += family.commands.size();
		for (const std::vector<std::string>* list : { &family.messages, &family.queries, &family.commands })
			names.insert(list->begin(), list->end());
	}
	EXPECT_EQ(42u, messages);
	EXPECT_EQ(26u, queries);
	EXPECT_EQ(16u, commands);
	EXPECT_EQ(84u, names.size());
}

TEST(Catalogue, EveryRegisteredNameIsInItsOneTable)
{
	// Comes before the tables are looked at, since the checks below need them filled.
	RegisterHandlers();
	const msgHandlers& msgs = GetMsgHandlers();
	const cmdHandlers& cmds = GetCmdHandlers();

	// The keys allowed in each table, gathered family by family for the two loops at the end.
	std::set<std::string> catalogueMsgs, catalogueCmds;
	for (const Family& family : Catalogue())
	{
		catalogueMsgs.insert(family.messages.begin(), family.messages.end());
		catalogueMsgs.insert(family.queries.begin(), family.queries.end());
		for (const std::string& name : family.commands)
		{
			catalogueCmds.insert("c" + name);
			// These three checks hold for incomplete families too. For PaintTerrain they rule out
			// "PaintTerrain" and "cPaintTerrain" among the messages and a bare "PaintTerrain"
			// among the commands.
			EXPECT_EQ(0u, msgs.count(name)) << "command " << name << " in the message table";
			EXPECT_EQ(0u, msgs.count("c" + name)) << "command " << name << " in the message table";
			EXPECT_EQ(0u, cmds.count(name)) << "command " << name << " registered without its \"c\"";
		}

		// From here on a name must be present, which is asked of complete families only: "map" may
		// still lack LoadMap, but "brushes" may not lack Brush.
		if (!family.complete)
			continue;
		for (const std::vector<std::string>* list : { &family.messages, &family.queries })
			for (const std::string& name : *list)
				EXPECT_EQ(1u, msgs.count(name)) << family.name << ": " << name << " not registered";
		for (const std::string& name : family.commands)
			EXPECT_EQ(1u, cmds.count("c" + name)) << family.name << ": c" << name << " not registered";
	}

	// The stand-in library's own test messages (TestHandlers.h) may be
	// registered too.
	catalogueMsgs.insert("GetTestValue");
	catalogueCmds.insert("cTestAdd");
	// The opposite direction, from the tables to the catalogue: a mistyped or unlisted name fails
	// here even when its family is incomplete. It has to follow the loop over the families,
	// because both sets must be full by now.
	for (const msgHandlers::value_type& entry : msgs)
		EXPECT_EQ(1u, catalogueMsgs.count(entry.first)) << "message " << entry.first << " is not in the catalogue";
	for (const cmdHandlers::value_type& entry : cmds)
		EXPECT_EQ(1u, catalogueCmds.count(entry.first)) << "command " << entry.first << " is not in the catalogue";
}

}	// namespace
