/*
 * Checks the profiler tables built from ENet counters, for a single peer and for a whole host.
 * Hosts and peers are plain zeroed structs filled by hand, so no socket is opened. Each test
 * latches the host, changes a counter and reads cells again, which tells a stored copy from a live
 * read.
 */
#include <gtest/gtest.h>

#include <enet/enet.h>

#include "network/NetStats.h"

TEST(NetStats, ClientTableShowsItsPeerAsLatched)
{
	ENetPeer peers[2] = {};
	peers[1].incomingDataTotal = 1234;
	peers[1].mtu = 1400;
	// A decoy: a table that read the host's first peer instead of its own would show 9, not 1400.
	peers[0].mtu = 9;
	ENetHost host = ENetHost();
	host.peers = peers;
	host.peerCount = 2;
	CNetStatsTable table(&peers[1]);
	EXPECT_EQ("net", table.GetName());
	EXPECT_EQ("Network client statistics", table.GetTitle());
	EXPECT_EQ(11u, table.GetNumberRows());

	const std::vector<ProfileColumn>& columns = table.GetColumns();
	ASSERT_EQ(2u, columns.size());
	EXPECT_EQ("Name", columns[0].title);
	EXPECT_EQ(200u, columns[0].width);
	EXPECT_EQ("Value", columns[1].title);
	EXPECT_EQ(80u, columns[1].width);

	EXPECT_EQ("incoming bytes", table.GetCellText(0, 0));
	EXPECT_EQ("reliable data in transit", table.GetCellText(10, 0));
	// Nothing read before the first latch, and the peer's own figures, as
	// they were then, after it.
	EXPECT_EQ("???", table.GetCellText(0, 1));
	table.LatchHostState(&host);
	peers[1].mtu = 576;
	EXPECT_EQ("1234", table.GetCellText(0, 1));
	EXPECT_EQ("1400", table.GetCellText(9, 1));
	table.LatchHostState(&host);
	EXPECT_EQ("576", table.GetCellText(9, 1));
	// Columns end at 1 and rows at 10, so each index here is one past the end and yields the
	// placeholder, even in the name column.
	EXPECT_EQ("???", table.GetCellText(9, 2));
	EXPECT_EQ("???", table.GetCellText(11, 1));
	EXPECT_EQ("???", table.GetCellText(11, 0));
	EXPECT_EQ(nullptr, table.GetChild(0));
}

TEST(NetStats, HostTableShowsWhatWasLatched)
{
	ENetPeer peers[8] = {};
	peers[3].packetsSent = 77;
	ENetHost host = ENetHost();
	host.peers = peers;
	host.peerCount = 8;

	CNetStatsTable table;
	EXPECT_EQ("Network host statistics", table.GetTitle());
	ASSERT_EQ(1u, table.GetColumns().size());
	EXPECT_EQ("???", table.GetCellText(5, 1));

	table.LatchHostState(&host);
	peers[3].packetsSent = 78;
	const std::vector<ProfileColumn>& columns = table.GetColumns();
	// The name column plus one per peer, 1 + 8; peer n is therefore in column n + 1, and peer 3 in
	// column 4.
	ASSERT_EQ(9u, columns.size());
	EXPECT_EQ("Peer 0", columns[1].title);
	EXPECT_EQ("Peer 7", columns[8].title);
	// The latched figure, not the live one.
	EXPECT_EQ("77", table.GetCellText(5, 4));
	EXPECT_EQ("???", table.GetCellText(5, 9));
	EXPECT_EQ("packets sent", table.GetCellText(5, 0));
}
