// The native interfaces, component types and message types of the simulation,
// in the order that fixes their ids. Deliberately without include guards:
// each user defines INTERFACE(name), COMPONENT(name) and MESSAGE(name) and
// includes this file to expand the list.
//
// Order matters twice over: the n-th INTERFACE has interface id n, the n-th
// COMPONENT component type id n and the n-th MESSAGE message type id n, and
// the component manager registers everything in exactly this order (each
// interface before its types; the message types between the Test2 group and
// TemplateManager). Ids are part of saved states and of every script's
// IID_/MT_ globals, so entries are only ever appended to their group.
//
// COMPONENT(name) names the type "name", implemented by the class CCmp<name>
// of the interface listed above it; INTERFACE(name) is ICmp<name>.

INTERFACE(Test1)
COMPONENT(Test1A)
COMPONENT(Test1B)
COMPONENT(Test1Scripted)

INTERFACE(Test2)
COMPONENT(Test2A)
COMPONENT(Test2Scripted)

MESSAGE(TurnStart)
MESSAGE(Update)
MESSAGE(Update_MotionFormation)
MESSAGE(Update_MotionUnit)
MESSAGE(Update_Final)
MESSAGE(Interpolate)
MESSAGE(RenderSubmit)
MESSAGE(ProgressiveLoad)
MESSAGE(Create)
MESSAGE(Destroy)
MESSAGE(OwnershipChanged)
MESSAGE(PositionChanged)
MESSAGE(MotionChanged)
MESSAGE(RangeUpdate)
MESSAGE(TerrainChanged)
MESSAGE(TerritoriesChanged)
MESSAGE(PathResult)

INTERFACE(TemplateManager)
COMPONENT(TemplateManager)

INTERFACE(UnknownScript)
COMPONENT(UnknownScript)

INTERFACE(AIInterface)
COMPONENT(AIInterfaceScripted)

INTERFACE(AIManager)
COMPONENT(AIManager)

INTERFACE(CommandQueue)
COMPONENT(CommandQueue)

INTERFACE(Decay)
COMPONENT(Decay)

INTERFACE(Footprint)
COMPONENT(Footprint)

INTERFACE(GuiInterface)
COMPONENT(GuiInterfaceScripted)

INTERFACE(Identity)
COMPONENT(IdentityScripted)

INTERFACE(Minimap)
COMPONENT(Minimap)

INTERFACE(Motion)
COMPONENT(MotionBall)
COMPONENT(MotionScripted)

INTERFACE(Obstruction)
COMPONENT(Obstruction)

INTERFACE(ObstructionManager)
COMPONENT(ObstructionManager)

INTERFACE(OverlayRenderer)
COMPONENT(OverlayRenderer)

INTERFACE(Ownership)
COMPONENT(Ownership)

INTERFACE(Pathfinder)
COMPONENT(Pathfinder)

INTERFACE(Player)
COMPONENT(PlayerScripted)

INTERFACE(PlayerManager)
COMPONENT(PlayerManagerScripted)

INTERFACE(Position)
COMPONENT(Position)

INTERFACE(ProjectileManager)
COMPONENT(ProjectileManager)

INTERFACE(RangeManager)
COMPONENT(RangeManager)

INTERFACE(Selectable)
COMPONENT(Selectable)

INTERFACE(Settlement)
COMPONENT(SettlementScripted)

INTERFACE(SoundManager)
COMPONENT(SoundManager)

INTERFACE(Terrain)
COMPONENT(Terrain)

INTERFACE(TerritoryInfluence)
COMPONENT(TerritoryInfluence)

INTERFACE(TerritoryManager)
COMPONENT(TerritoryManager)

INTERFACE(UnitMotion)
COMPONENT(UnitMotion)
COMPONENT(UnitMotionScripted)

INTERFACE(Vision)
COMPONENT(Vision)

INTERFACE(Visual)
COMPONENT(VisualActor)

INTERFACE(WaterManager)
COMPONENT(WaterManager)
