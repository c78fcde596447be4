// The options page: every control shows the setting in effect when the
// page opens, and what it changes is written to the user's configuration
// file at once, so that it is there after a restart.

var g_From;
// The file of the user's namespace, as the engine registers it.
var g_UserConfigFile = "config/user.cfg";

function init(data)
{
	g_From = data ? data.from : undefined;
	getGUIObjectByName("optionsShadows").checked = shadowsInEffect();
	getGUIObjectByName("optionsName").caption = playerName();
}

// What the game draws: the renderer's setting, which the hardware detection
// may have turned off where the user chose nothing; the configuration where
// there is no renderer.
function shadowsInEffect()
{
	if (typeof renderer != "undefined" && renderer)
		return !!renderer.shadows;
	return configBool("shadows");
}

// A key of the configuration as a boolean: the user's value, or the one the
// user's namespace inherits from the defaults.
function configBool(key)
{
	return g_ConfigDB.user[key] == "true";
}

function keepUserConfig()
{
	if (!g_ConfigDB.user.writeFile(g_UserConfigFile))
		warn("The options could not be written to " + g_UserConfigFile);
}

function setShadows(on)
{
	g_ConfigDB.user.shadows = on ? "true" : "false";
	keepUserConfig();
	// The renderer takes it at once where it can draw shadows; elsewhere it
	// is read at the next start.
	if (typeof renderer != "undefined" && renderer)
		renderer.shadows = on;
}

// The name is kept as it is typed, as the box's tick is: a window closed
// before Return or "Back" loses nothing.
var g_TypedName;

function keepTypedName()
{
	var name = cleanPlayerName(getGUIObjectByName("optionsName").caption);
	// Each name is tried once: a file that cannot be written is said once.
	if (name == g_TypedName)
		return;
	g_TypedName = name;
	if (name && name != playerName())
	{
		g_ConfigDB.user.playername = name;
		keepUserConfig();
	}
}

function keepPlayerName()
{
	var name = cleanPlayerName(getGUIObjectByName("optionsName").caption);
	if (name != playerName())
	{
		// An empty name gives the system's user name back.
		g_ConfigDB.user.playername = name;
		keepUserConfig();
	}
	getGUIObjectByName("optionsName").caption = playerName();
}
