/*
 * Pins the memory layout and ownership rules of the shareable types that messages are made of.
 * Sizes and offsets are checked at compile time where offsetof allows it, and on live objects for
 * records with a table pointer. The remaining tests count blocks on the test heap: values are
 * built in an inner scope, and the count must be back to zero once their destructors have run.
 */
#include <cstddef>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/drevos/GameInterface/Messages.h"
#include "tools/drevos/GameInterface/tests/support/TestHeap.h"

using namespace DrevosMessage;

// Four bytes of kind plus three 4-byte coordinates give 16, with no padding.
static_assert(sizeof(Position) == 16, "a position is 16 bytes");
static_assert(offsetof(Position, c) == 4, "coordinates follow the kind");
static_assert(sizeof(Shareable<std::string>) == 16, "strings are a pointer and a length");
static_assert(sizeof(Shareable<std::vector<int>>) == 16, "lists are a pointer and a count");
static_assert(offsetof(dTestAdd, delta) == 0, "a command's data starts at 0");

namespace {

// Measures on a live object because offsetof is only conditionally supported for types with
// virtual functions. The field must lie inside the record, or the difference means nothing.
template<typename Record, typename Field>
ptrdiff_t OffsetIn(const Record& record, const Field& field)
{
	return reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&record);
}

}	// namespace

// Both sides must agree on where the fields of records with a table pointer
// lie.
TEST(DrevosRecords, FieldsStartAfterTheHeader)
{
	const mDoCommand doCommand;
	EXPECT_EQ(8, OffsetIn(doCommand, doCommand.name)) << "a message's fields start at 8";
	// The name at 8 takes 16 bytes, a pointer and a length, so the data follows at 24.
	EXPECT_EQ(24, OffsetIn(doCommand, doCommand.data));
	const qGetTestValue query;
	EXPECT_EQ(8, OffsetIn(query, query.m_Semaphore));
	EXPECT_EQ(16, OffsetIn(query, query.value)) << "a query's fields start at 16";
}

TEST_F(TestHeapTest, StringsTravelWithTheirTerminator)
{
	{
		const Shareable<std::string> text(std::string("abc"));
		ASSERT_NE(nullptr, text.buf);
		// The length counts the terminator: three letters and the NUL make 4, and an empty string
		// still has length 1.
		EXPECT_EQ(4u, text.length);
		EXPECT_EQ('\0', text.buf[3]);
		EXPECT_EQ("abc", text.Unwrap());

		const Shareable<std::wstring> wide(std::wstring(L"\u00e9t\u00e9"));
		EXPECT_EQ(L"\u00e9t\u00e9", wide.Unwrap());

		const Shareable<std::string> empty(std::string(""));
		EXPECT_EQ(1u, empty.length);
		EXPECT_EQ("", empty.Unwrap());
	}
	EXPECT_EQ(0u, TestHeapBlocks()) << "every block went back";

	// Null with 0, a lone NUL with 1 and a buffer with 0 all unwrap to "".
	Shareable<std::string> made;
	EXPECT_EQ(nullptr, made.buf);
	EXPECT_EQ("", made.Unwrap());
	char nul[1] = { '\0' };
	char text[4] = { 'a', 'b', 'c', '\0' };
	made.buf = nul;
	made.length = 1;
	EXPECT_EQ("", made.Unwrap());
	made.buf = text;
	made.length = 0;
	EXPECT_EQ("", made.Unwrap());
	// The object was pointed at stack arrays; without this reset its destructor would try to give
	// one of them back to the heap.
	made.buf = nullptr;
}

TEST_F(TestHeapTest, AssignmentCopiesAndSelfAssignmentKeeps)
{
	{
		Shareable<std::string> a(std::string("first"));
		Shareable<std::string> b(std::string("second, longer"));
		a = b;
		EXPECT_EQ("second, longer", a.Unwrap());
		// Assignment duplicates the characters, so each object frees its own block. Sharing one
		// buffer would free it twice.
		EXPECT_NE(a.buf, b.buf);
		char* const before = a.buf;
		Shareable<std::string>& alias = a;
		a = alias;
		EXPECT_EQ(before, a.buf);
		EXPECT_EQ("second, longer", a.Unwrap());
		// One block each for a and b; the block that held "first" was released by the assignment.
		EXPECT_EQ(2u, TestHeapBlocks());
	}
	EXPECT_EQ(0u, TestHeapBlocks());
}

TEST_F(TestHeapTest, ListsOfStringsAndValues)
{
	{
		const std::vector<std::wstring> names = { L"one", L"", L"three" };
		Shareable<std::vector<std::wstring>> list(names);
		EXPECT_EQ(3u, list.count);
		EXPECT_EQ(names, list.Unwrap());
		// The empty string counts too, because its terminator needs storage: 1 + 3 = 4.
		EXPECT_EQ(4u, TestHeapBlocks()) << "one block for the list and one per string";

		Shareable<std::vector<std::wstring>> copy;
		copy = list;
		EXPECT_EQ(names, copy.Unwrap());
		// The destructor still runs on the emptied list at the end of the scope, so null and 0
		// must be a state it accepts.
		copy.Unalloc();
		EXPECT_EQ(nullptr, copy.items);
		EXPECT_EQ(0u, copy.count);

		const Shareable<std::vector<int>> numbers(std::vector<int>{ 3, 1, 2 });
		EXPECT_EQ((std::vector<int>{ 3, 1, 2 }), numbers.Unwrap());
		EXPECT_EQ(0u, Shareable<std::vector<int>>().Unwrap().size());
	}
	EXPECT_EQ(0u, TestHeapBlocks());
}

TEST_F(TestHeapTest, DeletingARecordFreesItsFields)
{
	// The record has to live on the shareable heap, since ShareableDelete returns the block there
	// after running the destructor.
	void* block = ShareableMallocFptr(sizeof(mDoCommand));
	mDoCommand* msg = new (block) mDoCommand(std::string("TestAdd"), nullptr);
	// One block is the record and the other its name; the null data pointer adds none.
	EXPECT_EQ(2u, TestHeapBlocks());
	EXPECT_STREQ("DoCommand", msg->GetName());
	EXPECT_EQ(IMessage::Message, msg->GetType());
	ShareableDelete(msg);
	EXPECT_EQ(0u, TestHeapBlocks());
}
