// The game the menu starts: the sample scenario, player 1 at the machine and
// player 2 the skirmish bot, or both players people in a network game.

var g_SkirmishMap = "twin_hills";
var g_SkirmishAI = "skirmishbot";

function skirmishAttributes(networked, playerName)
{
	var playerData = [{ "Name": playerName || "Player" }];
	playerData.push(networked ? { "Name": "Player 2" } : { "Name": "Computer", "AI": g_SkirmishAI });
	return {
		"mapType": "scenario",
		"map": g_SkirmishMap,
		"settings": { "PlayerData": playerData }
	};
}

// The name the options page keeps in the user's configuration, else the
// system's user name.
function playerName()
{
	var name = g_ConfigDB.user.playername;
	return name ? name : Engine.GetDefaultPlayerName();
}

// A name as the configuration file can hold it: one line without double
// quotes, trimmed.
function cleanPlayerName(name)
{
	return String(name).replace(/["\x00-\x1f\x7f]/g, "").trim();
}

// Connects to the host at the address and waits on the loading page; a
// failure to connect is shown over the current page.
function joinGame(address)
{
	try
	{
		Engine.StartNetworkJoin(playerName(), address);
	}
	catch (e)
	{
		messageBox("Joining failed", String(e.message || e));
		return;
	}
	Engine.SwitchGuiPage("page_loading.xml", { "isNetworked": true, "isHost": false, "address": address });
}

// A message box over the current page; a message known to fit in the box
// may do without a scroll bar.
function messageBox(title, message, short)
{
	Engine.PushGuiPage("page_msgbox.xml", {
		"width": 420,
		"height": 200,
		"mode": 2,
		"title": title,
		"message": message,
		"scrollbar": !short
	});
}
