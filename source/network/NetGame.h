#ifndef INCLUDED_NETWORK_NETGAME
#define INCLUDED_NETWORK_NETGAME

// What the network client needs of the game session, which stands above the
// network layer: the session implements this and hands itself to CNetClient.

class CNetTurnManager;
class CScriptValRooted;
class CSimulation2;
class IReplayLogger;

class INetGame
{
public:
	virtual ~INetGame() {}

	// The game's simulation; every value the client receives lives in its
	// script context.
	virtual CSimulation2* GetSimulation2() = 0;

	virtual IReplayLogger& GetReplayLogger() = 0;

	// Installs the turn manager (the game takes ownership; null removes and
	// deletes the current one) and passes it the game's player id.
	virtual void SetTurnManager(CNetTurnManager* turnManager) = 0;

	virtual void SetPlayerID(int playerID) = 0;

	// Starts loading the game with these attributes; when its map has loaded
	// the game calls CNetClient::LoadFinished.
	virtual void StartGame(const CScriptValRooted& attribs) = 0;
};

#endif
