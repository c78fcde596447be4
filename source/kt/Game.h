#ifndef INCLUDED_GAME
#define INCLUDED_GAME

// CGame: the running game. It owns the simulation, the replay logger and the
// turn manager, and each frame lets the turn manager run the turns that are
// due at the game's simulation rate.
//
// While it exists it is the receiver of the local player's commands
// (g_TurnCommandSink), which it hands to its turn manager, and it is g_Game
// when made the current game.
//
// It is the network client's INetGame, so a joined game swaps in the client's
// turn manager.
//
// This is the game's smallest form: a single-player game over a simulation
// set up by its owner. Maps, views and the GUI join it later.

#include <memory>

#include "network/NetGame.h"
#include "simulation2/helpers/TurnCommandSink.h"

class CNetTurnManager;
class CScriptValRooted;
class CSimulation2;
class IReplayLogger;

class CGame : public ITurnCommandSink, public INetGame
{
public:
	// Without a replay logger the game records nothing. The local turn
	// manager is made at once; a network client replaces it.
	explicit CGame(std::unique_ptr<IReplayLogger> replayLogger = nullptr);
	~CGame() override;

	CGame(const CGame&) = delete;
	CGame& operator=(const CGame&) = delete;

	CSimulation2* GetSimulation2() override { return m_Simulation2.get(); }
	CNetTurnManager* GetTurnManager() { return m_TurnManager.get(); }
	IReplayLogger& GetReplayLogger() override { return *m_ReplayLogger; }

	// Deletes the current turn manager and takes this one (or none), passing
	// it the game's player id.
	void SetTurnManager(CNetTurnManager* turnManager) override;

	int GetPlayerID() const { return m_PlayerID; }
	void SetPlayerID(int playerID) override;

	// Records the attributes with the replay logger and resets the
	// simulation for a new game.
	void StartGame(const CScriptValRooted& attribs) override;

	// One frame of deltaRealTime seconds: unless paused, the turn manager
	// runs what is due at the simulation rate (at most that many turns, at
	// least one); then the simulation interpolates, when asked to. True when
	// a turn ran.
	bool Update(double deltaRealTime, bool doInterpolate = true);

	void SetPaused(bool paused) { m_Paused = paused; }
	bool IsPaused() const { return m_Paused; }

	// Game time per real time.
	void SetSimRate(float simRate) { m_SimRate = simRate; }
	float GetSimRate() const { return m_SimRate; }

	void PostCommand(const CScriptValRooted& data) override;

private:
	std::unique_ptr<IReplayLogger> m_ReplayLogger;
	std::unique_ptr<CSimulation2> m_Simulation2;
	std::unique_ptr<CNetTurnManager> m_TurnManager;
	int m_PlayerID;
	bool m_Paused;
	float m_SimRate;
	// The sink this game replaced, restored when it goes.
	ITurnCommandSink* m_PreviousSink;
};

// The current game, or null outside a game.
extern CGame* g_Game;

#endif
