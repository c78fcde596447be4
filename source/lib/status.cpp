/*
 * Translates between Status codes, their descriptions and errno values. Static initialisers at the
 * end of the file link each table into one list sorted by module rank, and the lookups walk that
 * list from its head and take the first matching row. StatusDescription and ErrnoFromStatus search
 * by code, StatusFromErrno by errno value. The list has no lock, so it must not change once
 * lookups can run on several threads.
 */
#include "lib/status.h"

#include <cerrno>
#include <cstdio>

#include "lib/secure_crt.h"

// Constant-initialised, so that a table registered from any static initialiser,
// in whatever order the linker runs them, finds a valid list.
static const StatusDefinitionBucket* s_head = nullptr;

// Links the caller's bucket itself, not a copy, so it must live as long as lookups can run.
// Returning a value lets the registration macro use the call as the initialiser of a static
// variable, which is what makes it run. Adding a bucket twice can link it to itself, and a search
// that finds no match would then not end.
const StatusDefinitionBucket* StatusAddDefinitions(StatusDefinitionBucket* bucket)
{
	const StatusDefinitionBucket* previousHead = s_head;

	// Keep the list sorted by descending rank. A bucket goes before every bucket
	// of its own rank, as a push onto the front would put it.
	const StatusDefinitionBucket** link = &s_head;
	// Stops at the first bucket of equal or lower rank. With utf8 (14), io (4) and file (3)
	// listed, vfs (5) passes utf8 and lands before io. Since link points at the pointer to be
	// changed, inserting at the head needs no special case. The const_cast is valid because
	// registered buckets come in through a non-const pointer.
	while (*link && (*link)->module > bucket->module)
		link = &(*const_cast<StatusDefinitionBucket*>(*link)).next;
	// Must come before the next line: once *link is overwritten, the rest of the list could no
	// longer be reached.
	bucket->next = *link;
	*link = bucket;

	return previousHead;
}

// Returns a pointer into the registered table, or null when no row has the code. For -110301 the
// io row is found before the file row, so ErrnoFromStatus(ERR::FILE_NOT_FOUND) gives EIO, not
// ENOENT.
static const StatusDefinition* DefinitionFromStatus(Status status)
{
	for (const StatusDefinitionBucket* bucket = s_head; bucket; bucket = bucket->next)
	{
		for (size_t i = 0; i < bucket->numDefinitions; i++)
		{
			if (bucket->definitions[i].status == status)
				return &bucket->definitions[i];
		}
	}
	return nullptr;
}

// The caller must rule out 0, which marks rows without an equivalent and would match the first of
// them.
static const StatusDefinition* DefinitionFromErrno(int errnoValue)
{
	for (const StatusDefinitionBucket* bucket = s_head; bucket; bucket = bucket->next)
	{
		for (size_t i = 0; i < bucket->numDefinitions; i++)
		{
			if (bucket->definitions[i].errno_equivalent == errnoValue)
				return &bucket->definitions[i];
		}
	}
	return nullptr;
}

// Returns buf so that the call can be used directly as an argument. If no table holds -5, the text
// is "Unknown error (-5, 0xFFFFFFFFFFFFFFFB)". When buf is too small for that fallback text it
// ends up empty without a report, unlike a description that does not fit.
wchar_t* StatusDescription(Status status, wchar_t* buf, size_t maxChars)
{
	const StatusDefinition* def = DefinitionFromStatus(status);
	if (def)
		wcscpy_s(buf, maxChars, def->description);
	else
		swprintf_s(buf, maxChars, L"Unknown error (%lld, 0x%llX)", (long long)status, (unsigned long long)status);
	return buf;
}

// Leaves errno unchanged. Call it straight after the failed function, before another library call
// can overwrite the value.
Status StatusFromErrno()
{
	const int errnoValue = errno;
	if (errnoValue == 0)
		return INFO::OK;
	const StatusDefinition* def = DefinitionFromErrno(errnoValue);
	return def ? def->status : ERR::FUNCTION_FAILED;
}

// Not an exact inverse of StatusFromErrno: ERR::INVALID_SIZE gives EINVAL, which maps back to
// ERR::INVALID_ALIGNMENT. INFO::OK also gives EPERM, because its row has no equivalent, so test
// for success before calling.
int ErrnoFromStatus(Status status)
{
	const StatusDefinition* def = DefinitionFromStatus(status);
	if (def && def->errno_equivalent != 0)
		return def->errno_equivalent;
	return EPERM;
}

//-----------------------------------------------------------------------------
// Tables of the foundation library. They live together here, rather than in
// each module, so that every program that can report an error also links every
// description, whichever modules it happens to use.

