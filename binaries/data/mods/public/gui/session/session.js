// The game session: selection by click and by dragged box, orders by right
// click (an enemy under the cursor is attacked, anywhere else is walked to;
// a right click on the minimap walks there too), the selected units'
// hitpoints, and the end of the game.
//
// Orders go only through Engine.PostNetworkCommand, so they reach every
// simulation of the game in the same turn.

var g_Selection = new EntitySelection();
var g_PlayerID = -1;
var g_Data;
// The left button's press: where, and whether it turned into a box.
var g_DragStart = null;
var g_Dragging = false;
var g_GameOver = false;

const DRAG_THRESHOLD = 4;
const SDL_BUTTON_LEFT = 1;
const SDL_BUTTON_RIGHT = 3;

function init(data)
{
	g_Data = data || {};
	g_PlayerID = Engine.GetPlayerID();
	updateTopPanel();
}

function onTick()
{
	g_PlayerID = Engine.GetPlayerID();
	var states = {};
	for (var ent of g_Selection.get())
	{
		var state = Engine.GuiInterfaceCall("GetEntityState", ent);
		if (state)
			states[ent] = state;
	}
	g_Selection.update(states);
	updateSelectionPanel(states);
	updateTopPanel();
	if (g_Data.isNetworked)
		for (var message; (message = Engine.PollNetworkClient()) !== undefined;)
			handleNetMessage(message);
}

function handleNetMessage(message)
{
	if (message.type == "netstatus" && message.status == "disconnected")
		// Only the host's leaving closes the connection with the shut-down
		// reason; a host that vanished or a broken line gives none.
		leaveGame(message.reason == 1 && !g_Data.isHost ? "The host has left the game; the game is over." :
			message.reason == 7 ? "The host went on without you: your game did not answer for too long." :
			"The connection to the other player was lost.");
	else if (message.type == "players")
		notePlayersWhoLeft(message.hosts || {});
	else if (message.type == "playernotice")
		notePlayerNotice(message);
}

// Whom the game waits for, who is back, and whose game went out of sync.
function notePlayerNotice(message)
{
	var who = message.host ? "the host" : message.name;
	if (message.self)
		return;
	if (message.notice == "waiting")
		showNotice("The game waits for " + who + ": no answer for " + message.seconds + " s.");
	else if (message.notice == "back")
		showNotice((message.host ? "The host" : who) + " answers again; the game goes on.");
	else if (message.notice == "outofsync")
		showNotice("The game of " + who + " is out of sync with the others' since turn " + message.turn + ".");
}

// The server sends the players again whenever one goes: whoever is no longer
// among them has left.
function notePlayersWhoLeft(hosts)
{
	var before = g_Data.players || {};
	var remaining = Object.keys(hosts).length;
	for (var guid in before)
		if (!(guid in hosts))
			showNotice(before[guid].name + " has left the game; " +
				(remaining <= 1 ? "you play on alone." : "the game goes on without them."));
	g_Data.players = hosts;
}

function showNotice(text)
{
	var notice = getGUIObjectByName("sessionNotice");
	notice.caption = text;
	notice.hidden = false;
}

// The top bar's colour (its opaque sprite "dialog"), under the names.
const TOP_BAR_COLOUR = [20, 24, 30];

