#ifndef INCLUDED_FILE_CACHE
#define INCLUDED_FILE_CACHE

// The file cache keeps the contents of recently loaded files in a fixed memory
// budget so that the virtual file system can serve repeated loads without the
// disk. Eviction follows the Landlord policy (lib/adts/cache_adt.h): entries
// are charged in proportion to their size when room is needed and regain most
// of their credit when used, so with equal costs large files go first.
//
// Cached buffers are read-only memory from the moment they are added until
// their memory returns to the budget: a caller that writes into a loaded
// buffer faults at once instead of corrupting what later loads return.
// Buffers start on a 64-byte boundary and are packed that closely, so a small
// file takes its size, not a page.
//
// A buffer handed out stays valid for as long as someone holds it, even after
// its entry was removed or evicted; its memory returns to the budget only with
// its last holder, which may let it go on any thread.
//
// Keys are pathnames compared without regard to letter case (Path equality),
// hashed consistently with that comparison.
//
// Not thread-safe apart from the release of buffers: the VFS uses it under
// its lock. Copies share one cache.

#include <memory>

#include "lib/path.h"
#include "lib/types.h"

class FileCache
{
public:
	// A cache with a budget of size bytes.
	explicit FileCache(size_t size);

	// A writable buffer of size (not 0) bytes from the budget, evicting entries
	// as needed; empty when no room can be made (every evicted buffer may still
	// be held by callers).
	std::shared_ptr<u8> Reserve(size_t size);

	// Enters the buffer (which must come from Reserve and not be added yet)
	// under pathname with the given cost of reloading it, and replaces buffer
	// with the read-only view of the same bytes: from here on the bytes are
	// reached only read-only. A buffer that did not come from Reserve is
	// refused with an assertion report and left as it is. A pathname already
	// cached is an assertion failure.
	void Add(const Path& pathname, std::shared_ptr<u8>& buffer, size_t size, size_t cost = 1);

	// Forgets pathname if it is cached.
	void Remove(const Path& pathname);

	// True and the cached buffer and its size when pathname is cached; the hit
	// restores the entry's credit.
	bool Retrieve(const Path& pathname, std::shared_ptr<u8>& buffer, size_t& size);

	// Consistency of the cache's bookkeeping and its allocator, for tests.
	bool Validate() const;

	// Entries that Retrieve can find.
	size_t NumCached() const;

	class Impl;

private:
	std::shared_ptr<Impl> impl;
};

#endif
