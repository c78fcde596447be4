#ifndef INCLUDED_NETWORK_NETMESSAGES
#define INCLUDED_NETWORK_NETMESSAGES

// The message classes of the network protocol (the two that carry script
// values are in NetMessageSim.h). Each lists its fields once, in wire order,
// through Fields(visitor); length, writing, reading and the log text all walk
// that one list, so they cannot disagree.

#include <vector>

#include "kt/CStr.h"
#include "network/NetMessage.h"

namespace NetWire
{
	// Writers: big-endian numbers; an 8-bit string as a u32 count and the
	// bytes; a wide string as 16-bit units and a 0x0000 terminator. Each
	// returns the position after what it wrote.
	u8* Write(u8* pos, u8 value);
	u8* Write(u8* pos, u16 value);
	u8* Write(u8* pos, u32 value);
	u8* Write(u8* pos, const CStr8& value);
	u8* Write(u8* pos, const CStrW& value);

	size_t Length(u8);
	size_t Length(u16);
	size_t Length(u32);
	size_t Length(const CStr8& value);
	size_t Length(const CStrW& value);

	// Readers: null when the field does not end before end.
	const u8* Read(const u8* pos, const u8* end, u8& out);
	const u8* Read(const u8* pos, const u8* end, u16& out);
	const u8* Read(const u8* pos, const u8* end, u32& out);
	const u8* Read(const u8* pos, const u8* end, CStr8& out);
	const u8* Read(const u8* pos, const u8* end, CStrW& out);

	// Log text of a field value.
	std::string Text(u8 value);
	std::string Text(u16 value);
	std::string Text(u32 value);
	std::string Text(const CStr8& value);
	std::string Text(const CStrW& value);
}

// The shared mechanism of a message with a fixed list of fields. Derived
// classes provide template<typename V> void Fields(V& v) calling
// v("m_Name", m_Name) for each field in wire order.
template<typename Derived, NetMessageType Type>
class CNetFieldMessage : public CNetMessage
{
public:
	CNetFieldMessage() : CNetMessage(Type) {}

	size_t GetSerializedLength() const override
	{
		LengthVisitor v;
		const_cast<Derived*>(static_cast<const Derived*>(this))->Fields(v);
		return CNetMessage::GetSerializedLength() + v.length;
	}

	u8* Serialize(u8* buffer) const override
	{
		WriteVisitor v{CNetMessage::Serialize(buffer)};
		const_cast<Derived*>(static_cast<const Derived*>(this))->Fields(v);
		return v.pos;
	}

	const u8* Deserialize(const u8* start, const u8* end) override
	{
		ReadVisitor v{CNetMessage::Deserialize(start, end), end};
		if (!v.pos)
			return nullptr;
		static_cast<Derived*>(this)->Fields(v);
		return v.pos;
	}

	std::string ToString() const override
	{
		TextVisitor v;
		const_cast<Derived*>(static_cast<const Derived*>(this))->Fields(v);
		return std::string(Derived::Name()) + " { " + v.text + " }";
	}

protected:
	struct LengthVisitor
	{
		template<typename T> void operator()(const char*, const T& field) { length += NetWire::Length(field); }
		size_t length = 0;
	};
	struct WriteVisitor
	{
		template<typename T> void operator()(const char*, const T& field) { pos = NetWire::Write(pos, field); }
		u8* pos;
	};
	struct ReadVisitor
	{
		// After the first failure pos stays null and nothing more is read.
		template<typename T> void operator()(const char*, T& field) { if (pos) pos = NetWire::Read(pos, end, field); }
		const u8* pos;
		const u8* end;
	};
	struct TextVisitor
	{
		template<typename T> void operator()(const char* name, const T& field)
		{
			if (!text.empty())
				text += ", ";
			text += std::string(name) + ": " + NetWire::Text(field);
		}
		std::string text;
	};
};

#define NET_MESSAGE_NAME(name) static const char* Name() { return #name; }

class CSrvHandshakeMessage : public CNetFieldMessage<CSrvHandshakeMessage, NMT_SERVER_HANDSHAKE>
{
public:
	NET_MESSAGE_NAME(CSrvHandshakeMessage)
	template<typename V> void Fields(V& v) { v("m_Magic", m_Magic); v("m_ProtocolVersion", m_ProtocolVersion); v("m_SoftwareVersion", m_SoftwareVersion); }
	u32 m_Magic = 0;
	u32 m_ProtocolVersion = 0;
	u32 m_SoftwareVersion = 0;
};

class CCliHandshakeMessage : public CNetFieldMessage<CCliHandshakeMessage, NMT_CLIENT_HANDSHAKE>
{
public:
	NET_MESSAGE_NAME(CCliHandshakeMessage)
	template<typename V> void Fields(V& v) { v("m_MagicResponse", m_MagicResponse); v("m_ProtocolVersion", m_ProtocolVersion); v("m_SoftwareVersion", m_SoftwareVersion); }
	u32 m_MagicResponse = 0;
	u32 m_ProtocolVersion = 0;
	u32 m_SoftwareVersion = 0;
};

