#ifndef INCLUDED_STATUS
#define INCLUDED_STATUS

// Result codes of the foundation library and of much engine code above it.
//
// A Status is a signed 64-bit integer: 0 (INFO::OK) is success, negative values
// are errors and positive values are informational results that are not
// failures. Test for failure with `< 0`; a function that may return an
// informational code must not be compared with 0.
//
// Each module owns a table of its codes with a description and, where one
// exists, the equivalent errno value. Tables are registered once, before main,
// and three lookups search them: StatusDescription, StatusFromErrno and
// ErrnoFromStatus. Registration happens before main and is read-only
// afterwards, so lookups are safe from any thread, also while the program is
// failing.
//
// The search order is fixed and does not depend on the order in which the
// linker runs static initialisers: every table carries the rank of its module
// (StatusModule), and the list is kept sorted so that higher ranks are
// searched first (utf8 first, debug last). Where two tables share a code or an
// errno value, the first match in that order wins (so -110301 describes itself
// as "Error during IO", and EINVAL maps to ERR::INVALID_ALIGNMENT).

#include <cstddef>

#include "lib/types.h"

typedef i64 Status;

// One row of a module's table.
struct StatusDefinition
{
	Status status;
	const wchar_t* description;
	// errno equivalent, 0 when there is none.
	int errno_equivalent;
};

// Rank of each defining module. The list is searched from the highest rank down;
// within one table the rows are searched in their stored order.
enum StatusModule
{
	STATUS_MODULE_DEBUG = 0,
	STATUS_MODULE_DEBUG_STL,
	STATUS_MODULE_ARCHIVE,
	STATUS_MODULE_FILE,
	STATUS_MODULE_IO,
	STATUS_MODULE_VFS,
	STATUS_MODULE_PATH,
	STATUS_MODULE_SHADERS,
	STATUS_MODULE_HANDLES,
	STATUS_MODULE_SECURE_CRT,
	STATUS_MODULE_STATUS,
	STATUS_MODULE_CPU,
	STATUS_MODULE_CPU_AFFINITY,
	STATUS_MODULE_TEXTURES,
	STATUS_MODULE_UTF8
};

// One registered table, statically allocated in its module.
struct StatusDefinitionBucket
{
	const StatusDefinition* definitions;
	size_t numDefinitions;
	// List link; filled in by StatusAddDefinitions.
	const StatusDefinitionBucket* next;
	StatusModule module;
};

// Links the bucket into the global list at the position its module's rank
// gives (before every bucket of a lower rank, and before earlier buckets of the
// same rank) and returns the list head as it was before the call.
// The bucket's link is set here: callers must not overwrite it.
// Call once per bucket, during static initialisation; use the macro below.
const StatusDefinitionBucket* StatusAddDefinitions(StatusDefinitionBucket* bucket);

// Registers a module's table (a true array of StatusDefinition) from a static
// initialiser of the defining translation unit.
#define STATUS_ADD_DEFINITIONS(module, definitions) \
	static StatusDefinitionBucket definitions##_bucket = { definitions, ARRAY_SIZE(definitions), nullptr, module }; \
	[[maybe_unused]] static const StatusDefinitionBucket* const definitions##_previousHead = StatusAddDefinitions(&definitions##_bucket)

// Writes the description of status into buf (bounded copy: a description
// longer than maxChars empties buf and reports the overflow) and returns buf.
// A code that no table holds gives "Unknown error (<decimal>, 0x<hex>)", the
// hexadecimal being the 64-bit two's complement in upper case.
wchar_t* StatusDescription(Status status, wchar_t* buf, size_t maxChars);

// The Status of the calling thread's current errno: 0 when errno is 0, the
// first row (in search order) carrying that errno, else ERR::FUNCTION_FAILED.
Status StatusFromErrno();

// The errno equivalent of the first row holding status; EPERM when that row
// has none or no row holds the code.
int ErrnoFromStatus(Status status);

namespace INFO {

const Status OK = 0;

const Status SKIPPED = +100001;
const Status CANNOT_HANDLE = +100002;
const Status ALL_COMPLETE = +100003;

// debug
const Status DUMP_SYMBOL_SUPPRESSED = +100409;

}	// namespace INFO

