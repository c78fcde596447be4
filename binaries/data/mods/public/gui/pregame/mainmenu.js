// The main menu: starts a skirmish against the computer, hosts or joins a
// network game, and opens the options page and the about box over itself.

var g_Version = "0.1";
var g_InitData;
var g_HotloadData;
var g_Opened = 0;

function init(data, hotloadData)
{
	g_InitData = data;
	g_HotloadData = hotloadData;
	if (hotloadData)
		g_Opened = hotloadData.opened;
	// A game that ended with a message (a lost connection, say) shows it here.
	if (data && data.message)
		messageBox(data.title || "Game ended", data.message);
}

// What a reload of this page keeps.
function getHotloadData()
{
	return { "opened": g_Opened };
}

// A map that could not be loaded lands here with the reason.
function cancelOnError(message)
{
	messageBox("Loading failed", message);
}

function startSinglePlayer()
{
	var attribs = skirmishAttributes(false, playerName());
	Engine.StartGame(attribs, 1);
	Engine.SwitchGuiPage("page_loading.xml", { "attribs": attribs, "isNetworked": false });
}

function hostGame()
{
	try
	{
		Engine.StartNetworkHost(playerName());
	}
	catch (e)
	{
		messageBox("Hosting failed", String(e.message || e));
		return;
	}
	var attribs = skirmishAttributes(true, playerName());
	Engine.SetNetworkGameAttributes(attribs);
	Engine.SwitchGuiPage("page_loading.xml", { "attribs": attribs, "isNetworked": true, "isHost": true });
}

function openOptions()
{
	g_Opened++;
	Engine.PushGuiPage("page_options.xml", { "from": "pregame" });
}

function showAbout()
{
	messageBox("About", "Orvane, a game of the Velmora engine.", true);
}
