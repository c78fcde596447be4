// The interfaces of the game's system components that have no native id.
Engine.RegisterInterface("EndGameManager");
Engine.RegisterInterface("Timer");
