// Meadow: rolling grassland with a patch of meadow around each player's
// civil centre, whose civilisation gives its starting entities.
RMS.LoadLibrary("rmlib");

var size = g_MapSettings.Size || 128;
InitMap(size, "grass", 8192);
RMS.SetProgress(10);

// Hills: a few random bumps, up to 11 metres high, summed at every vertex.
var hills = [];
for (var i = 0; i < 6; ++i)
	hills.push({ "x": Math.random() * size, "z": Math.random() * size, "r": 8 + Math.random() * 16, "h": 2000 + Math.random() * 6000 });
for (var z = 0; z <= size; ++z)
	for (var x = 0; x <= size; ++x)
	{
		var height = 8192;
		for (var hill of hills)
		{
			var d2 = ((x - hill.x) * (x - hill.x) + (z - hill.z) * (z - hill.z)) / (hill.r * hill.r);
			if (d2 < 1)
				height += hill.h * (1 - d2);
		}
		SetHeight(x, z, height);
	}
RMS.SetProgress(50);
RMS.MaybeGC();

// The players stand on a circle around the middle, where the seed says.
var civs = GetCivilisations();
var numPlayers = GetNumPlayers();
var startAngle = 2 * Math.PI * Math.random();
for (var p = 1; p <= numPlayers; ++p)
{
	var angle = startAngle + 2 * Math.PI * p / numPlayers;
	var cx = Math.floor(size / 2 + size * 0.3 * Math.cos(angle));
	var cz = Math.floor(size / 2 + size * 0.3 * Math.sin(angle));
	for (var dz = -4; dz <= 4; ++dz)
		for (var dx = -4; dx <= 4; ++dx)
			SetTile(cx + dx, cz + dz, "meadow", 1);

	var civ = civs[g_MapSettings.PlayerData[p - 1].Civ] || civs.north;
	var k = 0;
	for (var start of civ.StartEntities)
		for (var n = 0; n < (start.Count || 1); ++n, ++k)
			PlaceEntity(start.Template, p, cx * 4 + 2 + 6 * (k % 3), cz * 4 + 2 + 6 * Math.floor(k / 3), angle);
}
RMS.SetProgress(90);

ExportMapData(
	{
		// The light of Twin Hills: a low sun that leaves level grass well
		// below full light, so that the slopes turned to it and away from it
		// show, and a dim sky light.
		"SkySet": "default",
		"SunColour": { "r": 1.05, "g": 1.0, "b": 0.9, "a": 1 },
		"SunElevation": 0.35,
		"SunRotation": 1.0,
		"TerrainAmbientColour": { "r": 0.3, "g": 0.33, "b": 0.42, "a": 1 },
		"UnitsAmbientColour": { "r": 0.52, "g": 0.5, "b": 0.47, "a": 1 },
		"Water": {
			"WaterBody": {
				"Height": 2.5,
				"Colour": { "r": 0.2, "g": 0.35, "b": 0.45, "a": 1 },
				"Shininess": 120,
				"Waviness": 6,
				"Murkiness": 0.5,
				"Tint": { "r": 0.25, "g": 0.3, "b": 0.4, "a": 1 },
				"ReflectionTint": { "r": 0.3, "g": 0.35, "b": 0.5, "a": 1 },
				"ReflectionTintStrength": 0.2
			}
		}
	},
	{ "Position": { "x": size * 2, "y": 150, "z": size * 2 }, "Rotation": 0, "Declination": 0.6 });
