// The players' commands. Each is logged in g_CommandLog (no part of the
// state) as "<turn>:<player>:<from>" so that tests can read the order.
//   { type: "count", entity, amount, from }: adds amount to the entity's Counter.
//   { type: "echo", from }: queues { type: "echoed" } for the next turn.
Engine.RegisterGlobal("g_CommandLog", []);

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
}

Engine.RegisterGlobal("ProcessCommand", ProcessCommand);
