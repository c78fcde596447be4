/*
 * Shortens C++ type names by a table of text rules, and checks and walks the raw memory of
 * standard containers. debug_stl_get_container_info matches the type name against patterns and
 * passes the memory to the Info function for that layout. That function validates the internal
 * pointers first, then places a small state struct in the caller's it_mem and hands back the
 * matching Next function. The caller repeats calls to Next with the same it_mem and el_size until
 * it returns null. The container's memory must stay in place meanwhile, as the state points into
 * it.
 */
#include "lib/debug_stl.h"

#include <cstring>
#include <cwchar>
#include <deque>
#include <list>
#include <vector>

#include "lib/debug.h"
#include "lib/wildcard.h"

//-----------------------------------------------------------------------------
// Name simplification

namespace {

enum RuleKind
{
	// Write the replacement in place of the pattern.
	RULE_REPLACE,
	// Drop the pattern, which ends with '<', and everything up to its matching '>'.
	RULE_STRIP_NESTED
};

struct SimplifyRule
{
	const wchar_t* pattern;
	// Must not be longer than pattern: the name is rewritten in place, and a longer text would
	// overwrite characters not yet read.
	const wchar_t* replacement;
	RuleKind kind;
};

// Tried in this order at every position: longer patterns before their prefixes.
const SimplifyRule rules[] = {
	{ L"std::basic_string<char, ", L"string<", RULE_REPLACE },
	{ L"std::basic_string<wchar_t, ", L"wstring<", RULE_REPLACE },
	{ L"std::basic_string<char16_t, ", L"wstring<", RULE_REPLACE },
	{ L"std::basic_string<unsigned short, ", L"wstring<", RULE_REPLACE },
	{ L"std::__cxx11::basic_string<char, ", L"string<", RULE_REPLACE },
	{ L"std::__cxx11::basic_string<wchar_t, ", L"wstring<", RULE_REPLACE },
	{ L"std::__cxx11::basic_string<char16_t, ", L"wstring<", RULE_REPLACE },
	{ L"std::_List_node", L"list", RULE_REPLACE },
	{ L"std::_Rb_tree_node", L"map", RULE_REPLACE },
	{ L"std::_Tree_node", L"map", RULE_REPLACE },
	{ L"std::char_traits<", L"", RULE_STRIP_NESTED },
	{ L", std::allocator<", L"", RULE_STRIP_NESTED },
	{ L",std::allocator<", L"", RULE_STRIP_NESTED },
	{ L"std::allocator<", L"", RULE_STRIP_NESTED },
	{ L", std::less<", L"", RULE_STRIP_NESTED },
	{ L",std::less<", L"", RULE_STRIP_NESTED },
	{ L", std::hash<", L"", RULE_STRIP_NESTED },
	{ L", std::equal_to<", L"", RULE_STRIP_NESTED },
	{ L"unsigned short", L"u16", RULE_REPLACE },
	{ L"unsigned int", L"size_t", RULE_REPLACE },
	{ L"unsigned __int64", L"u64", RULE_REPLACE },
	{ L"std::__cxx11::", L"", RULE_REPLACE },
	{ L"std::", L"", RULE_REPLACE },
	{ L"stdext::", L"", RULE_REPLACE },
};

// Skips from just after an opening '<' to just after its matching '>'.
const wchar_t* SkipNested(const wchar_t* src)
{
	// The pattern has already consumed the opening '<', so one level is open on entry.
	int nesting = 1;
	for (; *src; src++)
	{
		if (*src == L'<')
			nesting++;
		else if (*src == L'>' && --nesting == 0)
			return src + 1;
	}
	// Without a matching '>' this is the terminator, which ends the caller's loop as well.
	return src;
}

}	// namespace

// At each position the first matching rule is applied; otherwise one character is copied. For
// example, "std::vector<int, std::allocator<int> >" loses "std::", then ", std::allocator<int>",
// then the space before the last '>', giving "vector<int>".
wchar_t* debug_stl_simplify_name(wchar_t* name)
{
	// The result is never longer than the input, so it is written over it.
	const wchar_t* src = name;
	wchar_t* dst = name;
	while (*src)
	{
		const SimplifyRule* rule = nullptr;
		for (const SimplifyRule& r : rules)
		{
			if (wcsncmp(src, r.pattern, wcslen(r.pattern)) == 0)
			{
				rule = &r;
				break;
			}
		}

		if (!rule)
		{
			*dst++ = *src++;
			continue;
		}

		// Scanning resumes behind the pattern, so replacement text is never itself matched against
		// the rules.
		src += wcslen(rule->pattern);
		if (rule->kind == RULE_REPLACE)
		{
			for (const wchar_t* r = rule->replacement; *r; r++)
				*dst++ = *r;
			continue;
		}

		src = SkipNested(src);
		// Removed arguments leave "T >" or "string<>" behind: tidy both.
		if (src[0] == L' ' && src[1] == L'>')
			src++;
		// With all its arguments stripped, "string<" would be followed by '>': the '<' already
		// written is taken back and the '>' skipped, leaving "string".
		if (dst != name && dst[-1] == L'<' && src[0] == L'>')
		{
			dst--;
			src++;
		}
	}
	*dst = L'\0';
	return name;
}

