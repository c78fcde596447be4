#ifndef INCLUDED_NETWORK_NETHOST
#define INCLUDED_NETWORK_NETHOST

// The transport shared by both ends of a networked game: every message is one
// reliable packet on channel 0, so messages between two ends arrive complete
// and in order.

#include <string>

#include "lib/types.h"

typedef struct _ENetPeer ENetPeer;
typedef struct _ENetPacket ENetPacket;

class CNetMessage;

// The data value of a disconnection.
enum NetDisconnectReason
{
	NDR_UNKNOWN = 0,
	NDR_SERVER_SHUTDOWN = 1,
	NDR_INCORRECT_PROTOCOL_VERSION = 2,
	NDR_SERVER_ALREADY_IN_GAME = 3,
	NDR_INCORRECT_PASSWORD = 4,
	NDR_GUID_IN_USE = 5,
	// Not the 1 to 16 printable characters that every client makes.
	NDR_INVALID_GUID = 6,
	// The host went on without a player it had waited for too long.
	NDR_PLAYER_TIMED_OUT = 7,
	// Every player slot of the game is taken.
	NDR_SERVER_FULL = 8,
	// The peer did not log in within the few seconds it is given.
	NDR_LOGIN_TIMED_OUT = 9
};

class CNetHost
{
public:
	// Starts and stops the transport library; main thread, outside any game.
	static void Initialize();
	static void Deinitialize();

	// A reliable packet holding the message, or null with a logged error: when
	// the library cannot make one, when the message's value cannot be
	// serialized, or when it is longer than the header's size field can say
	// (it would arrive with a wrapped size and be lost).
	static ENetPacket* CreatePacket(const CNetMessage* message);

	// Sends the message to the peer; false (logged) when it could not be made
	// or the library refused it.
	static bool SendMessage(const CNetMessage* message, ENetPeer* peer, const char* peerName);

	// The peer's address as dotted text, or "(error)".
	static std::string PeerAddressText(const ENetPeer* peer);

	// Gives a peer the timeouts of a game: long enough that a peer whose
	// process lives is never dropped for being slow to answer (see
	// NetHost.cpp). Under the lock of the peer's host, where it has one.
	static void SetGameTimeouts(ENetPeer* peer);

	// The shortest silence after which a peer with the game's timeouts is
	// dropped: the longest a live peer's process may go without answering.
	static constexpr u32 PEER_TIMEOUT_MINIMUM_MS = 20000;

	// What a disconnection's data value means, for the log. The transport
	// gives 0 when it gave up on an unanswering peer.
	static const char* DisconnectReasonText(u32 reason);
};

#endif
