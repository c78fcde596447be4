// The verbs of the stand-in's message scripts: the one list of them, read by
// Script.h (a member VerbName per verb) and by the script reader (the table
// from a line's first word to its member), each with its own VERB(word,
// name), so it has no include guard. Each group of verbs is defined in the
// file its heading names.
//
// One verb per line; a position is written "w X Z" (a world point on the
// ground plane) or "s X Y" (a pixel of the canvas, from its top left):
//
//   # a comment
//
// The checks first send a Ping, so that every message before them has been
// handled. A failed check or a broken script is printed with its file and
// line, and the process then exits with status 1 when the engine has
// finished.

// Messages and checks (MessageVerbs.cpp):
//   ping                   the Ping query (returns once the engine answered)
//   message <Name>         a message without fields (Init, InitGraphics,
//                          Shutdown, CameraReset, UndoCommand, RedoCommand,
//                          MergeCommand) or one the engine does not know
//   query <Name>           a query without fields (Ping, Exit) or one the
//                          engine does not know
//                          (every other name of the catalogue has a record
//                          with fields and a verb of its own: message and
//                          query refuse it)
//   do <Command> <delta>   DoCommand of the test counter's command TestAdd,
//                          or of a command the engine does not know
//   undo | redo | merge    UndoCommand, RedoCommand, MergeCommand
//   trace <0|1>            MessageTrace
//   value <n>              GetTestValue must answer n
//   error <text>           an error shown since the last check contains text
//   no-error               no error shown since the last check
//   errors <n> <text...>   exactly n errors were shown since the last check,
//                          and each contains text
//   raw-message <Name> | raw-query <Name>
//                          a record without fields under any name, those of
//                          the catalogue included: the engine must refuse a
//                          record that is not of its name's class
//   exit                   the Exit query; the script ends
VERB("ping", Ping)
VERB("message", Message)
VERB("query", Query)
VERB("do", Do)
VERB("undo", Undo)
VERB("redo", Redo)
VERB("merge", Merge)
VERB("trace", Trace)
VERB("value", Value)
VERB("error", Error)
VERB("no-error", NoError)
VERB("errors", Errors)
VERB("raw-message", RawMessage)
VERB("raw-query", RawQuery)

// Views, the canvas and the camera (ViewVerbs.cpp):
//   canvas <w> <h>         SetCanvas with an X window of that size (opened by
//                          the engine's thread when it makes it current), then
//                          ResizeScreen
//   resize <w> <h>         ResizeScreen
//   render <view>          RenderEnable (0 none, 1 game, 2 actor)
//   render-style <0|1>     RenderStyle
//   param-b <view> <name> <0|1>
//   param-c <view> <name> <r> <g> <b>
//   param-s <view> <name> <value>
//                          SetViewParamB, C and S
//   actor <name> <animation> <speed> [flush]
//                          SetActorViewer (flush 1: actors read again)
//   look-at <x> <y> <z> <tx> <ty> <tz> [view]
//                          LookAt: the camera at (x, y, z) looks at the
//                          target (the actor view's unless view is 1)
//   set-view <x> <y> <z>   SetView
//   focus <x> <z> <tolerance>
//                          GetView's focus point is there (its height is
//                          printed)
//   scroll-constant <dir> <speed> | zoom <amount>
//   scroll from|to|<type> <position> | rotate-around from|to|<type> <position>
//                          ScrollConstant, SmoothZoom, Scroll, RotateAround
//                          (numbers are read as strtof reads them: nan, inf
//                          and 1e30 reach the engine, here and in positions)
//   camera-info            GetCameraInfo answers a camera (printed)
//   camera keep <name> | camera same <name> <tolerance>
//                          GetCameraInfo's position is kept under name, or is
//                          within tolerance of the kept one
//   screenshot <tiles>     Screenshot
//   record <path> <fps> <seconds> <w> <h> <frames>
//                          CinemaRecord hands over that many frames
VERB("canvas", Canvas)
VERB("resize", Resize)
VERB("render", Render)
VERB("render-style", RenderStyle)
VERB("param-b", ParamB)
VERB("param-c", ParamC)
VERB("param-s", ParamS)
VERB("actor", Actor)
VERB("look-at", LookAt)
VERB("set-view", SetView)
VERB("focus", Focus)
VERB("scroll-constant", ScrollConstant)
VERB("zoom", Zoom)
VERB("scroll", Scroll)
VERB("rotate-around", RotateAround)
VERB("camera-info", CameraInfo)
VERB("camera", Camera)
VERB("screenshot", Screenshot)
VERB("record", Record)

