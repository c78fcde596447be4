#ifndef INCLUDED_GAME
#define INCLUDED_GAME

// CGame: one game session, from its set-up until the game ends. It owns the
// world (terrain), the simulation, the game view (absent without graphics),
// the replay logger and the turn manager; it registers the load tasks that
// bring a map into the world, starts the game when loading is complete, and
// each frame lets the turn manager run the turns that are due at the game's
// simulation rate.
//
// While it exists it is the receiver of the local player's commands
// (g_TurnCommandSink), which it hands to its turn manager, and it is g_Game
// when made the current game. It is the network client's INetGame, so a
// joined game swaps in the client's turn manager.
//
// Destruction order matters: the turn manager refers to the simulation and
// the logger, and the simulation's units to the view's actor cache, so they
// go in that order, then the view, the world and the logger.
//
// Main thread only.

#include <memory>
#include <vector>

#include "graphics/Material.h"
#include "kt/Overlay.h"
#include "network/NetGame.h"
#include "scriptinterface/ScriptVal.h"
#include "simulation2/helpers/TurnCommandSink.h"

class CGameScriptHook;
class CGameView;
namespace EngineHooks
{
class IGame;
}
class CNetTurnManager;
class CSimulation2;
class CWorld;
class IReplayLogger;

// BrokenColor, the colour of a player the game cannot tell, is the material
// module's (graphics/Material.h).

class CGame : public ITurnCommandSink, public INetGame
{
public:
	// A game that records its replay in a new "commands.txt" (CReplayLogger).
	explicit CGame(bool disableGraphics = false);
	// The same with this logger (a dummy one, recording nothing, when null).
	CGame(bool disableGraphics, std::unique_ptr<IReplayLogger> replayLogger);
	~CGame() override;

	CGame(const CGame&) = delete;
	CGame& operator=(const CGame&) = delete;

	CWorld* GetWorld() { return m_World.get(); }
	CSimulation2* GetSimulation2() override { return m_Simulation2.get(); }
	// Null without graphics.
	CGameView* GetView() { return m_GameView.get(); }
	CNetTurnManager* GetTurnManager() { return m_TurnManager.get(); }
	IReplayLogger& GetReplayLogger() override { return *m_ReplayLogger; }

	// Deletes the current turn manager and takes this one (or none), passing
	// it the game's player id.
	void SetTurnManager(CNetTurnManager* turnManager) override;

	int GetPlayerID() const { return m_PlayerID; }
	void SetPlayerID(int playerID) override;

	// Records the attributes with the replay logger (its "start" record) and
	// registers the load tasks (RegisterInit).
	void StartGame(const CScriptValRooted& attribs) override;

	// Registers with the progressive loader: the simulation's initialisation
	// and, by the attributes' "mapType", the scenario "map" or the random map
	// "script" with its "settings"; any other type loads no map.
	void RegisterInit(const CScriptValRooted& attribs);

	// When loading is complete: the simulation's InitGame with the
	// attributes' "settings", the network client (g_NetClient) told, then
	// the game is live. 0.
	int ReallyStartGame();
	bool IsGameStarted() const { return m_GameStarted; }

	// One frame of deltaRealTime seconds: unless paused, the turn manager
	// runs what is due at the simulation rate (at most that many turns, at
	// least one); then the simulation interpolates, when asked to (also at
	// rate 0, with a time of 0). True when a turn ran.
	bool Update(double deltaRealTime, bool doInterpolate = true);
	void Interpolate(float frameLength);

	void SetPaused(bool paused) { m_Paused = paused; }
	bool IsPaused() const { return m_Paused; }

	// Game time per real time; a negative rate is stored as 0.
	void SetSimRate(float simRate) { m_SimRate = simRate < 0 ? 0 : simRate; }
	float GetSimRate() const { return m_SimRate; }

	// Refills the player colour cache from the simulation's players.
	void CachePlayerColours();
	// BrokenColor (graphics/Material.h) for an id outside the cache.
	CColor GetPlayerColour(int player) const;

	void PostCommand(const CScriptValRooted& data) override;

	// This game, made while previous existed, goes on in its place once
	// previous is deleted: what previous replaced when it was made (the
	// command sink, the scripts' game) is what this one gives back when it
	// goes, and never previous itself.
	void TakePlaceOf(const CGame& previous);

private:
	std::unique_ptr<IReplayLogger> m_ReplayLogger;
	std::unique_ptr<CWorld> m_World;
	std::unique_ptr<CGameView> m_GameView;
	std::unique_ptr<CSimulation2> m_Simulation2;
	std::unique_ptr<CNetTurnManager> m_TurnManager;
	bool m_GameStarted;
	float m_SimRate;
	int m_PlayerID;
	bool m_Paused;
	CScriptValRooted m_GameAttributes;
	std::vector<CColor> m_PlayerColours;
	// The sink this game replaced, restored when it goes.
	ITurnCommandSink* m_PreviousSink;
	// The game as the GUI's scripts see it ("gameView"), and the one it
	// replaced.
	std::unique_ptr<CGameScriptHook> m_ScriptHook;
	EngineHooks::IGame* m_PreviousScriptHook;

	void Construct(bool disableGraphics);
};

// The current game, or null outside a game.
extern CGame* g_Game;

// Set when a game has just started; the shell clears it after each frame.
extern bool g_GameRestarted;

#endif
