// The game's system components other than the player manager, as small as
// the tests need them.

// What the AI players see of the game each turn: the turn number, every
// counting entity with its count, and the entities with hitpoints as "units".
// The units are columns of "count" rows, one row per entity in ascending id
// order, so that the view crosses to the AI players as a few blocks of
// numbers instead of an object per entity: "id", "owner", "x", "z" and
// "hitpoints" hold the numbers themselves; "classes" holds for each row an
// index into "classLists" (lists of class names, one per kind of entity) and
// "order" an index into "orders", the names of what the entities are doing
// ("idle", "walking", "attacking", or "" for an entity that takes no orders).
function AIInterface() {}

// The components each entity's row is read from, looked up once per entity:
// kept by the entity's Health component, so that an entity made anew (a
// loaded game's included) is looked up again, and beside the interface, not
// in it, since they are no part of its saved state.
var g_AIViewComponents = new WeakMap();

AIInterface.prototype.Init = function()
{
	this.turn = 0;
	// The name of an image the AI players should dump, or "" for none.
	this.dumpImage = "";
};

AIInterface.prototype.OnUpdate = function(msg)
{
	++this.turn;
};

AIInterface.prototype.GetRepresentation = function()
{
	var entities = [];
	for (var ent of Engine.GetEntitiesWithInterface(IID_Counter))
		entities.push({ "id": ent, "updates": Engine.QueryInterface(ent, IID_Counter).GetUpdates() });

	var all = Engine.GetEntitiesWithInterface(IID_Health);
	var id = new Uint32Array(all.length), owner = new Int32Array(all.length);
	var x = new Float64Array(all.length), z = new Float64Array(all.length), hitpoints = new Float64Array(all.length);
	var classes = new Uint16Array(all.length), order = new Uint8Array(all.length);
	// Entities of one template share their list of classes (Identity), so
	// the lists are told apart by identity.
	var classLists = [], classIndex = new Map(), orders = [], orderIndex = new Map();
	var count = 0;
	for (var ent of all)
	{
		var cmpHealth = Engine.QueryInterface(ent, IID_Health);
		var cmps = g_AIViewComponents.get(cmpHealth);
		if (!cmps)
		{
			cmps = {
				"position": Engine.QueryInterface(ent, IID_Position),
				"ownership": Engine.QueryInterface(ent, IID_Ownership),
				"identity": Engine.QueryInterface(ent, IID_Identity),
				"unitAI": Engine.QueryInterface(ent, IID_UnitAI)
			};
			g_AIViewComponents.set(cmpHealth, cmps);
		}
		var cmpPosition = cmps.position;
		var cmpOwnership = cmps.ownership;
		if (!cmpPosition || !cmpPosition.IsInWorld() || !cmpOwnership)
			continue;
		var pos = cmpPosition.GetPosition2D();
		var cmpIdentity = cmps.identity;
		var cmpUnitAI = cmps.unitAI;
		var list = cmpIdentity ? cmpIdentity.GetClassesList() : [];
		var c = classIndex.get(list);
		if (c === undefined)
		{
			c = classLists.length;
			classLists.push(list);
			classIndex.set(list, c);
		}
		var state = cmpUnitAI ? cmpUnitAI.GetState() : "";
		var o = orderIndex.get(state);
		if (o === undefined)
		{
			o = orders.length;
			orders.push(state);
			orderIndex.set(state, o);
		}
		id[count] = ent;
		owner[count] = cmpOwnership.GetOwner();
		x[count] = pos.x;
		z[count] = pos.y;
		hitpoints[count] = cmpHealth.GetHitpoints();
		classes[count] = c;
		order[count] = o;
		++count;
	}
	var units = {
		"count": count,
		"id": id.slice(0, count),
		"owner": owner.slice(0, count),
		"x": x.slice(0, count),
		"z": z.slice(0, count),
		"hitpoints": hitpoints.slice(0, count),
		"classes": classes.slice(0, count),
		"classLists": classLists,
		"order": order.slice(0, count),
		"orders": orders
	};
	return { "turn": this.turn, "entities": entities, "units": units, "dumpImage": this.dumpImage };
};

