// The players of a game, from the map settings: player 0 is gaia (nature),
// then one player per entry of settings.PlayerData, each value taken from the
// entry or else from simulation/data/player_defaults.json. Without
// newPlayers the existing players take the settings, and an entry beyond
// them (a player added to the map's settings) adds its player.
function LoadPlayerSettings(settings, newPlayers)
{
	var defaults = Engine.ReadJSONFile("player_defaults.json");
	var defaultData = (defaults && defaults.PlayerData) || [];
	var playerData = (settings && settings.PlayerData) || [];
	var cmpPlayerManager = Engine.QueryInterface(SYSTEM_ENTITY, IID_PlayerManager);

	var numPlayers = playerData.length + 1;
	for (var i = 0; i < numPlayers; ++i)
	{
		var ent;
		if (newPlayers || i >= cmpPlayerManager.GetNumPlayers())
		{
			ent = Engine.AddEntity("special/player");
			cmpPlayerManager.AddPlayer(ent);
		}
		else
			ent = cmpPlayerManager.GetPlayerByID(i);
		var cmpPlayer = Engine.QueryInterface(ent, IID_Player);
		if (!cmpPlayer)
			continue;

		var own = i > 0 ? (playerData[i - 1] || {}) : {};
		var fallback = defaultData[i] || {};
		cmpPlayer.SetPlayerID(i);
		cmpPlayer.SetName(own.Name || fallback.Name || ("Player " + i));
		cmpPlayer.SetCiv(own.Civ || fallback.Civ || "gaia");
		var colour = own.Colour || fallback.Colour || { "r": 76, "g": 76, "b": 76 };
		cmpPlayer.SetColour(colour.r, colour.g, colour.b);
		if (own.StartingCamera)
			cmpPlayer.SetStartingCamera(own.StartingCamera.Position, own.StartingCamera.Rotation);
	}
}

Engine.RegisterGlobal("LoadPlayerSettings", LoadPlayerSettings);

// When the game really starts: the name a person chose for a slot of the
// game's settings is that player's name, whatever the map called it (a bot
// keeps the map's), and the AI players named in the settings join.
function InitGame(settings)
{
	var cmpAIManager = Engine.QueryInterface(SYSTEM_ENTITY, IID_AIManager);
	var playerData = (settings && settings.PlayerData) || [];
	var cmpPlayerManager = Engine.QueryInterface(SYSTEM_ENTITY, IID_PlayerManager);
	for (var i = 0; i < playerData.length; ++i)
	{
		var own = playerData[i];
		var ent = cmpPlayerManager && cmpPlayerManager.GetPlayerByID(i + 1);
		if (!own || own.AI || typeof own.Name != "string" || !own.Name || ent === undefined)
			continue;
		var cmpPlayer = Engine.QueryInterface(ent, IID_Player);
		if (cmpPlayer)
			cmpPlayer.SetName(own.Name);
	}
	for (var i = 0; i < playerData.length; ++i)
		if (cmpAIManager && playerData[i] && playerData[i].AI)
			cmpAIManager.AddPlayer(playerData[i].AI, i + 1);
}

Engine.RegisterGlobal("InitGame", InitGame);

// The ids of the players other than gaia and the given one, ascending. The
// lists are kept (no part of the state: they follow from the player count)
// because every idle unit asks; callers must not change them.
Engine.RegisterGlobal("g_Enemies", { "players": -1, "lists": {} });

function EnemiesOf(player)
{
	var cmpPlayerManager = Engine.QueryInterface(SYSTEM_ENTITY, IID_PlayerManager);
	var n = cmpPlayerManager ? cmpPlayerManager.GetNumPlayers() : 0;
	if (g_Enemies.players != n)
	{
		g_Enemies.players = n;
		g_Enemies.lists = {};
	}
	var enemies = g_Enemies.lists[player];
	if (enemies)
		return enemies;
	enemies = [];
	for (var i = 1; i < n; ++i)
		if (i != player)
			enemies.push(i);
	g_Enemies.lists[player] = enemies;
	return enemies;
}

Engine.RegisterGlobal("EnemiesOf", EnemiesOf);
