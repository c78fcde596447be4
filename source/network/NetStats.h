#ifndef INCLUDED_NETWORK_NETSTATS
#define INCLUDED_NETWORK_NETSTATS

// The profile viewer's "net" table: the transport's per-connection figures.
// A client table shows its one peer: live until the first latch, then what
// the client session's transport thread last latched. A host table shows what
// the server worker last latched, one column per peer slot. The latching
// thread writes and the main thread reads, so the latched data is guarded by
// the table's lock.

#include <vector>

#include "kt/AbstractProfileTable.h"
#include "kt/ThreadUtil.h"

typedef struct _ENetPeer ENetPeer;
typedef struct _ENetHost ENetHost;

class CNetStatsTable : public AbstractProfileTable
{
public:
	CNetStatsTable();
	explicit CNetStatsTable(const ENetPeer* peer);

	std::string GetName() override;
	std::string GetTitle() override;
	size_t GetNumberRows() override;
	const std::vector<ProfileColumn>& GetColumns() override;
	std::string GetCellText(size_t row, size_t col) override;
	AbstractProfileTable* GetChild(size_t row) override;

	// Stores the figures of every peer slot of the host (connected or not).
	void LatchHostState(const ENetHost* host);

	// Registers the table with the installed viewer, at the end of its roots.
	void Register();

private:
	const ENetPeer* m_Peer;
	std::vector<ProfileColumn> m_ColumnDescriptions;
	CMutex m_Mutex;
	std::vector<std::vector<std::string>> m_LatchedData;
};

#endif
