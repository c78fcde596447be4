// The interfaces of what a structure's template says of its building.
Engine.RegisterInterface("Cost");
Engine.RegisterInterface("Foundation");
