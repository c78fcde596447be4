// A message box: sized and titled by the data it is opened with.

function init(data)
{
	var box = getGUIObjectByName("msgBox");
	box.size = "50%-" + data.width / 2 + " 50%-" + data.height / 2 + " 50%+" + data.width / 2 + " 50%+" + data.height / 2;
	getGUIObjectByName("msgBoxTitle").caption = data.title;
	getGUIObjectByName("msgBoxText").caption = data.message;
}