static const StatusDefinition statusDefinitions[] = {
	{ INFO::OK, L"No error reported here", 0 },
	{ ERR::FUNCTION_FAILED, L"Function failed (no details available)", 0 },
	{ INFO::SKIPPED, L"Skipped (not an error)", 0 },
	{ INFO::CANNOT_HANDLE, L"Cannot handle (not an error)", 0 },
	{ INFO::ALL_COMPLETE, L"All complete (not an error)", 0 },
	{ ERR::LOGIC_ERROR, L"Logic error in code", 0 },
	{ ERR::CAUGHT_EXCEPTION, L"Caught an exception", 0 },
	{ ERR::TIMED_OUT, L"Timed out", 0 },
	{ ERR::REENTERED, L"Single-call function was reentered", 0 },
	{ ERR::CORRUPTED, L"File/memory data is corrupted", 0 },
	{ ERR::ABORTED, L"Operation aborted", 0 },
	{ ERR::INVALID_ALIGNMENT, L"Invalid alignment", EINVAL },
	{ ERR::INVALID_OFFSET, L"Invalid offset", EINVAL },
	{ ERR::INVALID_HANDLE, L"Invalid handle", EINVAL },
	{ ERR::INVALID_POINTER, L"Invalid pointer", EINVAL },
	{ ERR::INVALID_SIZE, L"Invalid size", EINVAL },
	{ ERR::INVALID_FLAG, L"Invalid flag", EINVAL },
	{ ERR::INVALID_PARAMETER, L"Invalid parameter", EINVAL },
	{ ERR::INVALID_VERSION, L"Invalid version", EINVAL },
	{ ERR::TRY_AGAIN, L"Try again later", EAGAIN },
	{ ERR::LIMIT_EXCEEDED, L"Fixed limit exceeded", E2BIG },
	{ ERR::NOT_SUPPORTED, L"Function not supported", ENOSYS },
	{ ERR::NO_MEMORY, L"Not enough memory", ENOMEM },
	{ ERR::CASE_1, L"Case 1", 0 },
	{ ERR::CASE_2, L"Case 2", 0 },
	{ ERR::CASE_3, L"Case 3", 0 },
	{ ERR::CASE_4, L"Case 4", 0 },
	{ ERR::CASE_5, L"Case 5", 0 },
	{ ERR::CASE_6, L"Case 6", 0 },
	{ ERR::CASE_7, L"Case 7", 0 },
	{ ERR::CASE_8, L"Case 8", 0 },
	{ ERR::CASE_9, L"Case 9", 0 },
	{ ERR::CASE_11, L"Case 11", 0 },
	{ ERR::CASE_12, L"Case 12", 0 },
	{ ERR::CASE_13, L"Case 13", 0 },
	{ ERR::CASE_14, L"Case 14", 0 },
	{ ERR::CASE_15, L"Case 15", 0 },
	{ ERR::CASE_16, L"Case 16", 0 },
	{ ERR::CASE_17, L"Case 17", 0 },
	{ ERR::CASE_18, L"Case 18", 0 },
	{ ERR::CASE_19, L"Case 19", 0 },
	{ ERR::CASE_21, L"Case 21", 0 },
	{ ERR::CASE_22, L"Case 22", 0 },
	{ ERR::CASE_23, L"Case 23", 0 },
	{ ERR::CASE_24, L"Case 24", 0 },
	{ ERR::CASE_25, L"Case 25", 0 },
	{ ERR::CASE_26, L"Case 26", 0 },
	{ ERR::CASE_27, L"Case 27", 0 },
	{ ERR::CASE_28, L"Case 28", 0 },
	{ ERR::CASE_29, L"Case 29", 0 },
};

// With 0 in the errno column, these rows serve descriptions only; ErrnoFromStatus gives EPERM for
// them.
static const StatusDefinition pathDefinitions[] = {
	{ ERR::PATH_CHARACTER_ILLEGAL, L"illegal path character", 0 },
	{ ERR::PATH_CHARACTER_UNSAFE, L"unsafe path character", 0 },
	{ ERR::PATH_NOT_FOUND, L"path not found", 0 },
	{ ERR::PATH_MIXED_SEPARATORS, L"path contains both slash and backslash separators", 0 },
};

// Holds a positive, informational code among the errors; the lookups compare codes for equality
// and do not care about the sign.
static const StatusDefinition debugDefinitions[] = {
	{ ERR::DUMP_NO_STACK_FRAMES, L"No stack frames found", 0 },
	{ ERR::DUMP_VALUE_IN_OTHER_MODULE, L"Value unretrievable (stored in external module)", 0 },
	{ ERR::DUMP_VALUE_UNAVAILABLE, L"Value unretrievable", 0 },
	{ ERR::DUMP_NO_TYPE_INFO, L"Error getting type_info", 0 },
	{ ERR::DUMP_SYMBOL_EXCEPTION, L"Exception raised while processing a symbol", 0 },
	{ ERR::DUMP_TYPE_UNSUPPORTED, L"Symbol type not (fully) supported", 0 },
	{ ERR::DUMP_NO_SUCH_CHILD, L"Symbol does not have the given child", 0 },
	{ ERR::DUMP_NESTING_TOO_DEEP, L"Symbol nesting too deep or infinite recursion", 0 },
	{ ERR::DUMP_OUTPUT_TOO_LONG, L"Symbol has produced too much output", 0 },
	{ INFO::DUMP_SYMBOL_SUPPRESSED, L"Symbol was suppressed", 0 },
};

