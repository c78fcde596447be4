#ifndef INCLUDED_ALLOCATORS_FREELIST
#define INCLUDED_ALLOCATORS_FREELIST

// A singly linked list threaded through the free elements themselves: the
// first pointer-sized word of each free element points to the next one.
// The empty list is the sentinel, whose successor is itself, so the list
// never needs a separate null test. Not thread-safe.

// The head of an empty list.
void* mem_freelist_Sentinel();

// Puts el (at least one pointer in size) at the front of the list.
void mem_freelist_AddToFront(void*& freelist, void* el);

// Takes the front element, or returns null (leaving the list alone) when it is empty.
void* mem_freelist_RemoveFromFront(void*& freelist);

#endif
