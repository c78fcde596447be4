// The main menu: opens the options page over itself and the about box.

var g_Version = "0.1";
var g_InitData;
var g_HotloadData;
var g_Opened = 0;

function init(data, hotloadData)
{
	g_InitData = data;
	g_HotloadData = hotloadData;
	if (hotloadData)
		g_Opened = hotloadData.opened;
}

// What a reload of this page keeps.
function getHotloadData()
{
	return { "opened": g_Opened };
}

function openOptions()
{
	g_Opened++;
	Engine.PushGuiPage("page_options.xml", { "from": "pregame" });
}

function showAbout()
{
	Engine.PushGuiPage("page_msgbox.xml", {
		"width": 400,
		"height": 200,
		"mode": 2,
		"title": "About",
		"message": "Orvane, a game of the Velmora engine."
	});
}
