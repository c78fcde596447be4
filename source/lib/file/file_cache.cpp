#include "lib/file/file_cache.h"

#include <algorithm>
#include <mutex>

#include "lib/adts/cache_adt.h"
#include "lib/allocators/alignment.h"
#include "lib/allocators/headerless.h"
#include "lib/debug.h"
#include "lib/sysdep/vm.h"

namespace {

// Blocks are whole cache lines: small files pack closely instead of taking
// a page each, and no buffer shares a line with another.
const size_t blockAlignment = 64;

size_t BlockSize(size_t size)
{
	return std::max(HeaderlessAllocator::minAllocationSize, Align(size, blockAlignment));
}

// The views of a budget whose cache is gone, kept for the next cache of the
// same budget: committing shared pages costs about as much as reading small
// files into them, and a VFS made again (the archive builder, tools, tests)
// would otherwise pay it for each (as would a cache replaced at a mount).
// One set is kept, with at most keptPopulated bytes of pages, so that a huge
// budget does not hold its memory after its cache; the contents are stale
// and every block is written before it is handed out.
class SpareViews
{
public:
	static SpareViews& Instance()
	{
		// Never destroyed: the last buffer of a cache may go during exit.
		static SpareViews* instance = new SpareViews;
		return *instance;
	}

	bool Take(size_t size, vm::DualView& view, size_t& populated)
	{
		vm::DualView stale;
		bool taken = false;
		{
			std::lock_guard<std::mutex> lock(m_mutex);
			if(m_view.handle >= 0 && m_view.size == size)
			{
				view = m_view;
				populated = m_populated;
				taken = true;
			}
			else
				stale = m_view;
			m_view = vm::DualView();
			m_populated = 0;
		}
		vm::ReleaseDualView(stale);
		return taken;
	}

	void Give(vm::DualView& view, size_t populated)
	{
		if(populated > keptPopulated)
		{
			vm::DecommitDualView(view, keptPopulated, populated - keptPopulated);
			populated = keptPopulated;
		}
		vm::DualView previous;
		{
			std::lock_guard<std::mutex> lock(m_mutex);
			previous = m_view;
			m_view = view;
			m_populated = populated;
		}
		vm::ReleaseDualView(previous);
		view = vm::DualView();
	}

private:
	SpareViews()
		: m_populated(0)
	{
	}

	static const size_t keptPopulated = 256*1024*1024;

	std::mutex m_mutex;
	vm::DualView m_view;
	size_t m_populated;
};

// The budget, seen twice: blocks are filled through the writable view and
// handed out through the read-only one, so a cached buffer is read-only from
// the start without a protection change per buffer (a system call and a
// split mapping each), and blocks can be packed below page size.
//
// Buffers may be released on any thread while the VFS works on the cache on
// another, so the allocator has a lock of its own (the VFS lock cannot
// serve: evictions release buffers while it is held).
class Allocator
{
public:
	explicit Allocator(size_t budget)
		: m_budget(budget), m_populated(0), m_closed(false)
	{
	}

	~Allocator()
	{
		m_allocator.reset();
		if(m_view.handle >= 0)
			SpareViews::Instance().Give(m_view, m_populated);
	}

	Allocator(const Allocator&) = delete;
	Allocator& operator=(const Allocator&) = delete;

	// Called when the cache goes: nothing will be allocated again, and the
	// whole budget is released with the last buffer, so blocks that come
	// back afterwards need no place in the free lists. Without this, tearing
	// down a cache of n buffers cost n ordered free-list insertions.
	void Close()
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_closed = true;
	}

	// A block in the writable view, or null.
	u8* Allocate(size_t size)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		if(!m_allocator && !MakeViews())
			return nullptr;
		u8* p = (u8*)m_allocator->Allocate(BlockSize(size));
		if(p)
			Populate(size_t(p - Writable()) + BlockSize(size));
		return p;
	}

	void Deallocate(u8* p, size_t size)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		if(m_closed || !m_allocator)
			return;
		m_allocator->Deallocate(p, BlockSize(size));
	}

	bool IsWritableBlock(const u8* p) const
	{
		return m_allocator && Writable() <= p && p < Writable() + m_view.size;
	}

	// The same bytes as the writable block p, seen read-only.
	u8* ReadOnly(const u8* p) const
	{
		return const_cast<u8*>((const u8*)m_view.readOnly + (p - Writable()));
	}

	void Validate() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		if(m_allocator)
			m_allocator->Validate();
	}

