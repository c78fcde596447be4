// The players' commands. Each is logged in g_CommandLog (no part of the
// state) as "<turn>:<player>:<from>" so that tests can read the order; only
// the latest COMMAND_LOG_LENGTH to 2 * COMMAND_LOG_LENGTH are kept, since the
// bots command every turn and a log of the whole game would grow the script
// heap for as long as the game lasts. The replay's record of the commands is
// the engine's, not this.
//   { type: "count", entity, amount, from }: adds amount (an integer of at
//     most MAX_COUNT_AMOUNT either way) to the Counter of the player's entity.
//   { type: "echo", from }: queues { type: "echoed" } for the next turn.
//   { type: "walk", entities, x, z }: the units walk to the point (each
//     coordinate below 32768 either way).
//   { type: "attack", entities, target }: the units fight the target.
//   { type: "stop", entities }: the units stop and stand idle.
// Orders reach only the entities the commanding player owns: a peer names
// any entity it likes, and must not move another player's units. A command
// of any other shape does nothing: its fields are whatever a peer sent.
Engine.RegisterGlobal("g_CommandLog", []);
var COMMAND_LOG_LENGTH = 1000;
// What the log keeps of a command's "from" (or its type): a peer's text may
// be as long as a message.
var COMMAND_LOG_NAME_LENGTH = 32;
// A Counter stays an integer that the turns' sums keep exact (below 2^53)
// for far longer than any game.
var MAX_COUNT_AMOUNT = 1 << 24;

// An entity id as the engine hands them out; the engine would take any
// number as one (5.5 or 2^32 + 5 as 5).
function IsEntityId(v)
{
	return Number.isInteger(v) && v > 0 && v < 4294967296;
}

function OwnedBy(player, ent)
{
	if (!IsEntityId(ent))
		return false;
	var cmpOwnership = Engine.QueryInterface(ent, IID_Ownership);
	return !!cmpOwnership && cmpOwnership.GetOwner() == player;
}

// The name a command goes by in the log.
function CommandLogName(cmd)
{
	var name = typeof cmd.from == "string" && cmd.from ? cmd.from : cmd.type;
	return typeof name == "string" ? name.slice(0, COMMAND_LOG_NAME_LENGTH) : "";
}

// The commanded entities that the player owns and that take orders, in the
// order given, each once.
function OwnedUnitAIs(player, entities)
{
	var seen = {};
	var ret = [];
	if (!Array.isArray(entities))
		return ret;
	for (var ent of entities)
	{
		if (!IsEntityId(ent) || seen[ent])
			continue;
		seen[ent] = true;
		var cmpUnitAI = Engine.QueryInterface(ent, IID_UnitAI);
		if (cmpUnitAI && OwnedBy(player, ent))
			ret.push(cmpUnitAI);
	}
	return ret;
}

// A coordinate that the simulation's fixed-point numbers hold.
function IsCoordinate(v)
{
	return typeof v == "number" && Math.abs(v) < 32768;
}

function ProcessCommand(player, cmd)
{
	if (typeof cmd != "object" || cmd === null)
		return;
	var turn = Engine.QueryInterface(SYSTEM_ENTITY, IID_Timer);
	g_CommandLog.push((turn ? turn.GetTurns() : 0) + ":" + player + ":" + CommandLogName(cmd));
	// Cut in halves, so that the cost of the cut is spread over the commands.
	if (g_CommandLog.length >= 2 * COMMAND_LOG_LENGTH)
		g_CommandLog.splice(0, COMMAND_LOG_LENGTH);

	if (cmd.type == "count")
	{
		var cmpCounter = OwnedBy(player, cmd.entity) && Engine.QueryInterface(cmd.entity, IID_Counter);
		if (cmpCounter && Number.isInteger(cmd.amount) && Math.abs(cmd.amount) <= MAX_COUNT_AMOUNT)
			cmpCounter.updates += cmd.amount;
	}
	else if (cmd.type == "echo")
	{
		Engine.QueryInterface(SYSTEM_ENTITY, IID_CommandQueue).PushLocalCommand(player, { "type": "echoed", "from": "echoed" });
	}
	else if (cmd.type == "walk")
	{
		if (IsCoordinate(cmd.x) && IsCoordinate(cmd.z))
			for (var cmpUnitAI of OwnedUnitAIs(player, cmd.entities))
				cmpUnitAI.Walk(cmd.x, cmd.z);
	}
	else if (cmd.type == "attack")
	{
		if (IsEntityId(cmd.target))
			for (var cmpUnitAI of OwnedUnitAIs(player, cmd.entities))
				cmpUnitAI.Attack(cmd.target);
	}
	else if (cmd.type == "stop")
	{
		for (var cmpUnitAI of OwnedUnitAIs(player, cmd.entities))
			cmpUnitAI.Stop();
	}
}

Engine.RegisterGlobal("ProcessCommand", ProcessCommand);
