// The interfaces and messages of the skirmish's gameplay components.
Engine.RegisterInterface("Attack");
Engine.RegisterInterface("Health");
Engine.RegisterInterface("UnitAI");
// { entity, from, to }: an entity's hitpoints changed (to 0 when it died).
Engine.RegisterMessageType("HealthChanged");