private:
	const u8* Writable() const
	{
		return (const u8*)m_view.writable;
	}

	u8* Writable()
	{
		return (u8*)m_view.writable;
	}

	// Only at the first allocation: a cache replaced before it held anything
	// (the VFS makes a new one at each mount) never takes memory, and the
	// spare views go to the cache that uses them. Without the views the
	// cache has no room, and the VFS loads every file into a buffer of its
	// own.
	bool MakeViews()
	{
		if(m_budget == 0)
			return false;
		const size_t size = Align(m_budget, pageSize);
		if(!SpareViews::Instance().Take(size, m_view, m_populated) && !vm::AllocateDualView(size, m_view))
		{
			m_budget = 0;
			return false;
		}
		m_allocator.reset(new HeaderlessAllocator(m_view.writable, m_view.size));
		return true;
	}

	// Commits the pages below end in steps, ahead of use: one call per step
	// instead of a fault per page in each view.
	void Populate(size_t end)
	{
		if(end <= m_populated)
			return;
		const size_t newPopulated = std::min(Align(end, populateStep), m_view.size);
		vm::PopulateDualView(m_view, m_populated, newPopulated - m_populated);
		m_populated = newPopulated;
	}

	static const size_t populateStep = 1024*1024;

	mutable std::mutex m_mutex;
	size_t m_budget;
	vm::DualView m_view;
	std::unique_ptr<HeaderlessAllocator> m_allocator;
	size_t m_populated;
	bool m_closed;
};

typedef std::shared_ptr<Allocator> PAllocator;

// Holds the allocator, so that it outlives every buffer it handed out, even
// after the cache itself is gone.
struct FileCacheDeleter
{
	FileCacheDeleter(size_t size_, const PAllocator& allocator_)
		: size(size_), allocator(allocator_)
	{
	}

	void operator()(u8* p) const
	{
		allocator->Deallocate(p, size);
	}

	size_t size;
	PAllocator allocator;
};

// Every load asks the cache for its pathname, found or not.
struct PathFastHash
{
	size_t operator()(const Path& pathname) const
	{
		return Path::FastHash(pathname.string().c_str(), pathname.string().length());
	}
};

}	// namespace


class FileCache::Impl
{
	static constexpr size_t expectedFileSize = 16384;
	static constexpr size_t maxReservedEntries = 4096;

public:
	explicit Impl(size_t budget)
		: m_allocator(std::make_shared<Allocator>(budget))
	{
		// A mod's small files fill a cache by the thousand; growing the
		// table step by step would move every entry again at each step.
		m_cache.reserve(std::min(budget / expectedFileSize, maxReservedEntries));
	}

	~Impl()
	{
		// Before m_cache lets its buffers go (members are destroyed after
		// this body).
		m_allocator->Close();
	}

	std::shared_ptr<u8> Reserve(size_t size)
	{
		ENSURE(size != 0);
		if(size == 0)
			return std::shared_ptr<u8>();
		for(;;)
		{
			if(u8* p = m_allocator->Allocate(size))
				return std::shared_ptr<u8>(p, FileCacheDeleter(size, m_allocator));

			// The evicted buffer goes out of scope here; its block returns to
			// the budget only if no caller still holds it.
			std::shared_ptr<u8> discarded;
			if(!m_cache.remove_least_valuable(&discarded))
				return std::shared_ptr<u8>();
		}
	}

	void Add(const Path& pathname, std::shared_ptr<u8>& buffer, size_t size, size_t cost)
	{
		// Only a block of this cache's writable view has a read-only twin: a
		// buffer of the heap, of another cache or one already added (and so
		// read-only) would be handed out writable, or as bytes of another
		// block.
		const FileCacheDeleter* deleter = std::get_deleter<FileCacheDeleter>(buffer);
		const bool ours = deleter && deleter->allocator == m_allocator && deleter->size >= size &&
			m_allocator->IsWritableBlock(buffer.get());
		ENSURE(ours);
		if(!ours)
			return;

		// Shares the block's ownership, so the deleter still gets the
		// writable address.
		buffer = std::shared_ptr<u8>(buffer, m_allocator->ReadOnly(buffer.get()));
		m_cache.add(pathname, buffer, size, cost);
	}

	void Remove(const Path& pathname)
	{
		m_cache.remove(pathname);
	}

	bool Retrieve(const Path& pathname, std::shared_ptr<u8>& buffer, size_t& size)
	{
		return m_cache.retrieve(pathname, buffer, &size);
	}

	bool Validate() const
	{
		m_allocator->Validate();
		return m_cache.Validate();
	}

	size_t NumCached() const
	{
		return m_cache.NumCached();
	}

private:
	Cache<Path, std::shared_ptr<u8>, Landlord_Cached, Divider_Naive, PathFastHash> m_cache;
	PAllocator m_allocator;
};


FileCache::FileCache(size_t size)
	: impl(std::make_shared<Impl>(size))
{
}

std::shared_ptr<u8> FileCache::Reserve(size_t size)
{
	return impl->Reserve(size);
}

void FileCache::Add(const Path& pathname, std::shared_ptr<u8>& buffer, size_t size, size_t cost)
{
	impl->Add(pathname, buffer, size, cost);
}

void FileCache::Remove(const Path& pathname)
{
	impl->Remove(pathname);
}

bool FileCache::Retrieve(const Path& pathname, std::shared_ptr<u8>& buffer, size_t& size)
{
	return impl->Retrieve(pathname, buffer, size);
}

bool FileCache::Validate() const
{
	return impl->Validate();
}

size_t FileCache::NumCached() const
{
	return impl->NumCached();
}
