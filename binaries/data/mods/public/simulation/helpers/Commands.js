// The players' commands. Each is logged in g_CommandLog (no part of the
// state) as "<turn>:<player>:<from>" so that tests can read the order.
//   { type: "count", entity, amount, from }: adds amount to the entity's Counter.
//   { type: "echo", from }: queues { type: "echoed" } for the next turn.
//   { type: "walk", entities, x, z }: the units walk to the point.
//   { type: "attack", entities, target }: the units fight the target.
//   { type: "stop", entities }: the units stop and stand idle.
// Orders reach only the entities the commanding player owns: a peer names
// any entity it likes, and must not move another player's units.
Engine.RegisterGlobal("g_CommandLog", []);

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