Engine.RegisterComponentType(IID_AIInterface, "AIInterface", AIInterface);

// The GUI's calls into the simulation. They only read: the GUI must never
// change the synchronised state except through commands.
function GuiInterface() {}

GuiInterface.prototype.Serialize = null;

GuiInterface.prototype.Init = function() {};

GuiInterface.prototype.ScriptCall = function(player, name, data)
{
	var call = GuiInterface.calls[name];
	return call ? call(player, data) : undefined;
};

GuiInterface.calls = {
	"GetTurn": function()
	{
		return Engine.QueryInterface(SYSTEM_ENTITY, IID_Timer).GetTurns();
	},

	// The players (gaia first) with their names, civilisations, colours and
	// states, the time played in seconds, and the winner (0 while the game
	// goes on).
	"GetSimulationState": function(player)
	{
		var ret = { "players": [], "timeElapsed": 0, "winner": 0, "turn": 0 };
		var cmpTimer = Engine.QueryInterface(SYSTEM_ENTITY, IID_Timer);
		if (cmpTimer)
		{
			ret.turn = cmpTimer.GetTurns();
			ret.timeElapsed = cmpTimer.GetTime();
		}
		var cmpEndGame = Engine.QueryInterface(SYSTEM_ENTITY, IID_EndGameManager);
		if (cmpEndGame)
			ret.winner = cmpEndGame.GetWinner();
		var cmpPlayerManager = Engine.QueryInterface(SYSTEM_ENTITY, IID_PlayerManager);
		var n = cmpPlayerManager ? cmpPlayerManager.GetNumPlayers() : 0;
		for (var i = 0; i < n; ++i)
		{
			var cmpPlayer = Engine.QueryInterface(cmpPlayerManager.GetPlayerByID(i), IID_Player);
			if (cmpPlayer)
				ret.players.push({ "name": cmpPlayer.GetName(), "civ": cmpPlayer.GetCiv(),
					"colour": cmpPlayer.GetColour(), "state": cmpPlayer.GetState() });
		}
		return ret;
	},

	// What the session shows of one entity; null for an entity that does
	// not exist (any more).
	"GetEntityState": function(player, ent)
	{
		if (typeof ent != "number")
			return null;
		var cmpTemplateManager = Engine.QueryInterface(SYSTEM_ENTITY, IID_TemplateManager);
		var template = cmpTemplateManager ? cmpTemplateManager.GetCurrentTemplateName(ent) : "";
		if (!template)
			return null;
		var ret = { "id": ent, "template": template };
		var cmpIdentity = Engine.QueryInterface(ent, IID_Identity);
		if (cmpIdentity)
			ret.identity = { "civ": cmpIdentity.GetCiv(), "genericName": cmpIdentity.GetGenericName(),
				"specificName": cmpIdentity.GetSpecificName(), "classes": cmpIdentity.GetClassesList() };
		var cmpPosition = Engine.QueryInterface(ent, IID_Position);
		if (cmpPosition && cmpPosition.IsInWorld())
			ret.position = cmpPosition.GetPosition();
		var cmpOwnership = Engine.QueryInterface(ent, IID_Ownership);
		ret.player = cmpOwnership ? cmpOwnership.GetOwner() : -1;
		var cmpHealth = Engine.QueryInterface(ent, IID_Health);
		if (cmpHealth)
		{
			ret.hitpoints = cmpHealth.GetHitpoints();
			ret.maxHitpoints = cmpHealth.GetMaxHitpoints();
		}
		var cmpAttack = Engine.QueryInterface(ent, IID_Attack);
		if (cmpAttack)
			ret.attack = { "damage": cmpAttack.GetDamage(), "range": cmpAttack.GetRange().max,
				"repeatTime": cmpAttack.GetRepeatTime() };
		var cmpUnitAI = Engine.QueryInterface(ent, IID_UnitAI);
		if (cmpUnitAI)
			ret.unitAI = { "state": cmpUnitAI.GetState(), "target": cmpUnitAI.GetTarget() };
		return ret;
	},

	// { entities, colour {r, g, b, a} }: the outline the selected entities
	// are drawn with (alpha 0 for none). Only what is drawn changes.
	"SetSelectionHighlight": function(player, data)
	{
		if (!data || !Array.isArray(data.entities) || !data.colour)
			return;
		for (var ent of data.entities)
		{
			var cmpSelectable = typeof ent == "number" ? Engine.QueryInterface(ent, IID_Selectable) : null;
			if (cmpSelectable)
				cmpSelectable.SetSelectionHighlight(data.colour);
		}
	}
};

