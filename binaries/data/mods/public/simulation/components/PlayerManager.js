// The players' entities, by player id in the order they were added.
function PlayerManager() {}

PlayerManager.prototype.Init = function()
{
	this.players = [];
};

PlayerManager.prototype.AddPlayer = function(ent)
{
	this.players.push(ent);
};

PlayerManager.prototype.GetNumPlayers = function()
{
	return this.players.length;
};

PlayerManager.prototype.GetPlayerByID = function(id)
{
	return this.players[id];
};

Engine.RegisterComponentType(IID_PlayerManager, "PlayerManager", PlayerManager);
