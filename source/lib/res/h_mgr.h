#ifndef INCLUDED_H_MGR
#define INCLUDED_H_MGR

// Handles of loaded low-level resources (GL textures, shaders and programs,
// fonts, cursors, sound data and sources).
//
// A Handle names one slot of a fixed table of 16384 slots and carries a tag:
// bits 0-15 hold the slot index plus one, bits 16-63 the tag. Every handle
// value ever issued is distinct (the tag counter only grows), so a handle
// kept after its resource went away fails with ERR::HANDLE_TAG_MISMATCH or
// ERR::HANDLE_ALREADY_FREED instead of naming whatever took the slot since.
// 0 is "no resource"; a negative Handle is the Status of a failed allocation.
//
// A resource type is one constant H_VTbl: callbacks plus the size of a
// private record kept inside the slot. h_alloc finds a loaded resource of the
// same type and path (same file: the stored path is compared, not only its
// hash) and adds a reference, or makes a slot and loads it through init and
// reload. The last h_free destroys the resource, unless it was allocated
// cacheable (the default): then it stays loaded with no references, and the
// next h_alloc of the path revives it under a new handle value, so that the
// values handed out before it was released no longer resolve.
//
// h_reload(path) tears down every slot loaded from the path first and only
// then rebuilds them, so that a resource that depends on another finds it
// unloaded. A slot whose reload fails keeps its handle and its references (so
// every holder's h_free still balances) but is unusable: h_user_data refuses
// it, h_alloc of its path makes a fresh slot, and a later successful h_reload
// makes it usable again. One that nobody holds is destroyed at once.
//
// Locking: one process-wide recursive mutex is held by h_alloc, h_free,
// h_force_free, h_find, h_reload and h_mgr_shutdown for their whole run,
// including the type callbacks, which may allocate and free other handles (a
// font loads its texture). h_user_data, h_filename, h_get_refcnt and
// h_add_ref take no lock: handles are used from the main thread.
//
// Every failure is reported through debug_OnError where it is found and
// returned; releasing a handle variable that holds 0 or an error code is not
// an error.

#include <cstdarg>
#include <cstddef>

#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/status.h"
#include "lib/types.h"

typedef i64 Handle;

// Largest private record of a type, in bytes.
const size_t HDATA_USER_SIZE = 100;

// One resource type. Every callback may be null.
struct H_VTbl
{
	// Takes the extra arguments of h_alloc into the (all-zero) record; loading
	// is reload's job. Called once per new slot.
	void (*init)(void* user, va_list extraArgs);
	// Loads the resource; called after init and again for every reload. A
	// negative result fails that allocation or reload.
	Status (*reload)(void* user, const PIVFS& vfs, const Path& pathname, Handle h);
	// Releases what reload acquired. Must cope with a record whose reload
	// failed half way and with being called twice in a row.
	void (*dtor)(void* user);
	// Diagnostics; the manager never calls them.
	Status (*validate)(const void* user);
	// Writes one line of at most 256 characters (terminator included).
	Status (*to_string)(const void* user, wchar_t* buf);
	size_t user_size;
	const wchar_t* name;
};

typedef const H_VTbl* H_Type;

// Flags of h_alloc (other bits are ignored).
enum
{
	// Always a new slot, never found by path, destroyed with its last
	// reference (also implies HANDLE_UNIQUE).
	HANDLE_NO_CACHE = 0x01,
	// Never found by path, but kept loaded after its last release unless
	// HANDLE_NO_CACHE is given too.
	HANDLE_UNIQUE = 0x10,
	// h_reload skips the slot.
	HANDLE_NO_RELOAD = 0x20
};

namespace ERR {
const Status HANDLE_INDEX_OUT_OF_BOUNDS = -120000;
const Status HANDLE_INDEX_ABOVE_HIGH_WATER = -120001;
const Status HANDLE_TAG_MISMATCH = -120003;
const Status HANDLE_TYPE_MISMATCH = -120004;
const Status HANDLE_ALREADY_FREED = -120005;
}

// Once only (later calls return the first result): reserves the slot table.
// Called before anything allocates a handle.
Status h_mgr_init();
// Once only, after a successful init: destroys every resource still loaded
// and releases the table. Handles used afterwards are leaks of their owner and
// are reported.
Status h_mgr_shutdown();

// A loaded resource of type for pathname, revived from the cache or newly
// loaded; the extra arguments go to the type's init. Negative on failure:
// ERR::INVALID_PARAMETER for a type without a name, ERR::LIMIT_EXCEEDED for a
// record above HDATA_USER_SIZE, ERR::NO_MEMORY when the table is full, or the
// failure of the type's reload.
Handle h_alloc(H_Type type, const PIVFS& vfs, const Path& pathname, size_t flags = 0, ...);

// Sets the variable to 0 and drops one reference of the resource it held.
Status h_free(Handle& h, H_Type type);

// Destroys the resource at once, whatever its references and tag.
Status h_force_free(Handle h, H_Type type);

// The handle of the usable, non-unique slot of type with the path key, or -1.
// Adds no reference.
Handle h_find(H_Type type, u64 key);

// The key under which h_alloc caches pathname (also what h_find takes).
u64 h_path_key(const Path& pathname);

// Reloads every slot (of any type) loaded from pathname, except those
// allocated with HANDLE_NO_RELOAD. Returns the first failure, or 0.
Status h_reload(const PIVFS& vfs, const Path& pathname);

// The private record of a live slot of type, valid until the slot is
// destroyed; null (reported) when the handle does not resolve, has no
// references, or its last reload failed.
void* h_user_data(Handle h, H_Type type);

// A copy of the slot's path; empty when the handle does not resolve.
Path h_filename(Handle h);

// The reference count, or the negative Status of the lookup.
i64 h_get_refcnt(Handle h);

// One more reference; nothing when the handle does not resolve.
void h_add_ref(Handle h);


// Defines the type record H_<type> of a record struct <type> from the functions
// <type>_init, _reload, _dtor, _validate and _to_string, which the including
// file then defines (with these signatures).
#define H_TYPE_DEFINE(type) \
	static void type##_init(type*, va_list); \
	static Status type##_reload(type*, const PIVFS&, const Path&, Handle); \
	static void type##_dtor(type*); \
	static Status type##_validate(const type*); \
	static Status type##_to_string(const type*, wchar_t* buf); \
	static const H_VTbl V_##type = { \
		[](void* user, va_list args) { type##_init((type*)user, args); }, \
		[](void* user, const PIVFS& vfs, const Path& pathname, Handle h) { return type##_reload((type*)user, vfs, pathname, h); }, \
		[](void* user) { type##_dtor((type*)user); }, \
		[](const void* user) { return type##_validate((const type*)user); }, \
		[](const void* user, wchar_t* buf) { return type##_to_string((const type*)user, buf); }, \
		sizeof(type), \
		L"" #type \
	}; \
	static_assert(sizeof(type) <= HDATA_USER_SIZE, "record of " #type " too large for a handle slot"); \
	static const H_Type H_##type = &V_##type

// Declares `type* var` for the record of handle h, or returns
// ERR::INVALID_HANDLE from the enclosing function (h_user_data has reported why).
#define H_DEREF(h, type, var) \
	type* const var = (type*)h_user_data((h), H_##type); \
	if(!var) \
		return ERR::INVALID_HANDLE

#endif
