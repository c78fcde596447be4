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
	"4": "The host refused the password.",
	"7": "The host went on without you: your game did not load the map in time.",
	"8": "The host's game is full."
};

function init(data)
{
	g_Data = data || {};
	if (g_Data.isNetworked)
	{
		getGUIObjectByName("loadingStatus").caption = g_Data.isHost ? "Waiting for a second player..." : "Connecting...";
		showButtons(false, true);
	}
}

// The buttons under the status: side by side when both show, the one alone
// in the middle.
function showButtons(start, cancel)
{
	var startButton = getGUIObjectByName("loadingStart");
	var cancelButton = getGUIObjectByName("loadingCancel");
	startButton.hidden = !start;
	cancelButton.hidden = !cancel;
	startButton.size = cancel ? "50%-160 40%+100 50%-10 40%+132" : "50%-75 40%+100 50%+75 40%+132";
	cancelButton.size = start ? "50%+10 40%+100 50%+160 40%+132" : "50%-75 40%+100 50%+75 40%+132";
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
				"Could not connect to the host" + (g_Data.address ? " at " + g_Data.address : "") + ": " +
				(message.failure || "no game answered") + ".");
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
		showButtons(count >= 2, true);
	}
	else if (message.type == "playernotice" && message.notice == "waiting" && !message.self)
		setStatus("Waiting for " + message.name + " to load the map (" + message.seconds + " s)...");
	else if (message.type == "start")
	{
		showButtons(false, false);
		setStatus("Loading the map...");
	}
}

function startNetworkGame()
{
	showButtons(false, !getGUIObjectByName("loadingCancel").hidden);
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
