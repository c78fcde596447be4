// A message box: sized and titled by the data it is opened with.

function init(data)
{
	var box = getGUIObjectByName("msgBox");
	box.size = "50%-" + data.width / 2 + " 50%-" + data.height / 2 + " 50%+" + data.width / 2 + " 50%+" + data.height / 2;
	getGUIObjectByName("msgBoxTitle").caption = data.title;
	var text = getGUIObjectByName("msgBoxText");
	// A message known to be short has nothing to scroll.
	text.scrollbar = data.scrollbar !== false;
	text.caption = data.message;
}
