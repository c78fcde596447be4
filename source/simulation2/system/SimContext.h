#ifndef INCLUDED_SIMCONTEXT
#define INCLUDED_SIMCONTEXT

// CSimContext: what every component of one simulation can reach - the
// component manager and, when the simulation runs with graphics, the unit
// manager and the terrain of the game's world. The context owns none of them;
// the simulation owns the context and outlives its components.
//
// Main thread only.

class CComponentManager;
class CTerrain;
class CUnitManager;
class ScriptInterface;

class CSimContext
{
public:
	CSimContext();
	~CSimContext();

	// The manager (a failed check when none was set).
	CComponentManager& GetComponentManager() const;
	// Once per context, by the manager itself (a second call is a failed check
	// and changes nothing).
	void SetComponentManager(CComponentManager* man);

	// False in a simulation without graphics; components that use the unit
	// manager or the terrain test this first.
	bool HasUnitManager() const;
	// Failed checks when absent.
	CUnitManager& GetUnitManager() const;
	CTerrain& GetTerrain() const;

	// The component manager's script context.
	ScriptInterface& GetScriptInterface() const;

	// The player this machine shows: the running game's player, or -1 when no
	// game runs.
	int GetCurrentDisplayedPlayer() const;

	// Set directly by the simulation that owns the context (either may stay
	// null).
	CComponentManager* m_ComponentManager;
	CUnitManager* m_UnitManager;
	CTerrain* m_Terrain;
};

// The game session installs the function that gives the running game's player
// id (-1 when no game runs); without one, GetCurrentDisplayedPlayer is -1. The
// game lives above the simulation, which therefore cannot ask it directly.
void SetDisplayedPlayerHook(int (*hook)());

#endif