// Frames, read back from the canvas before the engine's swap (FrameVerbs.cpp):
//   frame [n]              waits for the n-th frame drawn from now (1)
//   wait-colour <x> <y> <r> <g> <b> <tolerance> <n>
//                          frames until the pixel is within tolerance of the
//                          colour, at most n (textures load in the background,
//                          so two frames alike do not mean they are loaded)
//   colour <x> <y> <r> <g> <b> <tolerance>
//   not-colour <x> <y> <r> <g> <b> <tolerance>
//                          the pixel of the last frame (from the top left) is
//                          or is not within tolerance of the colour
//   count <r> <g> <b> <tolerance> <min> <max>
//                          between min and max percent of the last frame's
//                          pixels are within tolerance of the colour
//   keep-frame <name>      keeps the last frame under name
//   changed <name> <x> <y> | unchanged <name> <x> <y>
//                          the last frame's pixel differs (by more than 8 in a
//                          channel) from, or equals, the kept frame's
//   write-frame <file>     writes the last frame as a binary PPM (to look at)
VERB("frame", Frame)
VERB("wait-colour", WaitColour)
VERB("colour", IsColour)
VERB("not-colour", NotColour)
VERB("count", Count)
VERB("keep-frame", KeepFrame)
VERB("changed", Changed)
VERB("unchanged", Unchanged)
VERB("write-frame", WriteFrame)

// The simulation (SimulationVerbs.cpp):
//   sim-play <speed>       SimPlay
//   sim-save <label> | sim-restore <label>
//                          SimStateSave, SimStateRestore
//   state keep|same|differs <name>
//                          the binary SimStateDebugDump is kept under name, or
//                          must equal or differ from the one kept
//   state-text <text...>   the text SimStateDebugDump holds the text
//   placed keep|same <name>
//                          the ids, owners, positions and rotations of the
//                          map's objects are kept under name, or the same
VERB("sim-play", SimPlay)
VERB("sim-save", SimSave)
VERB("sim-restore", SimRestore)
VERB("state", State)
VERB("state-text", StateText)
VERB("placed", Placed)

// The GUI (GuiVerbs.cpp):
//   page <file>            GuiSwitchPage
//   javascript <code...>   JavaScript (the rest of the line)
//   gui-button <button> <0|1> <position> | gui-motion <position>
//   gui-key <key> <char> <0|1> | gui-char <key> <char>
//                          the GUI's input events
VERB("page", Page)
VERB("javascript", JavaScript)
VERB("gui-button", GuiButton)
VERB("gui-motion", GuiMotion)
VERB("gui-key", GuiKey)
VERB("gui-char", GuiChar)

// Maps (MapVerbs.cpp):
//   load <name>            LoadMap (a scenario of maps/scenarios)
//   save <name>            SaveMap
//   generate ok|fails <script> <settings...>
//                          GenerateMap answers success or failure
//   map-settings <json...> the command SetMapSettings
//   map-settings-has <text...> | map-sizes <text...>
//                          GetMapSettings (both without blanks), GetMapSizes
//                          hold the text
//   rms-data <n>           GetRMSData answers at least n texts
//   player-settings <0|1>  LoadPlayerSettings
//   resize-map <tiles>     the command ResizeMap
//   civ-data <n> [text...] GetCivData answers n JSON texts, one with text
//   player-defaults <text...> | ai-data <text...>
//                          GetPlayerDefaults, GetAIData hold the text
//   trigger-data | trigger-choices <name>
//                          the trigger queries answer what was sent
//   trigger-selector <0|1> TriggerToggleSelector
//   set-triggers <groups>  the command SetAllTriggers
//   world-position <x> <y> GetWorldPosition answers the world point (x, y, 0)
VERB("load", Load)
VERB("save", Save)
VERB("generate", Generate)
VERB("map-settings", MapSettings)
VERB("map-settings-has", MapSettingsHas)
VERB("map-sizes", MapSizes)
VERB("rms-data", RMSData)
VERB("player-settings", PlayerSettings)
VERB("resize-map", ResizeMap)
VERB("civ-data", CivData)
VERB("player-defaults", PlayerDefaults)
VERB("ai-data", AIData)
VERB("trigger-data", TriggerData)
VERB("trigger-choices", TriggerChoices)
VERB("trigger-selector", TriggerSelector)
VERB("set-triggers", SetTriggers)
VERB("world-position", WorldPosition)

