// The players' commands. Each is logged in g_CommandLog (no part of the
// state) as "<turn>:<player>:<from>" so that tests can read the order; only
// the latest COMMAND_LOG_LENGTH to 2 * COMMAND_LOG_LENGTH are kept, since the
// bots command every turn and a log of the whole game would grow the script
// heap for as long as the game lasts. The replay's record of the commands is
// the engine's, not this.
//   { type: "count", entity, amount, from }: adds amount to the entity's Counter.
//   { type: "echo", from }: queues { type: "echoed" } for the next turn.
//   { type: "walk", entities, x, z }: the units walk to the point.
//   { type: "attack", entities, target }: the units fight the target.
//   { type: "stop", entities }: the units stop and stand idle.
// Orders reach only the entities the commanding player owns: a peer names
// any entity it likes, and must not move another player's units.
Engine.RegisterGlobal("g_CommandLog", []);
var COMMAND_LOG_LENGTH = 1000;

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
		if (typeof ent != "number" || seen[ent])
			continue;
		seen[ent] = true;
		var cmpOwnership = Engine.QueryInterface(ent, IID_Ownership);
		var cmpUnitAI = Engine.QueryInterface(ent, IID_UnitAI);
		if (cmpOwnership && cmpUnitAI && cmpOwnership.GetOwner() == player)
			ret.push(cmpUnitAI);
	}
	return ret;
}

function IsFiniteNumber(v)
{
	return typeof v == "number" && isFinite(v);
}

function ProcessCommand(player, cmd)
{
	var turn = Engine.QueryInterface(SYSTEM_ENTITY, IID_Timer);
	g_CommandLog.push((turn ? turn.GetTurns() : 0) + ":" + player + ":" + (cmd.from || cmd.type));
	// Cut in halves, so that the cost of the cut is spread over the commands.
	if (g_CommandLog.length >= 2 * COMMAND_LOG_LENGTH)
		g_CommandLog.splice(0, COMMAND_LOG_LENGTH);

	if (cmd.type == "count")
	{
		var cmpCounter = Engine.QueryInterface(cmd.entity, IID_Counter);
		if (cmpCounter)
			cmpCounter.updates += cmd.amount;
	}
	else if (cmd.type == "echo")
	{
		Engine.QueryInterface(SYSTEM_ENTITY, IID_CommandQueue).PushLocalCommand(player, { "type": "echoed", "from": "echoed" });
	}
	else if (cmd.type == "walk")
	{
		if (IsFiniteNumber(cmd.x) && IsFiniteNumber(cmd.z))
			for (var cmpUnitAI of OwnedUnitAIs(player, cmd.entities))
				cmpUnitAI.Walk(cmd.x, cmd.z);
	}
	else if (cmd.type == "attack")
	{
		if (typeof cmd.target == "number")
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
