// The loading page. A single-player game is already loading when it opens;
// a network game waits for its players (the host starts it) and for the
// server's start. The engine calls reallyStartGame once the map is loaded.

var g_Data;
// Whether the connection to the host was ever made: a connection that never
// came up failed, one that went down was lost.
var g_Connected = false;
// Why the host ended the connection, by the reason it gave.
var g_RefusalReasons = {
	"1": "The host has left.",
	"2": "The host plays another version of the game.",
	"3": "The host's game has already started.",
	"4": "The host refused the password."
};

function init(data)
{
	g_Data = data || {};
	if (g_Data.isNetworked)
	{
		getGUIObjectByName("loadingStatus").caption = g_Data.isHost ? "Waiting for a second player..." : "Connecting...";
		getGUIObjectByName("loadingCancel").hidden = false;
	}
}

function setStatus(text)
{
	getGUIObjectByName("loadingStatus").caption = text;
}

function onTick()
{
	if (!g_Data.isNetworked)
		return;
	// A game that could not even be set up.
	if (g_Data.failure)
	{
		leaveToMenu(g_Data.failure);
		return;
	}
	for (var message; (message = Engine.PollNetworkClient()) !== undefined;)
		handleNetMessage(message);
}

function handleNetMessage(message)
{
	if (message.type == "netstatus")
	{
		if (message.status == "disconnected")
			leaveToMenu(g_Connected ? (g_RefusalReasons[message.reason] || "The connection to the host was lost.") :
				"Could not connect to the host" + (g_Data.address ? " at " + g_Data.address : "") + ": no game answered.");
		else if (message.status == "connected")
		{
			g_Connected = true;
			setStatus("Connected; waiting for the host...");
		}
	}
	else if (message.type == "players")
	{
		// The session tells who left from the players the game began with.
		g_Data.players = message.hosts || {};
		if (!g_Data.isHost)
			return;
		var count = Object.keys(message.hosts || {}).length;
		// The second machine to arrive plays the second side.
		var guids = Object.keys(message.hosts || {});
		for (var i = 0; i < guids.length; ++i)
			if (message.hosts[guids[i]].player == -1 && i < 2)
				Engine.AssignNetworkPlayer(i + 1, guids[i]);
		setStatus(count >= 2 ? "Both players are here." : "Waiting for a second player...");
		getGUIObjectByName("loadingStart").hidden = count < 2;
	}
	else if (message.type == "start")
	{
		getGUIObjectByName("loadingStart").hidden = true;
		getGUIObjectByName("loadingCancel").hidden = true;
		setStatus("Loading the map...");
	}
}

function startNetworkGame()
{
	getGUIObjectByName("loadingStart").hidden = true;
	Engine.StartNetworkGame();
}

function leaveToMenu(message)
{
	Engine.DisconnectNetworkGame();
	Engine.SwitchGuiPage("page_pregame.xml", message ? { "title": "Network game", "message": message } : undefined);
}

// The map finished loading: the game begins.
function reallyStartGame()
{
	Engine.SwitchGuiPage("page_session.xml", g_Data);
}

function cancelOnError(message)
{
	Engine.DisconnectNetworkGame();
	Engine.SwitchGuiPage("page_pregame.xml", { "title": "Loading failed", "message": message });
}
