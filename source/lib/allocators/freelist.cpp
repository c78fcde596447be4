#include "lib/allocators/freelist.h"

#include <cstddef>

// The sentinel is a word that holds its own address: taking from an empty list
// sees a successor equal to the head and takes nothing.
static void* storageForPrevPtr = &storageForPrevPtr;

void* mem_freelist_Sentinel()
{
	return &storageForPrevPtr;
}

void mem_freelist_AddToFront(void*& freelist, void* el)
{
	*(void**)el = freelist;
	freelist = el;
}

void* mem_freelist_RemoveFromFront(void*& freelist)
{
	void* el = freelist;
	void* next = *(void**)el;
	if(next == el)
		return 0;
	freelist = next;
	return el;
}
