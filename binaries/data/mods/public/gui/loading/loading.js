// The loading page. A single-player game is already loading when it opens;
// a network game waits for its players (the host starts it) and for the
// server's start. The engine calls reallyStartGame once the map is loaded.

var g_Data;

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
	for (var message; (message = Engine.PollNetworkClient()) !== undefined;)
		handleNetMessage(message);
}

function handleNetMessage(message)
{
	if (message.type == "netstatus")
	{
		if (message.status == "disconnected")
			leaveToMenu("The connection to the host was lost.");
		else if (message.status == "connected")
			setStatus("Connected; waiting for the host...");
	}
	else if (message.type == "players" && g_Data.isHost)
	{
		var count = Object.keys(message.hosts || {}).length;
		// The second machine to arrive plays the second side.
		var guids = Object.keys(message.hosts || {});
		for (var i = 0; i < guids.length; ++i)
			if (message.hosts[guids[i]].player == -1 && i < 2)
				Engine.AssignNetworkPlayer(i + 1, guids[i]);
		setStatus(count >= 2 ? "Both players are here." : "Waiting for a second player...");
		showButtons(count >= 2, true);
	}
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