//-----------------------------------------------------------------------------
// Container inspection (the layouts of this platform's standard library)

namespace {

bool IsPlausiblePointer(const void* p)
{
	return p != nullptr && !debug_IsPointerBogus(p);
}

// std::vector: begin, end and capacity end.
struct VectorState
{
	const u8* pos;
	const u8* end;
};

const u8* VectorNext(void* internal, size_t el_size)
{
	VectorState* it = (VectorState*)internal;
	if (it->pos >= it->end)
		return nullptr;
	const u8* el = it->pos;
	it->pos += el_size;
	return el;
}

Status VectorInfo(const u8* p, size_t size, size_t el_size, size_t* el_count, DebugStlIterator* el_iterator, void* it_mem)
{
	const u8* const* pointers = (const u8* const*)p;
	if (size < sizeof(std::vector<int>))
		return ERR::CONTAINER_CONTENTS_INVALID;
	const u8* begin = pointers[0];
	const u8* end = pointers[1];
	const u8* capacityEnd = pointers[2];
	// Three null pointers are an empty vector that owns no storage; VectorNext then sees pos equal
	// to end and returns null at once.
	if (begin == nullptr && end == nullptr && capacityEnd == nullptr)
	{
		*el_count = 0;
	}
	else
	{
		// The order is checked before the subtraction, so the difference cannot wrap. With 4-byte
		// elements, 12 bytes between begin and end give 3 elements, and a distance of 10 is
		// rejected.
		if (!IsPlausiblePointer(begin) || end < begin || capacityEnd < end || (size_t(end - begin) % el_size) != 0)
			return ERR::CONTAINER_CONTENTS_INVALID;
		*el_count = size_t(end - begin) / el_size;
	}
	VectorState* it = (VectorState*)it_mem;
	it->pos = begin;
	it->end = end;
	*el_iterator = VectorNext;
	return INFO::OK;
}

// std::list: a sentinel node (next, prev) followed by the element count; each
// node holds next, prev and then the element.
struct ListNode
{
	const ListNode* next;
	const ListNode* prev;
};

struct ListState
{
	const ListNode* node;
	const ListNode* sentinel;
};

const u8* ListNext(void* internal, size_t /*el_size*/)
{
	ListState* it = (ListState*)internal;
	if (it->node == it->sentinel)
		return nullptr;
	const u8* el = (const u8*)it->node + sizeof(ListNode);
	it->node = it->node->next;
	return el;
}

// p must be the list's own address, not a copy of its bytes: the last node links back to the
// original sentinel, and the end is found by comparing addresses.
Status ListInfo(const u8* p, size_t size, size_t /*el_size*/, size_t* el_count, DebugStlIterator* el_iterator, void* it_mem)
{
	if (size < sizeof(std::list<int>))
		return ERR::CONTAINER_CONTENTS_INVALID;
	const ListNode* sentinel = (const ListNode*)p;
	const size_t count = *(const size_t*)(p + sizeof(ListNode));

	// Walk the ring: it must come back to the sentinel after exactly count nodes.
	const ListNode* node = sentinel->next;
	for (size_t i = 0; i < count; i++)
	{
		// The pointer test comes first, so an implausible node is not dereferenced. Reaching the
		// sentinel here means the ring is shorter than count.
		if (!IsPlausiblePointer(node) || node == sentinel || node->next->prev != node)
			return ERR::CONTAINER_CONTENTS_INVALID;
		node = node->next;
	}
	// The ring holds more nodes than count says. With a count of 0 the sentinel must link to
	// itself.
	if (node != sentinel)
		return ERR::CONTAINER_CONTENTS_INVALID;

	*el_count = count;
	ListState* it = (ListState*)it_mem;
	it->node = sentinel->next;
	it->sentinel = sentinel;
	*el_iterator = ListNext;
	return INFO::OK;
}

// std::deque: the node map and its size, then the start and finish iterators
// (current element, first and last of its buffer, node in the map).
struct DequeIterator
{
	const u8* cur;
	const u8* first;
	const u8* last;
	const u8* const* node;
};

struct DequeLayout
{
	const u8* const* map;
	size_t mapSize;
	DequeIterator start;
	DequeIterator finish;
};

struct DequeState
{
	DequeIterator pos;
	const u8* end;
	// Whole elements only: 504 rather than 512 for 24-byte elements.
	size_t bufferBytes;
};

// A buffer takes as many elements as fit in 512 bytes, and at least one: 128 of 4 bytes, 21 of 24
// bytes, 1 of 600 bytes. el_size must not be 0.
size_t DequeBufferElements(size_t el_size)
{
	return el_size < 512 ? 512 / el_size : 1;
}

const u8* DequeNext(void* internal, size_t el_size)
{
	DequeState* it = (DequeState*)internal;
	if (it->pos.cur == it->end)
		return nullptr;
	const u8* el = it->pos.cur;
	it->pos.cur += el_size;
	// DequeInfo requires finish.cur to lie before the end of its buffer, so a used-up buffer is
	// never the finish one and the next map node exists.
	if (it->pos.cur == it->pos.last)
	{
		it->pos.node++;
		it->pos.first = *it->pos.node;
		it->pos.last = it->pos.first + it->bufferBytes;
		it->pos.cur = it->pos.first;
	}
	return el;
}

Status DequeInfo(const u8* p, size_t size, size_t el_size, size_t* el_count, DebugStlIterator* el_iterator, void* it_mem)
{
	static_assert(sizeof(DequeLayout) == sizeof(std::deque<int>), "deque layout");
	if (size < sizeof(DequeLayout))
		return ERR::CONTAINER_CONTENTS_INVALID;
	const DequeLayout* d = (const DequeLayout*)p;
	const size_t bufferBytes = DequeBufferElements(el_size) * el_size;

	if (!IsPlausiblePointer(d->map) || d->mapSize == 0)
		return ERR::CONTAINER_CONTENTS_INVALID;
	const u8* const* mapEnd = d->map + d->mapSize;
	const DequeIterator* iterators[2] = { &d->start, &d->finish };
	for (const DequeIterator* it : iterators)
	{
		// The node's range is tested before *it->node is read, so that read stays within the map.
		if (it->node < d->map || it->node >= mapEnd || *it->node != it->first || it->last != it->first + bufferBytes
			|| it->cur < it->first || it->cur >= it->last || (size_t(it->cur - it->first) % el_size) != 0)
			return ERR::CONTAINER_CONTENTS_INVALID;
	}
	if (d->finish.node < d->start.node || (d->finish.node == d->start.node && d->finish.cur < d->start.cur))
		return ERR::CONTAINER_CONTENTS_INVALID;

	// With 128 elements per buffer, a start 10 elements into its buffer and a finish two nodes on
	// and 5 elements in give 2 * 128 + 5 - 10 = 251.
	const size_t perBuffer = DequeBufferElements(el_size);
	*el_count = size_t(d->finish.node - d->start.node) * perBuffer + size_t(d->finish.cur - d->finish.first) / el_size
		- size_t(d->start.cur - d->start.first) / el_size;

	DequeState* it = (DequeState*)it_mem;
	it->pos = d->start;
	it->end = d->finish.cur;
	it->bufferBytes = bufferBytes;
	*el_iterator = DequeNext;
	return INFO::OK;
}

// it_mem comes without a size, so the room is checked at compile time; a new state struct needs
// its own assertion.
static_assert(sizeof(VectorState) <= DEBUG_STL_MAX_ITERATOR_SIZE, "iterator state");
static_assert(sizeof(ListState) <= DEBUG_STL_MAX_ITERATOR_SIZE, "iterator state");
static_assert(sizeof(DequeState) <= DEBUG_STL_MAX_ITERATOR_SIZE, "iterator state");

}	// namespace

