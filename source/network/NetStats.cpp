/*
 * Feeds the profile viewer from a stored copy of the transport's counters, not from the live
 * peers. LatchHostState replaces the whole copy under the table's lock, and GetColumns and
 * GetCellText take the same lock to read it. Whether m_Peer is set decides the title, the columns
 * and what is latched.
 */
#include "network/NetStats.h"

#include <enet/enet.h>

namespace
{
	// Must keep the order of the fields in LatchHostState, since one row number indexes both.
	const char* const g_RowNames[CNetStatsTable::NUM_ROWS] = {
		"incoming bytes", "outgoing bytes", "last send time", "last receive time", "next timeout",
		"packets sent", "packets lost", "last RTT", "mean RTT", "MTU", "reliable data in transit"
	};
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

// Rebuilt on each call because a host's columns follow the last latch: three latched slots give
// four columns, names included.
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
	if (col == 0)
		return g_RowNames[row];
	// Column 0 has already returned, so col - 1 cannot wrap; column 3 reads entry 2.
	CScopeLock lock(m_Mutex);
	if (col - 1 < m_LatchedData.size())
		return std::to_string(m_LatchedData[col - 1][row]);
	return "???";
}

AbstractProfileTable* CNetStatsTable::GetChild(size_t)
{
	return nullptr;
}

void CNetStatsTable::LatchHostState(const ENetHost* host)
{
	const auto figures = [](const ENetPeer& peer) {
		return SPeerFigures{ peer.incomingDataTotal, peer.outgoingDataTotal, peer.lastSendTime, peer.lastReceiveTime,
			peer.nextTimeout, peer.packetsSent, peer.packetsLost, peer.lastRoundTripTime, peer.roundTripTime, peer.mtu,
			peer.reliableDataInTransit };
	};
	CScopeLock lock(m_Mutex);
	m_LatchedData.clear();
	if (m_Peer)
		m_LatchedData.push_back(figures(*m_Peer));
	else
		for (size_t i = 0; i < host->peerCount; ++i)
			m_LatchedData.push_back(figures(host->peers[i]));
}

void CNetStatsTable::Register()
{
	if (IProfileTableViewer* viewer = GetProfileTableViewer())
		viewer->AddRootTable(this, false);
}
