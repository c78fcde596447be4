/*
 * Checks two helpers that make STL containers readable from a type name and raw memory. The first
 * test feeds long compiler-style type names to the simplifier and compares the short forms. The
 * other two go through Inspect, which asks for an element count and an iterator, then pulls ints
 * until the iterator returns null. They cover filled, empty and deliberately damaged containers,
 * so they depend on the memory layout of the standard library in use.
 */
#include <cstring>
#include <deque>
#include <list>
#include <queue>
#include <stack>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/debug_stl.h"

TEST(DebugStl, SimplifyName)
{
	// The same unsigned short shortens differently by role: as the character type of a
	// basic_string it gives wstring, as a list element u16.
	const struct
	{
		const wchar_t* name;
		const wchar_t* expected;
	} cases[] = {
		{ L"std::basic_string<char, std::char_traits<char>, std::allocator<char> >", L"string" },
		{ L"std::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >", L"wstring" },
		{ L"std::basic_string<unsigned short, std::char_traits<unsigned short>, std::allocator<unsigned short> >", L"wstring" },
		{ L"std::vector<unsigned int, std::allocator<unsigned int> >", L"vector<size_t>" },
		{ L"std::list<unsigned short, std::allocator<unsigned short> >", L"list<u16>" },
		{ L"std::map<int, std::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >, std::less<int>, "
		  L"std::allocator<std::pair<int const, std::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > > > >",
			L"map<int, wstring>" },
		{ L"std::_List_node<int>", L"list<int>" },
		{ L"std::_Rb_tree_node<int>", L"map<int>" },
		{ L"stdext::hash_map<unsigned __int64, int>", L"hash_map<u64, int>" },
		{ L"CFixed", L"CFixed" },
		{ L"", L"" },
	};
	for (const auto& c : cases)
	{
		// Copying the literal gives the simplifier writable characters. For the empty name,
		// &name[0] is the terminating null, so the pointer is still valid.
		std::wstring name = c.name;
		EXPECT_EQ(c.expected, std::wstring(debug_stl_simplify_name(&name[0]))) << c.name;
	}
}

namespace {

// Collects the elements that the container inspection finds.
template<typename Container>
Status Inspect(const wchar_t* typeName, const Container& container, std::vector<int>* elements)
{
	size_t count = 0;
	DebugStlIterator iterator = nullptr;
	// The iterator keeps its position in this buffer, which must therefore outlive the loop below.
	alignas(16) u8 itMem[DEBUG_STL_MAX_ITERATOR_SIZE];
	const Status ret = debug_stl_get_container_info(
		typeName, (const u8*)&container, sizeof(container), sizeof(int), &count, &iterator, itMem);
	// Cleared before the status is looked at, so a refused container cannot leave the elements of
	// an earlier call behind.
	elements->clear();
	if (ret != INFO::OK)
		return ret;
	while (const u8* el = iterator(itMem, sizeof(int)))
		elements->push_back(*(const int*)el);
	EXPECT_EQ(count, elements->size()) << typeName;
	return ret;
}

}	// namespace

TEST(DebugStl, ContainerInfoWalksTheElements)
{
	std::vector<int> expected;
	for (int i = 0; i < 300; i++)	// more than one deque buffer of ints
		expected.push_back(i * 7);

	std::vector<int> found;
	const std::vector<int> vector(expected.begin(), expected.end());
	EXPECT_EQ(INFO::OK, Inspect(L"std::vector<int,std::allocator<int> >", vector, &found));
	EXPECT_EQ(expected, found);

	const std::list<int> list(expected.begin(), expected.end());
	EXPECT_EQ(INFO::OK, Inspect(L"std::list<int,std::allocator<int> >", list, &found));
	EXPECT_EQ(expected, found);

	std::deque<int> deque(expected.begin(), expected.end());
	// Moves the start off the first slot of its buffer; the walk must begin at 7 and give 299
	// elements.
	deque.pop_front();
	EXPECT_EQ(INFO::OK, Inspect(L"std::deque<int,std::allocator<int> >", deque, &found));
	EXPECT_EQ(std::vector<int>(expected.begin() + 1, expected.end()), found);

	std::queue<int> queue;
	std::stack<int> stack;
	for (int i = 0; i < 3; i++)
	{
		queue.push(i);
		stack.push(i);
	}
	EXPECT_EQ(INFO::OK, Inspect(L"std::queue<int,std::deque<int,std::allocator<int> > >", queue, &found));
	EXPECT_EQ((std::vector<int>{ 0, 1, 2 }), found);
	// A stack is walked in the order of its underlying deque, so 0 comes first although 2 would be
	// popped first.
	EXPECT_EQ(INFO::OK, Inspect(L"std::stack<int,std::deque<int,std::allocator<int> > >", stack, &found));
	EXPECT_EQ((std::vector<int>{ 0, 1, 2 }), found);

	EXPECT_EQ(INFO::OK, Inspect(L"std::vector<int>", std::vector<int>(), &found));
	EXPECT_TRUE(found.empty());
	EXPECT_EQ(INFO::OK, Inspect(L"std::list<int>", std::list<int>(), &found));
	EXPECT_TRUE(found.empty());
}

TEST(DebugStl, ContainerInfoRejectsUnknownAndImplausible)
{
	std::vector<int> found;
	// The type name alone selects the layout, so even a valid object is refused under an
	// unsupported name.
	EXPECT_EQ(ERR::CONTAINER_UNKNOWN, Inspect(L"std::map<int,int>", std::vector<int>(), &found));

	// A vector whose end lies before its begin.
	const int storage[4] = {};
	// The three pointers stand for begin, end and end of capacity.
	const int* bogusVector[3] = { storage + 3, storage, storage + 4 };
	EXPECT_EQ(ERR::CONTAINER_CONTENTS_INVALID, Inspect(L"std::vector<int>", bogusVector, &found));

	// A list whose count disagrees with its ring.
	std::list<int> list = { 1, 2, 3 };
	unsigned char copy[sizeof(list)];
	memcpy(copy, &list, sizeof(list));
	// The count follows the two link pointers, at byte 16 when pointers have 8 bytes.
	size_t* count = (size_t*)(copy + 2 * sizeof(void*));
	*count = 5;
	EXPECT_EQ(ERR::CONTAINER_CONTENTS_INVALID, Inspect(L"std::list<int>", copy, &found));

	// Zeroed memory is no deque.
	const unsigned char zeros[sizeof(std::deque<int>)] = {};
	EXPECT_EQ(ERR::CONTAINER_CONTENTS_INVALID, Inspect(L"std::deque<int>", zeros, &found));
}