// Relative luminance of an sRGB colour of 0..255 components.
function luminance(rgb)
{
	var linear = rgb.map(c => {
		c /= 255;
		return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
	});
	return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

function contrastRatio(a, b)
{
	var la = luminance(a), lb = luminance(b);
	return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// A player's colour (components 0..1), lightened towards white just enough
// for its name to read on the top bar at a contrast of at least 4.5:1.
function readableOnTopBar(colour)
{
	var rgb = [colour.r, colour.g, colour.b].map(c => Math.round(Math.max(0, Math.min(1, c)) * 255));
	for (var white = 0; white <= 1; white += 0.05)
	{
		var mixed = rgb.map(c => Math.round(c + (255 - c) * Math.min(white, 1)));
		if (contrastRatio(mixed, TOP_BAR_COLOUR) >= 4.5)
			return mixed;
	}
	return [255, 255, 255];
}

function updateTopPanel()
{
	var sim = Engine.GuiInterfaceCall("GetSimulationState");
	if (!sim)
		return;
	var parts = [];
	for (var i = 1; i < sim.players.length; ++i)
	{
		var p = sim.players[i];
		var colour = readableOnTopBar(p.colour).join(" ");
		parts.push("[color=\"" + colour + "\"]" + p.name + "[/color]" + (p.state == "active" ? "" : " (" + p.state + ")"));
	}
	var seconds = Math.floor(sim.timeElapsed);
	getGUIObjectByName("sessionPlayers").caption = parts.join("  vs  ") + "    " +
		Math.floor(seconds / 60) + ":" + ("0" + seconds % 60).slice(-2);
	// A player is told as soon as it is defeated, even while others fight on
	// or when the last armies fell together and nobody won.
	var me = sim.players[g_PlayerID];
	if ((sim.winner || (me && me.state && me.state != "active")) && !g_GameOver)
	{
		g_GameOver = true;
		var outcome = me && me.state == "won" ? "Victory!" :
			me && me.state == "defeated" ? "Defeat." : sim.players[sim.winner].name + " has won.";
		getGUIObjectByName("gameOverText").caption = outcome;
		getGUIObjectByName("gameOverBox").hidden = false;
		// The log keeps how the game ended for this player.
		log("The game is over for player " + g_PlayerID + ": " + outcome);
	}
}

function updateSelectionPanel(states)
{
	var selected = g_Selection.get();
	var panel = getGUIObjectByName("selectionPanel");
	panel.hidden = !selected.length;
	if (!selected.length)
		return;
	var first = states[selected[0]];
	var name = first.identity ? first.identity.specificName : first.template;
	getGUIObjectByName("selectionName").caption = selected.length == 1 ? name : name + " and " + (selected.length - 1) + " more";
	var health = getGUIObjectByName("selectionHealth");
	var hp = 0, maxHp = 0;
	for (var ent of selected)
		if (states[ent].maxHitpoints)
		{
			hp += states[ent].hitpoints;
			maxHp += states[ent].maxHitpoints;
		}
	health.hidden = !maxHp;
	if (maxHp)
		health.caption = 100 * hp / maxHp;
	var lines = [];
	for (var ent of selected.slice(0, 6))
	{
		var s = states[ent];
		if (s.maxHitpoints)
			lines.push((s.identity ? s.identity.genericName : s.template) + ": " + s.hitpoints + " / " + s.maxHitpoints +
				(s.unitAI ? " (" + s.unitAI.state + ")" : ""));
	}
	getGUIObjectByName("selectionDetails").caption = lines.join("\n");
}

// The selected entities the player may order.
function ownSelection()
{
	return g_Selection.get().filter(ent => {
		var state = Engine.GuiInterfaceCall("GetEntityState", ent);
		return state && state.player == g_PlayerID && state.unitAI;
	});
}

function isEnemy(ent)
{
	var state = Engine.GuiInterfaceCall("GetEntityState", ent);
	return !!(state && state.player > 0 && state.player != g_PlayerID && state.hitpoints > 0);
}

function orderAt(x, y)
{
	var units = ownSelection();
	if (!units.length)
		return;
	var under = Engine.PickEntitiesAtPoint(x, y);
	if (under.length && isEnemy(under[0]))
	{
		Engine.PostNetworkCommand({ "type": "attack", "entities": units, "target": under[0] });
		return;
	}
	var pos = Engine.GetTerrainAtPoint(x, y);
	Engine.PostNetworkCommand({ "type": "walk", "entities": units, "x": pos.x, "z": pos.z });
}

function onMinimapClick(target)
{
	var units = ownSelection();
	if (units.length)
		Engine.PostNetworkCommand({ "type": "walk", "entities": units, "x": target.x, "z": target.z });
}

function setBox(x0, y0, x1, y1)
{
	var box = getGUIObjectByName("selectionBox");
	box.size = Math.min(x0, x1) + " " + Math.min(y0, y1) + " " + Math.max(x0, x1) + " " + Math.max(y0, y1);
	box.hidden = false;
}

// A press begun on the map ends where the button is released, also over a
// panel, which would take the release for itself: a dragged box selects and
// leaves the screen, a click selects what is under it.
function handleInputBeforeGui(ev)
{
	if (ev.type == "mousebuttonup" && ev.button == SDL_BUTTON_LEFT && g_DragStart)
		return handleInputAfterGui(ev);
	return false;
}

// Only what the GUI's own objects did not take arrives here: clicks on the
// map itself.
function handleInputAfterGui(ev)
{
	if (g_GameOver)
		return false;
	if (ev.type == "mousebuttondown" && ev.button == SDL_BUTTON_LEFT)
	{
		g_DragStart = [ev.x, ev.y];
		g_Dragging = false;
		return true;
	}
	if (ev.type == "mousemotion" && g_DragStart)
	{
		if (!g_Dragging && (Math.abs(ev.x - g_DragStart[0]) > DRAG_THRESHOLD || Math.abs(ev.y - g_DragStart[1]) > DRAG_THRESHOLD))
			g_Dragging = true;
		if (g_Dragging)
			setBox(g_DragStart[0], g_DragStart[1], ev.x, ev.y);
		return g_Dragging;
	}
	if (ev.type == "mousebuttonup" && ev.button == SDL_BUTTON_LEFT && g_DragStart)
	{
		if (g_Dragging)
		{
			getGUIObjectByName("selectionBox").hidden = true;
			g_Selection.reset(Engine.PickFriendlyEntitiesInRect(g_DragStart[0], g_DragStart[1], ev.x, ev.y, g_PlayerID));
		}
		else
		{
			var under = Engine.PickEntitiesAtPoint(ev.x, ev.y);
			g_Selection.reset(under.length ? [under[0]] : []);
		}
		g_DragStart = null;
		g_Dragging = false;
		return true;
	}
	if (ev.type == "mousebuttonup" && ev.button == SDL_BUTTON_RIGHT)
	{
		orderAt(ev.x, ev.y);
		return true;
	}
	return false;
}

function leaveGame(message)
{
	if (g_Data.isNetworked)
		Engine.DisconnectNetworkGame();
	else
		endGame();
	Engine.SwitchGuiPage("page_pregame.xml", message ? { "title": "Game ended", "message": message } : undefined);
}
