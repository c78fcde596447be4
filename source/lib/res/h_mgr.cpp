#include "lib/res/h_mgr.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "lib/allocators/overrun_protector.h"
#include "lib/allocators/pool.h"
#include "lib/debug.h"
#include "lib/fnv_hash.h"
#include "lib/module_init.h"
#include "lib/allocators/alignment.h"
#include "lib/bits.h"

static const StatusDefinition hmgrStatusDefinitions[] = {
	{ ERR::HANDLE_INDEX_OUT_OF_BOUNDS, L"Handle index completely out of bounds", 0 },
	{ ERR::HANDLE_INDEX_ABOVE_HIGH_WATER, L"Handle index exceeds high-water mark", 0 },
	{ ERR::HANDLE_TAG_MISMATCH, L"Handle tag mismatch (stale reference?)", 0 },
	{ ERR::HANDLE_TYPE_MISMATCH, L"Handle type mismatch", 0 },
	{ ERR::HANDLE_ALREADY_FREED, L"Handle already freed", 0 }
};
STATUS_ADD_DEFINITIONS(STATUS_MODULE_HANDLES, hmgrStatusDefinitions);

namespace {

const size_t MAX_SLOTS = 16384;
const i64 TAG_UNIT = 0x10000;

enum SlotFlags
{
	SLOT_KEEP_LOADED = 1,
	SLOT_UNIQUE = 2,
	SLOT_NO_RELOAD = 4,
	// The last reload failed: the record holds no resource.
	SLOT_RELOAD_FAILED = 8
};

struct HDATA
{
	Handle h;
	// Non-zero exactly while the slot is in use.
	u64 key;
	i64 refs;
	u8 flags;
	H_Type type;
	// Constructed in place when the slot is filled, destroyed when it is freed.
	Path path;
	alignas(std::max_align_t) u8 user[HDATA_USER_SIZE];
};

Pool s_pool;
size_t s_slotStride;
i64 s_tag;
bool s_shuttingDown;
ModuleInitState s_initState;

std::recursive_mutex& Mutex()
{
	static std::recursive_mutex mutex;
	return mutex;
}

typedef std::unordered_multimap<u64, u16> KeyIndex;

// Lives in pages of its own: a stray write elsewhere must not corrupt the
// index silently, since a wrong entry hands out the wrong resource.
OverrunProtector<KeyIndex>& KeyIndexProtector()
{
	static OverrunProtector<KeyIndex> index;
	return index;
}

size_t HighWater()
{
	return s_slotStride ? s_pool.da.pos / s_slotStride : 0;
}

HDATA* SlotAt(size_t idx)
{
	return (HDATA*)(s_pool.da.base + idx * s_slotStride);
}

size_t SlotIndex(const HDATA* hd)
{
	return ((const u8*)hd - s_pool.da.base) / s_slotStride;
}

Handle NewHandle(size_t idx)
{
	s_tag += TAG_UNIT;
	return s_tag | (Handle)(idx + 1);
}

// The slot that h's index names, checked before any slot memory is touched.
Status SlotOfIndex(Handle h, HDATA*& out)
{
	out = nullptr;
	const size_t idx = (size_t)((h & 0xFFFF) - 1);
	if(idx >= MAX_SLOTS)
		WARN_RETURN(ERR::HANDLE_INDEX_OUT_OF_BOUNDS);
	if(idx >= HighWater())
		WARN_RETURN(ERR::HANDLE_INDEX_ABOVE_HIGH_WATER);
	out = SlotAt(idx);
	return INFO::OK;
}

// The live slot of h: in use, with this very handle value, of type (if given).
Status Resolve(Handle h, H_Type type, HDATA*& out)
{
	HDATA* hd;
	RETURN_STATUS_IF_ERR(SlotOfIndex(h, hd));
	out = nullptr;
	if(hd->key == 0)
	{
		// Shut-down destroys slots in index order, so a later slot's dtor may
		// free one that is already gone: not worth a report.
		if(s_shuttingDown)
			return ERR::HANDLE_ALREADY_FREED;
		WARN_RETURN(ERR::HANDLE_ALREADY_FREED);
	}
	if(hd->h != h)
		WARN_RETURN(ERR::HANDLE_TAG_MISMATCH);
	if(type && hd->type != type)
	{
		debug_printf(L"h_mgr: expected type %ls, got %ls\n", type->name, hd->type->name);
		WARN_RETURN(ERR::HANDLE_TYPE_MISMATCH);
	}
	out = hd;
	return INFO::OK;
}

bool IsIndexed(const HDATA* hd)
{
	return hd->key != 0 && !(hd->flags & SLOT_UNIQUE);
}

void KeyAdd(u64 key, size_t idx)
{
	OverrunProtector<KeyIndex>::Use index(KeyIndexProtector());
	index->emplace(key, (u16)idx);
}

void KeyRemove(u64 key, size_t idx)
{
	OverrunProtector<KeyIndex>::Use index(KeyIndexProtector());
	auto range = index->equal_range(key);
	for(auto it = range.first; it != range.second; ++it)
	{
		if(it->second == idx)
		{
			index->erase(it);
			return;
		}
	}
	DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
}

// Two paths may share a 32-bit key: the stored path decides which slot is the
// file asked for. A slot whose reload failed serves no new requests.
HDATA* KeyFind(u64 key, H_Type type, const Path* pathname)
{
	OverrunProtector<KeyIndex>::Use index(KeyIndexProtector());
	auto range = index->equal_range(key);
	for(auto it = range.first; it != range.second; ++it)
	{
		HDATA* hd = SlotAt(it->second);
		if(hd->key != key || hd->type != type || (hd->flags & SLOT_RELOAD_FAILED))
			continue;
		if(pathname && hd->path.string() != pathname->string())
			continue;
		return hd;
	}
	return nullptr;
}

void FreeSlot(HDATA* hd)
{
	if(hd->type->dtor)
		hd->type->dtor(hd->user);
	if(IsIndexed(hd))
		KeyRemove(hd->key, SlotIndex(hd));
	hd->path.~Path();
	memset((void*)hd, 0, s_slotStride);
	pool_free(&s_pool, hd);
}

// One reference fewer; destroys the resource when none is left and the slot
// is not kept loaded.
void ReleaseOne(HDATA* hd)
{
	if(hd->refs > 0)
	{
		hd->refs--;
		if(hd->refs > 0)
			return;
	}
	if(hd->flags & SLOT_KEEP_LOADED)
		return;
	FreeSlot(hd);
}

void DestroyNow(HDATA* hd)
{
	hd->flags &= ~SLOT_KEEP_LOADED;
	hd->refs = 0;
	ReleaseOne(hd);
}

Status CheckType(H_Type type)
{
	if(!type || !type->name)
		WARN_RETURN(ERR::INVALID_PARAMETER);
	if(type->user_size > HDATA_USER_SIZE)
		WARN_RETURN(ERR::LIMIT_EXCEEDED);
	return INFO::OK;
}

Status CallReload(HDATA* hd, const PIVFS& vfs)
{
	if(!hd->type->reload)
		return INFO::OK;
	try
	{
		return hd->type->reload(hd->user, vfs, hd->path, hd->h);
	}
	catch(const std::bad_alloc&)
	{
		return ERR::NO_MEMORY;
	}
}

Handle AllocNewHandle(H_Type type, const PIVFS& vfs, const Path& pathname, u64 key, size_t flags, va_list args)
{
	// Checked here rather than left to the pool: the pool's reservation may
	// hold a little more than the table's size, and the table does not grow.
	void* mem = nullptr;
	if(s_slotStride && (s_pool.freelist != mem_freelist_Sentinel() || HighWater() < MAX_SLOTS))
		mem = pool_alloc(&s_pool, 0);
	if(!mem)
		WARN_RETURN(ERR::NO_MEMORY);
	HDATA* hd = (HDATA*)mem;
	memset((void*)hd, 0, s_slotStride);
	const size_t idx = SlotIndex(hd);

	hd->h = NewHandle(idx);
	hd->key = key;
	hd->type = type;
	hd->refs = 1;
	if(!(flags & HANDLE_NO_CACHE))
		hd->flags |= SLOT_KEEP_LOADED;
	if(flags & HANDLE_NO_RELOAD)
		hd->flags |= SLOT_NO_RELOAD;
	if(flags & (HANDLE_NO_CACHE | HANDLE_UNIQUE))
		hd->flags |= SLOT_UNIQUE;
	new(&hd->path) Path(pathname);
	if(IsIndexed(hd))
		KeyAdd(key, idx);

	if(type->init)
		type->init(hd->user, args);

	const Handle h = hd->h;
	const Status ret = CallReload(hd, vfs);
	if(ret < 0)
	{
		hd->flags &= ~SLOT_KEEP_LOADED;
		ReleaseOne(hd);
		return ret;
	}
	return h;
}

Status Init()
{
	s_slotStride = round_up(sizeof(HDATA), (size_t)16);
	// One page more than the table: the pool commits in whole pages and
	// would otherwise refuse the last slots; AllocNewHandle keeps the count.
	return pool_create(&s_pool, MAX_SLOTS * s_slotStride + pageSize, sizeof(HDATA));
}

void Shutdown()
{
	debug_printf(L"H_MGR| shutdown. any handle frees after this are leaks!\n");
	s_shuttingDown = true;
	std::lock_guard<std::recursive_mutex> lock(Mutex());
	for(size_t i = 0; i < HighWater(); i++)
	{
		HDATA* hd = SlotAt(i);
		if(hd->key != 0)
			DestroyNow(hd);
	}
	(void)pool_destroy(&s_pool);
	s_slotStride = 0;
	s_shuttingDown = false;
}

}	// namespace

