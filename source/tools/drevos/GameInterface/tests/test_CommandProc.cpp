/*
 * Tests the undo history of CommandProc with small commands that write their steps to one shared
 * journal, so that the order of calls can be compared as text. Make puts a record on the counting
 * heap and hands it to the command's create function; Submit then runs Do. The number of blocks
 * still out tells how many commands are alive.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tests/support/TestDisplayHook.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/tests/support/TestHeap.h"

// Commands that append their name to a journal on each step (a stroke also
// when it is freed); Stroke merges, Label does not.
namespace DrevosMessage {

struct dStroke
{
	char name;
};

struct dLabel
{
	char name;
};

struct dRefusal
{
	char name;
};

}	// namespace DrevosMessage

namespace {

// Shared by the whole file because a command is created from its record alone and has no other way
// to reach the test; SetUp clears it.
std::string s_Journal;

}	// namespace

BEGIN_COMMAND(Stroke)
{
public:
	void Do() override
	{
		// Copied because a merge lengthens m_Names, which Undo and Redo write, while the record
		// keeps its one letter.
		m_Names = msg->name;
		s_Journal += "do " + m_Names + ";";
	}
	void Undo() override { s_Journal += "undo " + m_Names + ";"; }
	void Redo() override { s_Journal += "redo " + m_Names + ";"; }
	// The earlier command takes the later one's letters at its end, so A, B and C merged in turn
	// become one step "ABC". The later command keeps its own letter and journals it when freed.
	void MergeIntoPrevious(cStroke* previous) { previous->m_Names += m_Names; }
	~cStroke() override { s_Journal += "free " + m_Names + ";"; }

private:
	std::string m_Names;
};
END_COMMAND(Stroke)

BEGIN_COMMAND(Label)
{
public:
	// Each step reads msg, so the record has to live as long as the command.
	void Do() override { s_Journal += std::string("do label ") + msg->name + ";"; }
	void Undo() override { s_Journal += std::string("undo label ") + msg->name + ";"; }
	void Redo() override { s_Journal += std::string("redo label ") + msg->name + ";"; }
};
END_COMMAND(Label)

// A command whose Do finds it cannot be done.
BEGIN_COMMAND(Refusal)
{
public:
	void Do() override
	{
		s_Journal += std::string("refuse ") + msg->name + ";";
		// Called from within Do; Submit then drops the command, so neither step below may show up
		// in the journal.
		Refuse();
	}
	void Undo() override { s_Journal += "undo refusal;"; }
	void Redo() override { s_Journal += "redo refusal;"; }
};
END_COMMAND(Refusal)

using namespace DrevosMessage;

namespace {

// The record must come from ShareableMallocFptr, because it is given back to the same heap with
// its command, and the counting heap reports blocks it did not hand out. The heap has to be
// installed first.
template<typename Data>
Command* Make(cmdHandler create, char name)
{
	Data* data = static_cast<Data*>(ShareableMallocFptr(sizeof(Data)));
	data->name = name;
	return create(data);
}

Command* Stroke(char name)
{
	return Make<dStroke>(cStroke_create(), name);
}

Command* Label(char name)
{
	return Make<dLabel>(cLabel_create(), name);
}

Command* Refusal(char name)
{
	return Make<dRefusal>(cRefusal_create(), name);
}

class CommandProcTest : public TestHeapTest
{
protected:
	void SetUp() override
	{
		TestHeapTest::SetUp();
		s_Journal.clear();
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		// The history must go before the base class counts the blocks; the destructor of m_Proc
		// would run only after TearDown.
		m_Proc.Destroy();
		test_ClearDisplayedErrors();
		TestHeapTest::TearDown();
	}

	// The journal since the last call.
	std::string Journal()
	{
		std::string journal;
		journal.swap(s_Journal);
		return journal;
	}

	CommandProc m_Proc;
};

}	// namespace

TEST_F(CommandProcTest, UndoRedoAndANewCommandCuttingOffTheUndone)
{
	m_Proc.Undo();
	m_Proc.Redo();
	EXPECT_EQ("", Journal()) << "nothing to undo or redo in an empty history";

	m_Proc.Submit(Stroke('A'));
	m_Proc.Submit(Stroke('B'));
	m_Proc.Undo();
	m_Proc.Redo();
	// B is already done again, so this second Redo writes nothing.
	m_Proc.Redo();
	EXPECT_EQ("do A;do B;undo B;redo B;", Journal());
	m_Proc.Undo();

	// Submitted with A done and B undone. The journal below shows that C is done before B is
	// freed; A and C remain, at indexes 0 and 1.
	m_Proc.Submit(Stroke('C'));
	EXPECT_EQ(2u, TestHeapBlocks()) << "B's record went with B";
	EXPECT_EQ(2u, m_Proc.NumCommands());
	m_Proc.Undo();
	m_Proc.Undo();
	m_Proc.Undo();
	EXPECT_EQ("undo B;do C;free B;undo C;undo A;", Journal());
	EXPECT_EQ(-1, m_Proc.CurrentIndex());
}

TEST_F(CommandProcTest, ImpossibleMergesAreReportedAndChangeNothing)
{
	// Strokes and undos bring about each state: A undone leaves index -1 with one command, A and B
	// with one undo leave index 0 of two, and A alone is index 0 of one.
	const struct
	{
		const char* name;
		std::vector<char> strokes;
		int undos;
		const wchar_t* report;
	} cases[] = {
		{ "nothing done", { 'A' }, 1, L"Merge illogic: no commands" },
		{ "not at the top", { 'A', 'B' }, 1, L"Merge illogic: not at stack top" },
		{ "one command", { 'A' }, 0, L"Merge illogic: only 1 command" },
	};
	for (const auto& c : cases)
	{
		for (char name : c.strokes)
			m_Proc.Submit(Stroke(name));
		for (int i = 0; i < c.undos; i++)
			m_Proc.Undo();
		const size_t commands = m_Proc.NumCommands();
		const int current = m_Proc.CurrentIndex();
		// Empties the journal, so that the check after Merge sees only what Merge wrote.
		Journal();
		m_Proc.Merge();
		EXPECT_TRUE(test_DisplayedErrorsContain(c.report)) << c.name;
		EXPECT_EQ(commands, m_Proc.NumCommands()) << c.name;
		EXPECT_EQ(current, m_Proc.CurrentIndex()) << c.name;
		EXPECT_EQ("", Journal()) << c.name;
		m_Proc.Destroy();
		test_ClearDisplayedErrors();
	}

	// Different types, and a type without a merge of its own: reported, and
	// both commands stay undoable one by one.
	const struct
	{
		const char* name;
		Command* (*first)(char);
		Command* (*second)(char);
		const wchar_t* report;
	} pairs[] = {
		{ "different types", &Stroke, &Label, L"Merge illogic: incompatible command" },
		{ "no merge of its own", &Label, &Label, L"MergeIntoPrevious unimplemented in command Label" },
	};
	for (const auto& p : pairs)
	{
		m_Proc.Submit(p.first('A'));
		m_Proc.Submit(p.second('B'));
		Journal();
		m_Proc.Merge();
		EXPECT_TRUE(test_DisplayedErrorsContain(p.report)) << p.name;
		EXPECT_EQ(2u, m_Proc.NumCommands()) << p.name;
		m_Proc.Undo();
		m_Proc.Undo();
		// The text fits strokes and labels alike: "undo B;undo A;" and "undo label B;undo label
		// A;" both contain it.
		EXPECT_NE(std::string::npos, Journal().find("B;undo")) << p.name << ": B is undone before A";
		m_Proc.Destroy();
		test_ClearDisplayedErrors();
	}
}

TEST_F(CommandProcTest, AfterAMergeOneUndoTakesBackBoth)
{
	m_Proc.Submit(Stroke('A'));
	m_Proc.Submit(Stroke('B'));
	m_Proc.Merge();
	m_Proc.Submit(Stroke('C'));
	m_Proc.Merge();
	EXPECT_TRUE(test_DisplayedErrors().empty());
	EXPECT_EQ(1u, m_Proc.NumCommands());
	EXPECT_EQ(1u, TestHeapBlocks()) << "the merged commands' records are freed";
	// B and C are freed under their own letters, at their merge and not at the end.
	EXPECT_EQ("do A;do B;free B;do C;free C;", Journal());
	m_Proc.Undo();
	EXPECT_EQ("undo ABC;", Journal());
	m_Proc.Redo();
	EXPECT_EQ("redo ABC;", Journal());
}

TEST_F(CommandProcTest, CommandsAfterDestroyHaveAPlace)
{
	m_Proc.Submit(Stroke('A'));
	m_Proc.Destroy();
	EXPECT_EQ(0u, TestHeapBlocks());
	EXPECT_EQ(0u, m_Proc.NumCommands());
	// Destroy has to reset the current index along with the list, or B would not land at index 0.
	// The second Undo below finds nothing left.
	m_Proc.Submit(Stroke('B'));
	m_Proc.Undo();
	m_Proc.Undo();
	EXPECT_EQ("do A;free A;do B;undo B;", Journal());
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// A command that its Do refuses is freed with its record and is no step: the
// commands undone before it can still be redone.
TEST_F(CommandProcTest, ARefusedCommandLeavesTheHistoryAsItWas)
{
	m_Proc.Submit(Stroke('A'));
	m_Proc.Submit(Stroke('B'));
	m_Proc.Undo();
	Journal();
	// An accepted command would cut off the undone B here, as C does in the first test. The two
	// commands, index 0 and the Redo that follows show that B is still in place.
	m_Proc.Submit(Refusal('R'));
	EXPECT_EQ("refuse R;", Journal());
	EXPECT_EQ(2u, m_Proc.NumCommands());
	EXPECT_EQ(0, m_Proc.CurrentIndex());
	EXPECT_EQ(2u, TestHeapBlocks()) << "the refused command's record is freed";
	m_Proc.Redo();
	m_Proc.Undo();
	m_Proc.Undo();
	EXPECT_EQ("redo B;undo B;undo A;", Journal());
}
