#ifndef INCLUDED_NETWORK_NETSTATS
#define INCLUDED_NETWORK_NETSTATS

// The profile viewer's "net" table: the transport's per-connection figures as
// they were last latched. A client table shows its one peer, a host table
// every peer slot, one column each. Latching copies numbers only; the text is
// made when the viewer reads a cell. The latching thread (the host's) writes
// and the main thread reads, so the latched figures are guarded by the
// table's lock.

#include <array>
#include <vector>

#include "kt/AbstractProfileTable.h"
#include "kt/ThreadUtil.h"
#include "lib/types.h"

typedef struct _ENetPeer ENetPeer;
typedef struct _ENetHost ENetHost;

class CNetStatsTable : public AbstractProfileTable
{
public:
	// A host table.
	CNetStatsTable();
	// A client table of the peer, one of its host's slots.
	explicit CNetStatsTable(const ENetPeer* peer);

	std::string GetName() override;
	std::string GetTitle() override;
	size_t GetNumberRows() override;
	const std::vector<ProfileColumn>& GetColumns() override;
	// "???" outside the table and before the first latch.
	std::string GetCellText(size_t row, size_t col) override;
	AbstractProfileTable* GetChild(size_t row) override;

	// Stores the figures of the client table's peer, or of every peer slot of
	// the host (connected or not). Under the lock of the host.
	void LatchHostState(const ENetHost* host);

	// Registers the table with the installed viewer, at the end of its roots.
	void Register();

	static const size_t NUM_ROWS = 11;

private:
	typedef std::array<u32, NUM_ROWS> SPeerFigures;

	const ENetPeer* m_Peer;
	std::vector<ProfileColumn> m_ColumnDescriptions;
	CMutex m_Mutex;
	std::vector<SPeerFigures> m_LatchedData;
};

#endif
