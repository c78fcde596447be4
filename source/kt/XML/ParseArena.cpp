#include "kt/XML/ParseArena.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>

#include "lib/debug.h"
#include "lib/types.h"
#include "lib/sysdep/vm.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PARSEARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PARSEARENA_ASAN 1
#endif
#endif

#ifdef PARSEARENA_ASAN
#include <sanitizer/asan_interface.h>
// The arena's free part is poisoned, so that the sanitizer catches a block of
// a finished conversion still being read.
#define ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ARENA_POISON(p, n) ((void)(p), (void)(n))
#define ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace
{

// Address space only; a document that needs more continues in the heap.
const size_t ReservedBytes = sizeof(void*) >= 8 ? (size_t)4 * 1024 * 1024 * 1024 : (size_t)256 * 1024 * 1024;
// Pages are committed in steps of this many bytes as the arena fills.
const size_t CommitStep = 4 * 1024 * 1024;

// Each block is a header holding its capacity, then the block itself, 16-byte
// aligned as malloc's are: headers start 8 bytes past a multiple of 16.
const size_t HeaderSize = 8;
const size_t FirstHeader = 8;

u8* s_Base = nullptr;
size_t s_Committed = 0;
size_t s_Used = FirstHeader; // offset of the next header
size_t s_HighWater = FirstHeader;
// The most recent block: it alone grows in place and is really freed.
u8* s_Last = nullptr;

// What libxml2 allocates with outside the arena.
xmlFreeFunc s_Free = nullptr;
xmlMallocFunc s_Malloc = nullptr;
xmlMallocFunc s_MallocAtomic = nullptr;
xmlReallocFunc s_Realloc = nullptr;
xmlStrdupFunc s_Strdup = nullptr;

// The thread whose scope is alive: libxml2 on any other thread keeps to the heap.
thread_local bool t_InScope = false;
// There is one arena: a conversion on a second thread while a scope is alive
// parses through the heap as before.
std::atomic<bool> s_Claimed(false);
// Blocks the scope had to take from the heap (the arena was full).
size_t s_HeapBlocks = 0;

bool InArena(const void* p)
{
	return s_Base && (const u8*)p >= s_Base && (const u8*)p < s_Base + ReservedBytes;
}

size_t& Capacity(void* block)
{
	return *reinterpret_cast<size_t*>((u8*)block - HeaderSize);
}

// Bytes from a header to the next one for a block of n bytes; n is at most
// ReservedBytes, so this cannot overflow.
size_t Footprint(size_t n)
{
	return (n + HeaderSize + 15) & ~(size_t)15;
}

bool CommitTo(size_t end)
{
	if (end <= s_Committed)
		return true;
	size_t committed = end + CommitStep - 1;
	committed -= committed % CommitStep;
	if (committed > ReservedBytes)
		committed = ReservedBytes;
	if (!vm::Commit((uintptr_t)(s_Base + s_Committed), committed - s_Committed))
		return false;
	s_Committed = committed;
	return true;
}

// A block of n bytes from the arena; null when it has no room (or no pages).
void* Bump(size_t n)
{
	if (n > ReservedBytes)
		return nullptr;
	const size_t footprint = Footprint(n);
	if (s_Used + footprint > s_Committed && (footprint > ReservedBytes - s_Used || !CommitTo(s_Used + footprint)))
		return nullptr;
	u8* header = s_Base + s_Used;
	ARENA_UNPOISON(header, footprint);
	u8* block = header + HeaderSize;
	Capacity(block) = footprint - HeaderSize;
	s_Used += footprint;
	if (s_Used > s_HighWater)
		s_HighWater = s_Used;
	s_Last = block;
	return block;
}

void* ArenaMalloc(size_t n)
{
	if (!t_InScope)
		return s_Malloc(n);
	if (void* p = Bump(n))
		return p;
	++s_HeapBlocks;
	return s_Malloc(n);
}

void ArenaFree(void* p)
{
	if (!p)
		return;
	if (!InArena(p))
	{
		s_Free(p);
		return;
	}
	if (p == s_Last)
	{
		s_Used = (size_t)((u8*)p - HeaderSize - s_Base);
		s_Last = nullptr;
	}
}

void* ArenaRealloc(void* p, size_t n)
{
	if (!p)
		return ArenaMalloc(n);
	// Heap blocks stay in the heap.
	if (!InArena(p))
		return s_Realloc(p, n);

	const size_t capacity = Capacity(p);
	if (n <= capacity)
		return p;
	if (p == s_Last && t_InScope && n <= ReservedBytes)
	{
		const size_t header = (size_t)((u8*)p - HeaderSize - s_Base);
		const size_t footprint = Footprint(n);
		if (footprint <= ReservedBytes - header && CommitTo(header + footprint))
		{
			ARENA_UNPOISON(s_Base + header, footprint);
			Capacity(p) = footprint - HeaderSize;
			s_Used = header + footprint;
			if (s_Used > s_HighWater)
				s_HighWater = s_Used;
			return p;
		}
	}
	void* q = t_InScope ? Bump(n) : nullptr;
	if (!q)
	{
		if (t_InScope)
			++s_HeapBlocks;
		q = s_Malloc(n);
	}
	if (!q)
		return nullptr;
	memcpy(q, p, capacity);
	return q;
}

char* ArenaStrdup(const char* s)
{
	const size_t n = strlen(s) + 1;
	char* p = (char*)ArenaMalloc(n);
	if (p)
		memcpy(p, s, n);
	return p;
}

// Pages above the retained ones go back to the system. Where the system can
// take them lazily, they stay mapped and are only reclaimed when memory runs
// short, so that converting one large document after another does not fault
// the same pages in each time.
void ReleaseBeyondRetained()
{
	if (s_Committed <= ParseArena::RetainedBytes)
		return;
	u8* const start = s_Base + ParseArena::RetainedBytes;
	const size_t size = s_Committed - ParseArena::RetainedBytes;
#if defined(__linux__) && defined(MADV_FREE)
	if (madvise(start, size, MADV_FREE) == 0)
		return;
#endif
	vm::Decommit((uintptr_t)start, size);
	s_Committed = ParseArena::RetainedBytes;
}

// libxml2 keeps a copy of its last error beyond the parse that raised it:
// its texts move to the heap before the arena is reused.
void RescueLastError()
{
	xmlErrorPtr last = xmlGetLastError();
	if (!last)
		return;
	if (!InArena(last->message) && !InArena(last->file) && !InArena(last->str1) && !InArena(last->str2) && !InArena(last->str3))
		return;
	xmlError copy;
	memset(&copy, 0, sizeof(copy));
	xmlCopyError(last, &copy);
	xmlCopyError(&copy, last);
	xmlResetError(&copy);
}

}

