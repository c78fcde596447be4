// The library of the random map scripts: a map held as heights per vertex
// and a texture and priority per tile, entities placed on it, and its export
// in the form the engine reads.

var g_Map;

// A square map of size tiles per side (a multiple of 16), every tile of the
// base texture, every vertex at the base height (0..65535).
function InitMap(size, baseTexture, baseHeight)
{
	var vertices = (size + 1) * (size + 1);
	g_Map = {
		"size": size,
		"height": new Array(vertices).fill(baseHeight),
		"textureNames": [baseTexture],
		"index": new Array(size * size).fill(0),
		"priority": new Array(size * size).fill(0),
		"entities": [],
		"nextEntityID": GetNumPlayers() + 3
	};
}

function GetNumPlayers()
{
	return (g_MapSettings.PlayerData || []).length;
}

function SetHeight(x, z, height)
{
	g_Map.height[x + (g_Map.size + 1) * z] = Math.max(0, Math.min(65535, Math.round(height)));
}

function TextureIndex(name)
{
	var i = g_Map.textureNames.indexOf(name);
	if (i == -1)
	{
		g_Map.textureNames.push(name);
		i = g_Map.textureNames.length - 1;
	}
	return i;
}

function SetTile(x, z, texture, priority)
{
	g_Map.index[x + g_Map.size * z] = TextureIndex(texture);
	g_Map.priority[x + g_Map.size * z] = priority;
}

// Ids follow the entities of gaia and the players (2 up), which the game
// makes first.
function PlaceEntity(template, player, x, z, orientation)
{
	g_Map.entities.push({ "id": g_Map.nextEntityID++, "name": template, "player": player, "x": x, "z": z, "orientation": orientation });
}

// The civilisations by code, from the game's civilisation data.
function GetCivilisations()
{
	var civs = {};
	for (var text of RMS.GetCivData())
	{
		var civ = JSON.parse(text);
		civs[civ.Code] = civ;
	}
	return civs;
}

function ExportMapData(environment, camera)
{
	RMS.ExportMap({
		"size": g_Map.size,
		"height": g_Map.height,
		"textureNames": g_Map.textureNames,
		"tileData": { "index": g_Map.index, "priority": g_Map.priority },
		"Environment": environment,
		"Camera": camera,
		"entities": g_Map.entities
	});
}
