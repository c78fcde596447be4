// The names of every handler that stands, by family: MESSAGE(N), QUERY(N) and
// COMMAND(N) are defined by the includer. No include guard: read once per use.

// Command control
MESSAGE(DoCommand)
MESSAGE(UndoCommand)
MESSAGE(RedoCommand)
MESSAGE(MergeCommand)

// Graphics set-up and views
MESSAGE(Init)
MESSAGE(InitGraphics)
MESSAGE(Shutdown)
MESSAGE(RenderEnable)
MESSAGE(SetViewParamB)
MESSAGE(SetViewParamC)
MESSAGE(SetViewParamS)
MESSAGE(SetCanvas)
MESSAGE(ResizeScreen)
MESSAGE(RenderStyle)
MESSAGE(SetActorViewer)
QUERY(Exit)

// Camera control
MESSAGE(ScrollConstant)
MESSAGE(Scroll)
MESSAGE(SmoothZoom)
MESSAGE(RotateAround)
MESSAGE(LookAt)
MESSAGE(CameraReset)
QUERY(GetView)
MESSAGE(SetView)

// Miscellaneous
QUERY(Ping)
MESSAGE(GuiCharEvent)
MESSAGE(GuiKeyEvent)
MESSAGE(GuiMouseMotionEvent)
MESSAGE(GuiMouseButtonEvent)
MESSAGE(SimPlay)
MESSAGE(MessageTrace)
QUERY(SimStateDebugDump)
MESSAGE(SimStateSave)
MESSAGE(SimStateRestore)
MESSAGE(GuiSwitchPage)
MESSAGE(JavaScript)
MESSAGE(Screenshot)
QUERY(CinemaRecord)

// Maps
QUERY(GenerateMap)
MESSAGE(LoadMap)
MESSAGE(SaveMap)
QUERY(GetMapSettings)
COMMAND(SetMapSettings)
MESSAGE(LoadPlayerSettings)
QUERY(GetMapSizes)
QUERY(GetRMSData)
COMMAND(ResizeMap)

// Objects
QUERY(GetObjectsList)
MESSAGE(ObjectPreview)
COMMAND(CreateObject)
QUERY(PickObject)
COMMAND(MoveObject)
COMMAND(RotateObject)
COMMAND(DeleteObjects)
MESSAGE(SetSelectionPreview)
QUERY(GetObjectSettings)
COMMAND(SetObjectSettings)
QUERY(GetPlayerObjects)

// Player data
QUERY(GetCivData)
QUERY(GetPlayerDefaults)
QUERY(GetAIData)

// Triggers
QUERY(GetTriggerData)
QUERY(GetTriggerChoices)
MESSAGE(TriggerToggleSelector)
COMMAND(SetAllTriggers)
QUERY(GetWorldPosition)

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
