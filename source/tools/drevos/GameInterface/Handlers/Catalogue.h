// The names of every handler that stands, by family: MESSAGE(N), QUERY(N) and
// COMMAND(N) are defined by the includer. No include guard: read once per use.

// Command control
MESSAGE(DoCommand)
MESSAGE(UndoCommand)
MESSAGE(RedoCommand)
MESSAGE(MergeCommand)

// Graphics set-up and views
QUERY(Exit)

// Miscellaneous
QUERY(Ping)

// Brushes
MESSAGE(Brush)
MESSAGE(BrushPreview)

// Terrain painting
QUERY(GetTerrainGroups)
QUERY(GetTerrainGroupPreviews)
QUERY(GetTerrainPassabilityClasses)
COMMAND(PaintTerrain)
COMMAND(ReplaceTerrain)
COMMAND(FillTerrain)

// Environment
QUERY(GetEnvironmentSettings)
QUERY(GetSkySets)
COMMAND(SetEnvironmentSettings)

// Elevation
COMMAND(AlterElevation)
COMMAND(SmoothElevation)
COMMAND(FlattenElevation)

// Cinematics
MESSAGE(CinemaEvent)
QUERY(GetCinemaPaths)
QUERY(GetCameraInfo)
COMMAND(SetCinemaPaths)