// Objects (ObjectVerbs.cpp):
//   create <template> <x> <z> <player>
//   create <template> <position> <player>
//                          the command CreateObject; the new object is then
//                          the selected one
//   select-made            every object made so far is the selection
//   select <player>        the first object of the player is the one moved
//   select-at <x> <y>      PickObject at that pixel must find an object, which
//                          is then the one moved
//   select-all <player>    every object of the player is the selection
//   pick <x> <y> selected|other|none
//                          what PickObject finds at the pixel
//   move <x> <z> | move <position>
//                          the command MoveObject of the selected object
//   objects <player> <n>   the player owns n objects
//   selection-preview      SetSelectionPreview of the selection
//   rotate <angle> | rotate to <position>
//                          the command RotateObject of the selected object
//   delete                 the command DeleteObjects of the selection
//   set-owner <player> | owner-is <player>
//                          the command SetObjectSettings, GetObjectSettings
//   preview <template|-> <position> <player>
//                          ObjectPreview (- removes the preview)
//   objects-list <template...>
//                          GetObjectsList holds these
VERB("create", Create)
VERB("select-made", SelectMade)
VERB("select", Select)
VERB("select-at", SelectAt)
VERB("select-all", SelectAll)
VERB("pick", Pick)
VERB("move", Move)
VERB("objects", Objects)
VERB("selection-preview", SelectionPreview)
VERB("rotate", Rotate)
VERB("delete", Delete)
VERB("set-owner", SetOwner)
VERB("owner-is", OwnerIs)
VERB("preview", Preview)
VERB("objects-list", ObjectsList)

// Terrain (TerrainVerbs.cpp):
//   brush <w> <h> <weight> Brush with every weight the same (one larger than
//                          any map is sent without its weights)
//   brush-preview <0|1> <position>
//   terrain-groups <name...> | passability-classes <name...>
//                          GetTerrainGroups, GetTerrainPassabilityClasses
//                          hold these
//   terrain-previews <group> <w> <h> <n>
//                          GetTerrainGroupPreviews: at least n of w x h
//   alter|smooth|flatten <position> <amount>
//                          the commands AlterElevation, SmoothElevation,
//                          FlattenElevation
//   paint <position> <texture> <priority>
//   replace <position> <texture>
//   fill <position> <texture>
//                          PaintTerrain, ReplaceTerrain, FillTerrain
VERB("brush", Brush)
VERB("brush-preview", BrushPreview)
VERB("terrain-groups", TerrainGroups)
VERB("passability-classes", PassabilityClasses)
VERB("terrain-previews", TerrainPreviews)
VERB("alter", Alter)
VERB("smooth", Smooth)
VERB("flatten", Flatten)
VERB("paint", Paint)
VERB("replace", Replace)
VERB("fill", Fill)

// The environment and cinematics (EnvironmentVerbs.cpp):
//   environment <field> <value>
//                          SetEnvironmentSettings: the current settings with
//                          one field changed (waterHeight, sunElevation,
//                          sunRotation, skySet)
//   environment-is <field> <value>
//   sky-sets <name...>     GetSkySets contains these
//   cinema-paths <name>:<nodes>...
//                          GetCinemaPaths gives exactly these, in order
//   set-cinema-paths <name>[:<nodes>]...
//                          SetCinemaPaths: one path per name, of that many
//                          nodes (two without a count)
//   cinema-event <path> <mode> <t>
//                          CinemaEvent
VERB("environment", Environment)
VERB("environment-is", EnvironmentIs)
VERB("sky-sets", SkySets)
VERB("cinema-paths", CinemaPaths)
VERB("set-cinema-paths", SetCinemaPaths)
VERB("cinema-event", CinemaEvent)