Engine.RegisterComponentType(IID_GuiInterface, "GuiInterface", GuiInterface);

function Timer() {}

Timer.prototype.Init = function()
{
	this.turns = 0;
	this.time = 0;
};

Timer.prototype.OnUpdate = function(msg)
{
	++this.turns;
	this.time += msg.turnLength;
};

Timer.prototype.GetTurns = function()
{
	return this.turns;
};

// Seconds played.
Timer.prototype.GetTime = function()
{
	return this.time;
};

Engine.RegisterComponentType(IID_Timer, "Timer", Timer);

// The victory condition: a player who has lost its last unit and its last
// building is defeated, and when one player alone is left undefeated it has
// won and the game is over. Players who never had units or buildings (maps
// without armies) are never defeated.
function EndGameManager() {}

EndGameManager.prototype.Init = function()
{
	// Players who lost a unit or building since the last check, ascending.
	this.losers = [];
	this.winner = 0;
};

EndGameManager.prototype.GetWinner = function() { return this.winner; };

// Whether the entity keeps its owner in the game: a unit or a building.
EndGameManager.prototype.Counts = function(ent)
{
	var cmpIdentity = Engine.QueryInterface(ent, IID_Identity);
	return !!(cmpIdentity && (cmpIdentity.HasClass("Unit") || cmpIdentity.HasClass("Structure")));
};

EndGameManager.prototype.IsStanding = function(ent)
{
	var cmpHealth = Engine.QueryInterface(ent, IID_Health);
	return !!(cmpHealth && cmpHealth.IsAlive() && this.Counts(ent));
};

// A dead entity's owner changes to -1 as it is destroyed, while its
// components still answer.
EndGameManager.prototype.OnGlobalOwnershipChanged = function(msg)
{
	if (msg.from > 0 && this.losers.indexOf(msg.from) == -1 && this.Counts(msg.entity))
	{
		this.losers.push(msg.from);
		this.losers.sort((a, b) => a - b);
	}
};

EndGameManager.prototype.OnUpdate = function(msg)
{
	if (!this.losers.length || this.winner)
		return;
	var cmpRangeManager = Engine.QueryInterface(SYSTEM_ENTITY, IID_RangeManager);
	var cmpPlayerManager = Engine.QueryInterface(SYSTEM_ENTITY, IID_PlayerManager);
	if (!cmpRangeManager || !cmpPlayerManager)
		return;
	var losers = this.losers;
	this.losers = [];
	for (var player of losers)
	{
		var cmpPlayer = Engine.QueryInterface(cmpPlayerManager.GetPlayerByID(player), IID_Player);
		if (cmpPlayer && cmpPlayer.GetState() == "active" &&
		    !cmpRangeManager.GetEntitiesByPlayer(player).some(ent => this.IsStanding(ent)))
			cmpPlayer.SetState("defeated");
	}
	var active = [];
	for (var i = 1; i < cmpPlayerManager.GetNumPlayers(); ++i)
	{
		var cmpPlayer = Engine.QueryInterface(cmpPlayerManager.GetPlayerByID(i), IID_Player);
		if (cmpPlayer && cmpPlayer.GetState() == "active")
			active.push(cmpPlayer);
	}
	if (active.length == 1)
	{
		active[0].SetState("won");
		this.winner = active[0].GetPlayerID();
	}
};

Engine.RegisterComponentType(IID_EndGameManager, "EndGameManager", EndGameManager);
