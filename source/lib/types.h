#ifndef INCLUDED_TYPES
#define INCLUDED_TYPES

// Fixed-size integer names used throughout the engine, and the few macros that
// every module needs before anything else.

#include <cstddef>
#include <cstdint>

typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;

// Number of elements of a true array (not a pointer).
#ifndef ARRAY_SIZE
template<typename T, size_t n>
char (*ArraySizeDeducer_(T (&)[n]))[n];
#define ARRAY_SIZE(array) (sizeof(*ArraySizeDeducer_(array)))
#endif

// Marks a parameter or variable as deliberately unused.
#ifndef UNUSED2
#define UNUSED2(param) ((void)(param))
#endif

// Forbids copying of the class it is used in.
#ifndef NONCOPYABLE
#define NONCOPYABLE(className) \
	className(const className&) = delete; \
	className& operator=(const className&) = delete
#endif

#endif
