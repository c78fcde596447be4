// The interfaces and message type of the fixture's script components.
Engine.RegisterInterface("Counter");
Engine.RegisterInterface("Observer");
Engine.RegisterInterface("Marker");
Engine.RegisterMessageType("Ping");

// The script components append their type names here as they are created.
Engine.RegisterGlobal("g_CreationOrder", []);