// type_name has to be the full name: the patterns begin with "std::", which
// debug_stl_simplify_name removes. On an error, el_count, el_iterator and it_mem are left
// unwritten.
Status debug_stl_get_container_info(const wchar_t* type_name, const u8* p, size_t size, size_t el_size, size_t* el_count,
	DebugStlIterator* el_iterator, void* it_mem)
{
	typedef Status (*InfoFunc)(const u8*, size_t, size_t, size_t*, DebugStlIterator*, void*);
	// queue and stack hold their deque as their only member.
	const struct
	{
		const wchar_t* pattern;
		InfoFunc info;
	} containers[] = {
		{ L"std::deque<*>", DequeInfo },
		{ L"std::list<*>", ListInfo },
		{ L"std::vector<*>", VectorInfo },
		{ L"std::queue<*,std::deque<*> >", DequeInfo },
		{ L"std::stack<*,std::deque<*> >", DequeInfo },
	};

	// el_size is a divisor in the vector and deque checks, so 0 must be turned away here.
	if (el_size == 0 || !p)
		return ERR::CONTAINER_CONTENTS_INVALID;
	for (const auto& container : containers)
	{
		if (match_wildcard(type_name, container.pattern))
			return container.info(p, size, el_size, el_count, el_iterator, it_mem);
	}
	return ERR::CONTAINER_UNKNOWN;
}