u64 h_path_key(const Path& pathname)
{
	const std::wstring& s = pathname.string();
	if(s.empty())
		return fnv_hash("", 0);
	return fnv_hash(s.data(), s.size() * sizeof(wchar_t));
}

Status h_mgr_init()
{
	return ModuleInit(&s_initState, Init);
}

Status h_mgr_shutdown()
{
	return ModuleShutdown(&s_initState, Shutdown);
}

Handle h_alloc(H_Type type, const PIVFS& vfs, const Path& pathname, size_t flags, ...)
{
	std::lock_guard<std::recursive_mutex> lock(Mutex());
	RETURN_STATUS_IF_ERR(CheckType(type));

	const u64 key = h_path_key(pathname);

	if(!(flags & HANDLE_NO_CACHE))
	{
		if(HDATA* found = KeyFind(key, type, &pathname))
		{
			HDATA* hd;
			RETURN_STATUS_IF_ERR(Resolve(found->h, type, hd));
			hd->refs++;
			// A cached slot that nobody held: its old values must not resolve
			// any more, since their holders gave them up.
			if(hd->refs == 1)
				hd->h = NewHandle(SlotIndex(hd));
			return hd->h;
		}
	}

	va_list args;
	va_start(args, flags);
	const Handle h = AllocNewHandle(type, vfs, pathname, key, flags, args);
	va_end(args);
	return h;
}

