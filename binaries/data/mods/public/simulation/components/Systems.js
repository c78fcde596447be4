// The game's system components other than the player manager, as small as
// the tests need them.

// What the AI players see of the game each turn: the turn number and every
// counting entity with its count, in ascending id order.
function AIInterface() {}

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
	return { "turn": this.turn, "entities": entities, "dumpImage": this.dumpImage };
};

Engine.RegisterComponentType(IID_AIInterface, "AIInterface", AIInterface);

// The GUI's calls into the simulation: only "GetTurn" is known.
function GuiInterface() {}

GuiInterface.prototype.Init = function() {};

GuiInterface.prototype.ScriptCall = function(player, name, data)
{
	if (name == "GetTurn")
		return Engine.QueryInterface(SYSTEM_ENTITY, IID_Timer).GetTurns();
	return undefined;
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

Engine.RegisterComponentType(IID_Timer, "Timer", Timer);

function EndGameManager() {}

EndGameManager.prototype.Init = function() {};

Engine.RegisterComponentType(IID_EndGameManager, "EndGameManager", EndGameManager);
