#include "lib/file/file_cache.h"

#include <mutex>

#include "lib/adts/cache_adt.h"
#include "lib/allocators/alignment.h"
#include "lib/allocators/headerless.h"
#include "lib/debug.h"
#include "lib/sysdep/vm.h"

namespace {

// Every block is a whole number of pages: the budget starts on a page
// boundary, so blocks do too, and their protection can be changed without
// touching a neighbour.
size_t BlockSize(size_t size)
{
	return Align(size, pageSize);
}

// The budget. Buffers may be released on any thread while the VFS works on
// the cache on another, so the allocator has a lock of its own (the VFS lock
// cannot serve: evictions release buffers while it is held).
class Allocator
{
public:
	explicit Allocator(size_t budget)
		: m_allocator(budget), m_closed(false)
	{
	}

	// Called when the cache goes: nothing will be allocated again, and the
	// whole pool is released with the last buffer, so blocks that come back
	// afterwards need neither their protection restored nor a place in the
	// free lists. Without this, tearing down a cache of n buffers cost n
	// mprotect calls over a mapping split into n pieces plus n ordered
	// free-list insertions.
	void Close()
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_closed = true;
	}

	u8* Allocate(size_t size)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return (u8*)m_allocator.Allocate(BlockSize(size));
	}

	void Deallocate(u8* p, size_t size)
	{
		{
			std::lock_guard<std::mutex> lock(m_mutex);
			if(m_closed)
				return;
		}
		// The free block's boundary tags are written into these pages.
		(void)vm::Protect((uintptr_t)p, BlockSize(size), vm::kProtReadWrite);
		std::lock_guard<std::mutex> lock(m_mutex);
		m_allocator.Deallocate(p, BlockSize(size));
	}

	void Validate() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_allocator.Validate();
	}

private:
	mutable std::mutex m_mutex;
	HeaderlessAllocator m_allocator;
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

}	// namespace


class FileCache::Impl
{
public:
	explicit Impl(size_t budget)
		: m_allocator(std::make_shared<Allocator>(budget))
	{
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

	void Add(const Path& pathname, const std::shared_ptr<u8>& buffer, size_t size, size_t cost)
	{
		// Changing the protection of memory the cache does not own would break
		// whoever does own it (the heap, another cache).
		const FileCacheDeleter* deleter = std::get_deleter<FileCacheDeleter>(buffer);
		ENSURE(deleter && deleter->allocator == m_allocator && deleter->size >= size);
		if(!deleter || deleter->allocator != m_allocator || deleter->size < size)
			return;

		(void)vm::Protect((uintptr_t)buffer.get(), BlockSize(deleter->size), vm::kProtRead);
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
	Cache<Path, std::shared_ptr<u8>, Landlord_Cached, Divider_Naive> m_cache;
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

void FileCache::Add(const Path& pathname, const std::shared_ptr<u8>& buffer, size_t size, size_t cost)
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