void ParseArena::Startup()
{
	ENSURE(!t_InScope);
	xmlGcMemGet(&s_Free, &s_Malloc, &s_MallocAtomic, &s_Realloc, &s_Strdup);
	// Reserved once for the process: Startup and Terminate may come again.
	if (!s_Base)
		s_Base = (u8*)vm::ReserveAddressSpace(ReservedBytes);
}

void ParseArena::Terminate()
{
	ENSURE(!t_InScope);
	if (s_Base && s_Committed)
	{
		ARENA_UNPOISON(s_Base, s_Committed);
		vm::Decommit((uintptr_t)s_Base, s_Committed);
	}
	s_Committed = 0;
	s_Used = s_HighWater = FirstHeader;
	s_Last = nullptr;
}

ParseArena::Scope::Scope()
	: m_Active(false)
{
	if (!s_Base || t_InScope)
		return;
	if (s_Claimed.exchange(true))
		return;
	if (!Install())
	{
		s_Claimed = false;
		return;
	}
	t_InScope = true;
	m_Active = true;
	s_HeapBlocks = 0;
}

bool ParseArena::Scope::Install()
{
	xmlFreeFunc freeFunc;
	xmlMallocFunc mallocFunc, mallocAtomicFunc;
	xmlReallocFunc reallocFunc;
	xmlStrdupFunc strdupFunc;
	if (xmlGcMemGet(&freeFunc, &mallocFunc, &mallocAtomicFunc, &reallocFunc, &strdupFunc) != 0)
		return false;
	// Someone else's allocator is left in charge.
	if (freeFunc != s_Free || mallocFunc != s_Malloc || mallocAtomicFunc != s_MallocAtomic || reallocFunc != s_Realloc || strdupFunc != s_Strdup)
		return false;
	return xmlGcMemSetup(&ArenaFree, &ArenaMalloc, &ArenaMalloc, &ArenaRealloc, &ArenaStrdup) == 0;
}

bool ParseArena::Scope::HoldsEverything() const
{
	return m_Active && s_HeapBlocks == 0;
}

ParseArena::Scope::~Scope()
{
	if (!m_Active)
		return;
	// From here this thread's allocations go to the heap again, while frees
	// of arena blocks still find the arena.
	t_InScope = false;
	RescueLastError();
	xmlGcMemSetup(s_Free, s_Malloc, s_MallocAtomic, s_Realloc, s_Strdup);

	ARENA_POISON(s_Base + FirstHeader, s_HighWater - FirstHeader);
	if (s_HighWater > ParseArena::RetainedBytes)
		ReleaseBeyondRetained();
	s_Used = s_HighWater = FirstHeader;
	s_Last = nullptr;
	s_Claimed = false;
}