class CSrvHandshakeResponseMessage : public CNetFieldMessage<CSrvHandshakeResponseMessage, NMT_SERVER_HANDSHAKE_RESPONSE>
{
public:
	NET_MESSAGE_NAME(CSrvHandshakeResponseMessage)
	template<typename V> void Fields(V& v) { v("m_UseProtocolVersion", m_UseProtocolVersion); v("m_Flags", m_Flags); v("m_Message", m_Message); }
	u32 m_UseProtocolVersion = 0;
	u32 m_Flags = 0;
	CStrW m_Message;
};

class CAuthenticateMessage : public CNetFieldMessage<CAuthenticateMessage, NMT_AUTHENTICATE>
{
public:
	NET_MESSAGE_NAME(CAuthenticateMessage)
	template<typename V> void Fields(V& v) { v("m_GUID", m_GUID); v("m_Name", m_Name); v("m_Password", m_Password); }
	// Every send and receive is logged with this text: the password is never
	// shown.
	std::string ToString() const override;
	CStr8 m_GUID;
	CStrW m_Name;
	CStrW m_Password;
};

class CAuthenticateResultMessage : public CNetFieldMessage<CAuthenticateResultMessage, NMT_AUTHENTICATE_RESULT>
{
public:
	NET_MESSAGE_NAME(CAuthenticateResultMessage)
	template<typename V> void Fields(V& v) { v("m_Code", m_Code); v("m_HostID", m_HostID); v("m_Message", m_Message); }
	u32 m_Code = 0;
	u16 m_HostID = 0;
	CStrW m_Message;
};

class CChatMessage : public CNetFieldMessage<CChatMessage, NMT_CHAT>
{
public:
	NET_MESSAGE_NAME(CChatMessage)
	template<typename V> void Fields(V& v) { v("m_GUID", m_GUID); v("m_Message", m_Message); }
	CStr8 m_GUID;
	CStrW m_Message;
};

class CLoadedGameMessage : public CNetFieldMessage<CLoadedGameMessage, NMT_LOADED_GAME>
{
public:
	NET_MESSAGE_NAME(CLoadedGameMessage)
	template<typename V> void Fields(V&) {}
};

class CGameStartMessage : public CNetFieldMessage<CGameStartMessage, NMT_GAME_START>
{
public:
	NET_MESSAGE_NAME(CGameStartMessage)
	template<typename V> void Fields(V&) {}
};

class CEndCommandBatchMessage : public CNetFieldMessage<CEndCommandBatchMessage, NMT_END_COMMAND_BATCH>
{
public:
	NET_MESSAGE_NAME(CEndCommandBatchMessage)
	template<typename V> void Fields(V& v) { v("m_Turn", m_Turn); v("m_TurnLength", m_TurnLength); }
	u32 m_Turn = 0;
	u16 m_TurnLength = 0;
};

class CSyncCheckMessage : public CNetFieldMessage<CSyncCheckMessage, NMT_SYNC_CHECK>
{
public:
	NET_MESSAGE_NAME(CSyncCheckMessage)
	template<typename V> void Fields(V& v) { v("m_Turn", m_Turn); v("m_Hash", m_Hash); }
	u32 m_Turn = 0;
	CStr8 m_Hash;
};

class CSyncErrorMessage : public CNetFieldMessage<CSyncErrorMessage, NMT_SYNC_ERROR>
{
public:
	NET_MESSAGE_NAME(CSyncErrorMessage)
	template<typename V> void Fields(V& v) { v("m_Turn", m_Turn); v("m_HashExpected", m_HashExpected); }
	u32 m_Turn = 0;
	CStr8 m_HashExpected;
};

// What the server tells every player about one of them: that the game waits
// for it (it has not ended its turn or loaded its map for m_Seconds), that it
// is back, or that its state differs from the others' on m_Turn (sent before
// the sync error of that turn).
enum PlayerNotice
{
	PLAYER_NOTICE_WAITING = 0,
	PLAYER_NOTICE_BACK = 1,
	PLAYER_NOTICE_OUT_OF_SYNC = 2
};

class CPlayerNoticeMessage : public CNetFieldMessage<CPlayerNoticeMessage, NMT_PLAYER_NOTICE>
{
public:
	NET_MESSAGE_NAME(CPlayerNoticeMessage)
	template<typename V> void Fields(V& v) { v("m_Notice", m_Notice); v("m_GUID", m_GUID); v("m_Turn", m_Turn); v("m_Seconds", m_Seconds); }
	u8 m_Notice = 0;
	CStr8 m_GUID;
	u32 m_Turn = 0;
	u32 m_Seconds = 0;
};

// Entries repeat to the end of the message, so this one is written by hand.
class CPlayerAssignmentMessage : public CNetMessage
{
public:
	CPlayerAssignmentMessage() : CNetMessage(NMT_PLAYER_ASSIGNMENT) {}

	struct S_m_Hosts
	{
		CStr8 m_GUID;
		CStrW m_Name;
		// -1 (unassigned) travels and arrives as 255.
		u8 m_PlayerID = 0;
	};

	size_t GetSerializedLength() const override;
	u8* Serialize(u8* buffer) const override;
	// An entry cut short fails the whole message.
	const u8* Deserialize(const u8* start, const u8* end) override;
	std::string ToString() const override;

	std::vector<S_m_Hosts> m_Hosts;
};

#endif