static const StatusDefinition debugStlDefinitions[] = {
	{ ERR::CONTAINER_UNKNOWN, L"Unknown STL container type_name", 0 },
	{ ERR::CONTAINER_UNSUPPORTED, L"Unsupported STL container", 0 },
	{ ERR::CONTAINER_CONTENTS_INVALID, L"Container type is known but contents are invalid", 0 },
};

// AppendBounded in secure_crt.cpp reports this code.
static const StatusDefinition secureCrtDefinitions[] = {
	{ ERR::STRING_NOT_TERMINATED, L"Invalid string (no 0 terminator found in buffer)", 0 },
};

static const StatusDefinition utf8Definitions[] = {
	{ ERR::UTF8_SURROGATE, L"UTF-16 surrogate pairs aren't supported", 0 },
	{ ERR::UTF8_OUTSIDE_BMP, L"Code point outside BMP (> 0x10000)", 0 },
	{ ERR::UTF8_NONCHARACTER, L"Noncharacter (e.g. WEOF)", 0 },
	{ ERR::UTF8_INVALID_SEQUENCE, L"Invalid UTF-8 sequence", 0 },
};

static const StatusDefinition vfsDefinitions[] = {
	{ ERR::VFS_DIR_NOT_FOUND, L"VFS directory not found", 0 },
	{ ERR::VFS_FILE_NOT_FOUND, L"VFS file not found", 0 },
	{ ERR::VFS_ALREADY_MOUNTED, L"VFS path already mounted", 0 },
};

// The ERR::FILE_NOT_FOUND row is reached through its errno: ENOENT yields -110301. A search by
// that code stops at the io row instead.
static const StatusDefinition fileDefinitions[] = {
	{ ERR::FILE_ACCESS, L"Insufficient access rights to open file", EACCES },
	{ ERR::FILE_NOT_FOUND, L"No such file or directory", ENOENT },
};

// This row must stay ahead of the file table's in the search, which the higher rank of
// STATUS_MODULE_IO ensures.
static const StatusDefinition ioDefinitions[] = {
	{ ERR::IO_FAILED, L"Error during IO", EIO },
};

static const StatusDefinition archiveDefinitions[] = {
	{ ERR::ARCHIVE_UNKNOWN_FORMAT, L"Unknown archive format", 0 },
	{ ERR::ARCHIVE_UNKNOWN_METHOD, L"Unknown compression method", 0 },
};

static const StatusDefinition cpuDefinitions[] = {
	{ ERR::CPU_FEATURE_MISSING, L"This CPU doesn't support a required feature", 0 },
	{ ERR::CPU_DISASSEMBLY_FAILED, L"Disassembly failed", 0 },
	{ ERR::CPU_UNKNOWN_VENDOR, L"CPU vendor unknown", 0 },
};

// Each line defines a static bucket and a pointer whose initialiser links it. The macro takes the
// row count from the array type, so the tables must be visible here as arrays, not pointers. The
// order of these lines does not affect the search, since each has a different rank.
STATUS_ADD_DEFINITIONS(STATUS_MODULE_DEBUG, debugDefinitions);
STATUS_ADD_DEFINITIONS(STATUS_MODULE_DEBUG_STL, debugStlDefinitions);
STATUS_ADD_DEFINITIONS(STATUS_MODULE_ARCHIVE, archiveDefinitions);
STATUS_ADD_DEFINITIONS(STATUS_MODULE_FILE, fileDefinitions);
// Linked after the file table but placed before it, as rank 4 is above 3.
STATUS_ADD_DEFINITIONS(STATUS_MODULE_IO, ioDefinitions);
STATUS_ADD_DEFINITIONS(STATUS_MODULE_VFS, vfsDefinitions);
STATUS_ADD_DEFINITIONS(STATUS_MODULE_PATH, pathDefinitions);
STATUS_ADD_DEFINITIONS(STATUS_MODULE_SECURE_CRT, secureCrtDefinitions);
STATUS_ADD_DEFINITIONS(STATUS_MODULE_STATUS, statusDefinitions);
STATUS_ADD_DEFINITIONS(STATUS_MODULE_CPU, cpuDefinitions);
// Registered last here, yet it goes straight to the head: no rank is above STATUS_MODULE_UTF8, so
// the insertion loop ends at once.
STATUS_ADD_DEFINITIONS(STATUS_MODULE_UTF8, utf8Definitions);
