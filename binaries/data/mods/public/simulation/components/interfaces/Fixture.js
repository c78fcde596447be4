// The interfaces and message type of the fixture's script components.
Engine.RegisterInterface("Counter");
Engine.RegisterInterface("Observer");
Engine.RegisterInterface("Marker");
Engine.RegisterMessageType("Ping");

// The script components append their type names here as they are created,
// each followed by the native test interfaces its entity already has.
Engine.RegisterGlobal("g_CreationOrder", []);
Engine.RegisterGlobal("NoteCreation", function(name, ent)
{
	var seen = name;
	if (Engine.QueryInterface(ent, IID_Test1))
		seen += "+Test1";
	if (Engine.QueryInterface(ent, IID_Test2))
		seen += "+Test2";
	g_CreationOrder.push(seen);
});
