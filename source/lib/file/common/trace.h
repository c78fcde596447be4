#ifndef INCLUDED_TRACE
#define INCLUDED_TRACE

// The file trace: an in-memory record of every file the virtual file system
// loads or stores (when, which pathname, how many bytes, load or store), which
// can be appended to a text file and read back, one line per entry.
//
// Line format: the time in seconds since start-up with six decimals, padded
// with zeros to at least 10 characters, ": ", the action letter ('L' load, 'S'
// store), a space, the pathname in double quotes, a space, the size in decimal
// and a line feed:
//     012.500000: L "art/a.png" 123
//
// The trace has a fixed capacity set at creation; once it is full it stops
// recording: further notifications (and further lines of a loaded file) are
// dropped without a report, and the entries already held stay as they are.
//
// No locking of its own: the VFS calls it under its lock.

#include <memory>

#include "lib/path.h"
#include "lib/status.h"

class TraceEntry
{
public:
	enum EAction
	{
		Load = 'L',
		Store = 'S'
	};

	// Stamped with the current time (timer_Time).
	TraceEntry(EAction action, const Path& pathname, size_t size);
	// With a time already taken.
	TraceEntry(float timestamp, EAction action, const Path& pathname, size_t size);
	// Parsed from one line of the text form; malformed lines draw assertion
	// reports and keep whatever fields were parsed.
	explicit TraceEntry(const std::wstring& text);

	EAction Action() const { return m_action; }
	const Path& Pathname() const { return m_pathname; }
	size_t Size() const { return m_size; }
	float Timestamp() const { return m_timestamp; }

	// The entry's line, line feed included.
	std::wstring EncodeAsText() const;

private:
	// Seconds since start-up.
	float m_timestamp;
	EAction m_action;
	Path m_pathname;
	// Bytes loaded or stored.
	size_t m_size;
};


struct ITrace
{
	virtual ~ITrace();

	virtual void NotifyLoad(const Path& pathname, size_t size) = 0;
	virtual void NotifyStore(const Path& pathname, size_t size) = 0;

	// Appends the lines of all entries to the text file pathname (existing
	// content is kept). A file that cannot be opened is reported and its
	// errno's status returned.
	virtual Status Store(const Path& pathname) const = 0;

	// Replaces all entries with those read from the text file pathname. A file
	// that cannot be opened is reported and its errno's status returned.
	virtual Status Load(const Path& pathname) = 0;

	// The entries, stored back to back in recording order (null when none);
	// valid until the next notification or Load.
	virtual const TraceEntry* Entries() const = 0;
	virtual size_t NumEntries() const = 0;
};

typedef std::shared_ptr<ITrace> PITrace;

// A trace with room for maxSize / 32 entries (32 bytes being an entry of the
// trace's record layout): 4194304 bytes hold 131072 entries, 4096 hold 128.
PITrace CreateTrace(size_t maxSize);

// A trace that records nothing (where no trace is wanted); maxSize is unused.
PITrace CreateDummyTrace(size_t maxSize);

#endif
