/*
 * Allocates uninitialised byte arrays whose deleter checks for repeated deletion.
 */
#include "lib/allocators/shared_ptr.h"

std::shared_ptr<u8> Allocate(size_t size)
{
	ENSURE(size != 0);
	return std::shared_ptr<u8>(new u8[size], CheckedArrayDeleter(size));
}
