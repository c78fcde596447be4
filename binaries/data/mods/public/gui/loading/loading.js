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