Status h_free(Handle& h, H_Type type)
{
	std::lock_guard<std::recursive_mutex> lock(Mutex());
	if(h <= 0)
		return INFO::OK;
	const Handle old = h;
	h = 0;
	HDATA* hd;
	RETURN_STATUS_IF_ERR(Resolve(old, type, hd));
	ReleaseOne(hd);
	return INFO::OK;
}

Status h_force_free(Handle h, H_Type type)
{
	std::lock_guard<std::recursive_mutex> lock(Mutex());
	HDATA* hd;
	RETURN_STATUS_IF_ERR(SlotOfIndex(h, hd));
	if(hd->key == 0)
		WARN_RETURN(ERR::HANDLE_ALREADY_FREED);
	if(type && hd->type != type)
		WARN_RETURN(ERR::HANDLE_TYPE_MISMATCH);
	DestroyNow(hd);
	return INFO::OK;
}

Handle h_find(H_Type type, u64 key)
{
	std::lock_guard<std::recursive_mutex> lock(Mutex());
	if(!s_slotStride)
		return -1;
	HDATA* hd = KeyFind(key, type, nullptr);
	return hd ? hd->h : -1;
}

Status h_reload(const PIVFS& vfs, const Path& pathname)
{
	std::lock_guard<std::recursive_mutex> lock(Mutex());
	const u64 key = h_path_key(pathname);
	auto selected = [&](const HDATA* hd) {
		return hd->key == key && !(hd->flags & SLOT_NO_RELOAD) && hd->path.string() == pathname.string();
	};

	// Everything first torn down, then rebuilt: a resource that depends on
	// another of the same file must find it unloaded.
	for(size_t i = 0; i < HighWater(); i++)
	{
		HDATA* hd = SlotAt(i);
		if(selected(hd) && hd->type->dtor)
			hd->type->dtor(hd->user);
	}

	Status firstError = INFO::OK;
	for(size_t i = 0; i < HighWater(); i++)
	{
		HDATA* hd = SlotAt(i);
		if(!selected(hd))
			continue;
		const Status ret = CallReload(hd, vfs);
		if(ret >= 0)
		{
			hd->flags &= ~SLOT_RELOAD_FAILED;
			continue;
		}
		if(firstError == INFO::OK)
			firstError = ret;
		// The record is half loaded at best: clean it, and keep the slot
		// (its holders' references stay balanced) until it loads again.
		if(hd->type->dtor)
			hd->type->dtor(hd->user);
		hd->flags |= SLOT_RELOAD_FAILED;
		if(hd->refs == 0)
			DestroyNow(hd);
	}
	return firstError;
}

void* h_user_data(Handle h, H_Type type)
{
	HDATA* hd;
	if(Resolve(h, type, hd) < 0)
		return nullptr;
	if(hd->refs == 0 || (hd->flags & SLOT_RELOAD_FAILED))
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return nullptr;
	}
	return hd->user;
}

Path h_filename(Handle h)
{
	HDATA* hd;
	if(Resolve(h, nullptr, hd) < 0)
		return Path();
	return hd->path;
}

i64 h_get_refcnt(Handle h)
{
	HDATA* hd;
	RETURN_STATUS_IF_ERR(Resolve(h, nullptr, hd));
	ENSURE(hd->refs);
	return hd->refs;
}

void h_add_ref(Handle h)
{
	HDATA* hd;
	if(Resolve(h, nullptr, hd) < 0)
		return;
	ENSURE(hd->refs);
	hd->refs++;
}
