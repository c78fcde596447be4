#include "network/NetStats.h"

#include <enet/enet.h>

namespace
{
	const size_t NUM_ROWS = 11;

	const char* const g_RowNames[NUM_ROWS] = {
		"incoming bytes", "outgoing bytes", "last send time", "last receive time", "next timeout",
		"packets sent", "packets lost", "last RTT", "mean RTT", "MTU", "reliable data in transit"
	};

	std::string PeerField(const ENetPeer* peer, size_t row)
	{
		switch (row)
		{
		case 0: return std::to_string(peer->incomingDataTotal);
		case 1: return std::to_string(peer->outgoingDataTotal);
		case 2: return std::to_string(peer->lastSendTime);
		case 3: return std::to_string(peer->lastReceiveTime);
		case 4: return std::to_string(peer->nextTimeout);
		case 5: return std::to_string(peer->packetsSent);
		case 6: return std::to_string(peer->packetsLost);
		case 7: return std::to_string(peer->lastRoundTripTime);
		case 8: return std::to_string(peer->roundTripTime);
		case 9: return std::to_string(peer->mtu);
		case 10: return std::to_string(peer->reliableDataInTransit);
		default: return "???";
		}
	}
}

CNetStatsTable::CNetStatsTable() : m_Peer(nullptr)
{
}

CNetStatsTable::CNetStatsTable(const ENetPeer* peer) : m_Peer(peer)
{
}

std::string CNetStatsTable::GetName()
{
	return "net";
}

std::string CNetStatsTable::GetTitle()
{
	return m_Peer ? "Network client statistics" : "Network host statistics";
}

size_t CNetStatsTable::GetNumberRows()
{
	return NUM_ROWS;
}

const std::vector<ProfileColumn>& CNetStatsTable::GetColumns()
{
	m_ColumnDescriptions.clear();
	m_ColumnDescriptions.push_back(ProfileColumn("Name", 200));
	if (m_Peer)
		m_ColumnDescriptions.push_back(ProfileColumn("Value", 80));
	else
	{
		CScopeLock lock(m_Mutex);
		for (size_t i = 0; i < m_LatchedData.size(); ++i)
			m_ColumnDescriptions.push_back(ProfileColumn("Peer " + std::to_string(i), 80));
	}
	return m_ColumnDescriptions;
}

std::string CNetStatsTable::GetCellText(size_t row, size_t col)
{
	if (row >= NUM_ROWS)
		return "???";
	{
		CScopeLock lock(m_Mutex);
		if (col > 0 && col - 1 < m_LatchedData.size() && row < m_LatchedData[col - 1].size())
			return m_LatchedData[col - 1][row];
	}
	if (col == 0)
		return g_RowNames[row];
	if (m_Peer)
		return PeerField(m_Peer, row);
	return "???";
}

AbstractProfileTable* CNetStatsTable::GetChild(size_t)
{
	return nullptr;
}

void CNetStatsTable::LatchHostState(const ENetHost* host)
{
	CScopeLock lock(m_Mutex);
	m_LatchedData.clear();
	for (size_t i = 0; i < host->peerCount; ++i)
	{
		std::vector<std::string> figures;
		for (size_t row = 0; row < NUM_ROWS; ++row)
			figures.push_back(PeerField(&host->peers[i], row));
		m_LatchedData.push_back(figures);
	}
}

void CNetStatsTable::Register()
{
	if (IProfileTableViewer* viewer = GetProfileTableViewer())
		viewer->AddRootTable(this, false);
}
