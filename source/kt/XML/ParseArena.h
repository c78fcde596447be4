#ifndef INCLUDED_PARSEARENA
#define INCLUDED_PARSEARENA

/*
ParseArena: where libxml2 allocates while the engine converts a document.

A parsed document is hundreds of thousands of small blocks that are made one
after the other and all die together when the document is freed; through the
general heap their allocation and release cost as much as the parse itself,
and the heap hands its pages back to the system after every large document,
so the next one faults them in again. While a ParseArena::Scope is alive on
one thread (the first to open one; conversions on other threads meanwhile
use the heap), libxml2's allocation functions take memory from one reserved
range by bumping a pointer, free nothing but the most recent block, and the
whole range is reused by the next conversion. The parse, the tree and every
result are exactly what libxml2 makes with its usual allocator.

Only blocks made inside the scope come from the arena, and nothing made there
may outlive it: Scope's end moves the one thing libxml2 keeps beyond a parse,
the copy of its last error, back to the heap. Blocks made before (or on other
threads) are released to the heap as usual. When the process installed an
allocator of its own into libxml2 (a leak checker, a test counting
allocations), the arena stays out of the way.
*/

#include <cstddef>

namespace ParseArena
{
	// Called by CZezodoziz::Startup, after libxml2 is initialised: notes the
	// allocation functions libxml2 uses outside the arena.
	void Startup();
	// Called by CZezodoziz::Terminate; no Scope may be alive.
	void Terminate();

	// libxml2 allocates from the arena for the life of this object (when the
	// arena is available). Scopes do not nest: an inner one changes nothing.
	class Scope
	{
	public:
		Scope();
		~Scope();
		Scope(const Scope&) = delete;
		Scope& operator=(const Scope&) = delete;

		// True while every block libxml2 allocated in this scope came from
		// the arena: then all of them go when the scope ends, and a document
		// made here need not be freed node by node.
		bool HoldsEverything() const;

	private:
		// Puts the arena's functions into libxml2; false when another
		// allocator is in charge.
		static bool Install();

		bool m_Active;
	};

	// Bytes of the arena that stay in use between conversions: the pages of
	// a document of up to about a megabyte of text are reused as they are;
	// a larger one returns what it took beyond them (lazily where the
	// system allows, so that they are reclaimed only when memory runs short).
	const size_t RetainedBytes = 16 * 1024 * 1024;
}

#endif
