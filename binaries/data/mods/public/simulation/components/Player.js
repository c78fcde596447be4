// One player of the game: its id, name, civilisation, colour and the camera
// position the game view starts at, when the map gives one.
function Player() {}

Player.prototype.Init = function()
{
	this.playerID = undefined;
	this.name = "";
	this.civ = "";
	this.colour = { "r": 0.3, "g": 0.3, "b": 0.3, "a": 1.0 };
	this.startCam = undefined;
	// "active" while the player plays, then "defeated" or "won".
	this.state = "active";
};

Player.prototype.SetPlayerID = function(id) { this.playerID = id; };
Player.prototype.GetPlayerID = function() { return this.playerID; };
Player.prototype.SetName = function(name) { this.name = name; };
Player.prototype.GetName = function() { return this.name; };
Player.prototype.SetCiv = function(civ) { this.civ = civ; };
Player.prototype.GetCiv = function() { return this.civ; };

// Channels of 0 to 255.
Player.prototype.SetColour = function(r, g, b)
{
	this.colour = { "r": r / 255.0, "g": g / 255.0, "b": b / 255.0, "a": 1.0 };
};

Player.prototype.GetColour = function() { return this.colour; };
Player.prototype.GetState = function() { return this.state; };
Player.prototype.SetState = function(state) { this.state = state; };

Player.prototype.SetStartingCamera = function(pos, rot)
{
	this.startCam = { "position": pos, "rotation": rot };
};

Player.prototype.HasStartingCamera = function() { return this.startCam !== undefined; };
Player.prototype.GetStartingCameraPos = function() { return this.startCam.position; };
Player.prototype.GetStartingCameraRot = function() { return this.startCam.rotation; };

Engine.RegisterComponentType(IID_Player, "Player", Player);