namespace ERR {

const Status FUNCTION_FAILED = -1;

const Status LOGIC_ERROR = -100010;
const Status CAUGHT_EXCEPTION = -100011;
const Status TIMED_OUT = -100012;
const Status REENTERED = -100013;
const Status CORRUPTED = -100014;
const Status ABORTED = -100015;

const Status INVALID_ALIGNMENT = -100020;
const Status INVALID_OFFSET = -100021;
const Status INVALID_HANDLE = -100022;
const Status INVALID_POINTER = -100023;
const Status INVALID_SIZE = -100024;
const Status INVALID_FLAG = -100025;
const Status INVALID_PARAMETER = -100026;
const Status INVALID_VERSION = -100027;

const Status TRY_AGAIN = -100030;
const Status LIMIT_EXCEEDED = -100031;
const Status NOT_SUPPORTED = -100032;
const Status NO_MEMORY = -100033;

// Numbered failure points ("Case n"); there are no codes for 10 and 20.
const Status CASE_1 = -100101;
const Status CASE_2 = -100102;
const Status CASE_3 = -100103;
const Status CASE_4 = -100104;
const Status CASE_5 = -100105;
const Status CASE_6 = -100106;
const Status CASE_7 = -100107;
const Status CASE_8 = -100108;
const Status CASE_9 = -100109;
const Status CASE_11 = -100111;
const Status CASE_12 = -100112;
const Status CASE_13 = -100113;
const Status CASE_14 = -100114;
const Status CASE_15 = -100115;
const Status CASE_16 = -100116;
const Status CASE_17 = -100117;
const Status CASE_18 = -100118;
const Status CASE_19 = -100119;
const Status CASE_21 = -100121;
const Status CASE_22 = -100122;
const Status CASE_23 = -100123;
const Status CASE_24 = -100124;
const Status CASE_25 = -100125;
const Status CASE_26 = -100126;
const Status CASE_27 = -100127;
const Status CASE_28 = -100128;
const Status CASE_29 = -100129;

// path
const Status PATH_CHARACTER_ILLEGAL = -100300;
const Status PATH_CHARACTER_UNSAFE = -100301;
const Status PATH_NOT_FOUND = -100302;
const Status PATH_MIXED_SEPARATORS = -100303;

// debug (stack dump)
const Status DUMP_NO_STACK_FRAMES = -100400;
const Status DUMP_VALUE_IN_OTHER_MODULE = -100401;
const Status DUMP_VALUE_UNAVAILABLE = -100402;
const Status DUMP_NO_TYPE_INFO = -100403;
const Status DUMP_SYMBOL_EXCEPTION = -100404;
const Status DUMP_TYPE_UNSUPPORTED = -100405;
const Status DUMP_NO_SUCH_CHILD = -100406;
const Status DUMP_NESTING_TOO_DEEP = -100407;
const Status DUMP_OUTPUT_TOO_LONG = -100408;

// debug_stl (container inspection)
const Status CONTAINER_UNKNOWN = -100500;
const Status CONTAINER_UNSUPPORTED = -100501;
const Status CONTAINER_CONTENTS_INVALID = -100502;

// secure_crt
const Status STRING_NOT_TERMINATED = -100600;

// utf8
const Status UTF8_SURROGATE = -100700;
const Status UTF8_OUTSIDE_BMP = -100701;
const Status UTF8_NONCHARACTER = -100702;
const Status UTF8_INVALID_SEQUENCE = -100703;

// vfs
const Status VFS_DIR_NOT_FOUND = -110100;
const Status VFS_FILE_NOT_FOUND = -110101;
const Status VFS_ALREADY_MOUNTED = -110102;

// file
const Status FILE_ACCESS = -110300;
const Status FILE_NOT_FOUND = -110301;

// io (shares its code with FILE_NOT_FOUND; its row is searched first)
const Status IO_FAILED = -110301;

// archive
const Status ARCHIVE_UNKNOWN_FORMAT = -110400;
const Status ARCHIVE_UNKNOWN_METHOD = -110401;

// cpu
const Status CPU_FEATURE_MISSING = -130000;
const Status CPU_DISASSEMBLY_FAILED = -130001;
const Status CPU_UNKNOWN_VENDOR = -130002;
const Status CPU_RESTRICTED_AFFINITY = -130100;

}	// namespace ERR

#endif
