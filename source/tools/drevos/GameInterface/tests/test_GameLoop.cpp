/*
 * Runs the editor's message loop against a real message passer and checks what was handled, in
 * what order and at what pace. Records are put into the queue, drained by RunEditorLoop or
 * HandleQueuedMessages, and observed through counters that a test handler, a view and the
 * end-of-frame hook keep. A query blocks its sender until it is answered, so whenever the test's
 * own thread does the draining, the query is sent from a second one. The handler tables, the
 * loop's state and the hooks are global, so the fixture resets them around each test. Further
 * tests cover the passer's named semaphore, the handler tables and the forwarding of logged errors
 * to the UI.
 */
#include <atomic>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "lib/app_hooks.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/timer.h"
#include "tools/drevos/GameInterface/GameLoop.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/MessagePasserImpl.h"
#include "tools/drevos/GameInterface/View.h"
#include "tools/drevos/GameInterface/tests/support/NullEditorSession.h"
#include "tools/drevos/GameInterface/tests/support/SemaphoreFiles.h"
#include "tools/drevos/GameInterface/tests/support/TestHeap.h"

using namespace DrevosMessage;

namespace {

// A message that the tests' handler counts, with the order of arrival.
struct mCount : public IMessage
{
	explicit mCount(int n_) : n(n_) {}
	const char* GetName() const override { return "Count"; }
	Type GetType() const override { return Message; }
	int n;
};

// No handler is registered under this name, so the loop has to report it. The query below does the
// same for a record whose sender is waiting.
struct mUnknown : public IMessage
{
	const char* GetName() const override { return "Foo"; }
	Type GetType() const override { return Message; }
};

struct qUnknown : public QueryMessage
{
	const char* GetName() const override { return "FooQuery"; }
};

// A plain vector, so it is read only when the thread that handles messages is the test's own or
// has been joined. The counters below are atomic because one test reads them while the loop runs.
std::vector<int> s_Counted;
std::atomic<int> s_Notifies;
// The notifications seen when the last count was handled (read by the test's
// thread while the loop runs).
std::atomic<int> s_NotifiesAtCount{ -1 };

void fCount_wrapper(IMessage* msg)
{
	// The cast relies on the handler table: this function is registered under "Count", the name
	// that mCount returns.
	s_Counted.push_back(static_cast<mCount*>(msg)->n);
	s_NotifiesAtCount = s_Notifies.load();
}

void CountNotify()
{
	s_Notifies++;
}

// Makes a record on the shareable heap. A message given to Add is then left to the receiving side,
// while a query stays with the sender, who deletes it once Query has returned.
template<typename T, typename... Args>
T* NewRecord(Args&&... args)
{
	return new (ShareableMallocFptr(sizeof(T))) T(std::forward<Args>(args)...);
}

// Counts frame work in place of drawing. The counters are atomic because the loop may run on
// another thread than the test.
class CountingView : public View
{
public:
	void Update(float) override { m_Updates++; }
	void Render() override { m_Renders++; }
	CCamera* GetCamera() override { return nullptr; }
	bool WantsHighFramerate() override { return m_HighFramerate; }

	std::atomic<int> m_Updates{ 0 };
	std::atomic<int> m_Renders{ 0 };
	bool m_HighFramerate = false;
};

// Counts the GUI's frames so a test can see every rendered frame ticked it.
class GuiTickSession : public NullEditorSession
{
public:
	void TickGui() override { m_Ticks++; }
	std::atomic<int> m_Ticks{ 0 };
};

class EditorLoopTest : public TestHeapTest
{
protected:
	void SetUp() override
	{
		TestHeapTest::SetUp();
		RegisterHandlers();
		// The table outlives a single test. Inserting again under a name that is already there
		// changes nothing, so repeating this in each SetUp does no harm.
		GetMsgHandlers().insert(std::make_pair("Count", &fCount_wrapper));
		s_Counted.clear();
		s_Notifies = 0;
		s_NotifiesAtCount = -1;
		Drevos_NotifyEndOfFrame = CountNotify;
		// An exit handled in an earlier test leaves this false, and the loop would have nothing to
		// run for.
		g_GameLoop->running = true;
		g_GameLoop->view = &m_View;
		// A value that no frame has, so that a frame length of 0 found later proves the loop wrote
		// it.
		g_GameLoop->frameLength = -1.f;
		g_MessagePasser = &m_Passer;
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		// The globals point to members of the fixture, so they are cleared before those members
		// are destroyed.
		g_MessagePasser = nullptr;
		g_GameLoop->view = nullptr;
		Drevos_NotifyEndOfFrame = nullptr;
		test_ClearDisplayedErrors();
		TestHeapTest::TearDown();
	}

	// Sends a query from a thread of its own, as the UI does, and waits until
	// it is queued; join the thread for the answer.
	std::thread AskInBackground(QueryMessage* query, size_t queuedBefore)
	{
		std::thread ui([this, query] { m_Passer.Query(query, nullptr); });
		// Waiting for the queue to grow fixes the order: what the test adds next is certain to
		// stand behind the query. Nothing may drain the queue meanwhile, or its length might never
		// pass queuedBefore and the wait would not end.
		while (QueueLength() <= queuedBefore)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		return ui;
	}

	size_t QueueLength() { return m_Passer.NumQueued(); }

	MessagePasserImpl m_Passer;
	CountingView m_View;
};

}	// namespace

// Queues count 1, then the exit, then count 2. The second count is still handled although the exit
// came before it, but the loop ends before it updates, renders or notifies.
TEST_F(EditorLoopTest, ExitMidBurstStillDrainsTheQueueThenEndsWithoutFrameWork)
{
	m_Passer.Add(NewRecord<mCount>(1));
	qExit* exit = NewRecord<qExit>();
	std::thread ui = AskInBackground(exit, 1);
	m_Passer.Add(NewRecord<mCount>(2));

	RunEditorLoop(m_Passer);
	ui.join();
	ShareableDelete(exit);

	EXPECT_EQ((std::vector<int>{ 1, 2 }), s_Counted);
	EXPECT_EQ(0, m_View.m_Updates);
	EXPECT_EQ(0, m_View.m_Renders);
	EXPECT_EQ(0, s_Notifies);
	EXPECT_EQ(0.f, g_GameLoop->frameLength) << "the first frame has length 0";
	EXPECT_FALSE(g_GameLoop->running);
}

TEST_F(EditorLoopTest, UnknownRecordsAreReportedLoggedAndStillAnsweredOrFreed)
{
	TestLogger logger;
	m_Passer.Add(NewRecord<mUnknown>());
	qUnknown* query = NewRecord<qUnknown>();
	std::thread ui = AskInBackground(query, 1);
	EXPECT_TRUE(HandleQueuedMessages(m_Passer));
	// The join returns only because the unknown query was answered. Left unanswered, its sender
	// would wait for ever and the test would hang.
	ui.join();
	ShareableDelete(query);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Unrecognised message"));
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"Unrecognised message (Foo)")) << logger.GetOutput();
	// The result tells whether there was anything to handle: true above with two records queued,
	// false now that the queue is empty.
	EXPECT_FALSE(HandleQueuedMessages(m_Passer));
}

TEST_F(EditorLoopTest, AQueryBehindMessagesIsAnsweredAfterThem)
{
	m_Passer.Add(NewRecord<mCount>(1));
	m_Passer.Add(NewRecord<mCount>(2));
	qPing* ping = NewRecord<qPing>();
	std::atomic<bool> answered{ false };
	std::thread ui([&] {
		m_Passer.Query(ping, nullptr);
		answered = true;
	});
	// All three records have to be queued before the check below. Nothing has drained the queue by
	// then, so the query cannot have been answered.
	while (QueueLength() < 3)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_FALSE(answered);
	HandleQueuedMessages(m_Passer);
	ui.join();
	EXPECT_TRUE(answered);
	EXPECT_EQ(nullptr, ping->m_Semaphore);
	EXPECT_EQ((std::vector<int>{ 1, 2 }), s_Counted);
	ShareableDelete(ping);
}

// Measures the loop's pace by its end-of-frame notifications while it runs on a thread of its own.
// The limits are loose so that a busy machine does not fail the test.
TEST_F(EditorLoopTest, AMessageEndsTheIdleWaitAndAHighFramerateNeverSleeps)
{
	GuiTickSession session;
	SetEditorSession(&session);
	std::thread loop([this] { RunEditorLoop(m_Passer); });

	// Idle after 0.5 s: about one notification per 50 ms sleep.
	std::this_thread::sleep_for(std::chrono::milliseconds(900));
	const int idleStart = s_Notifies;
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	const int idleNotifies = s_Notifies - idleStart;
	// 300 ms in steps of 50 ms gives about 6 notifications, and 10 leaves some room.
	EXPECT_LE(idleNotifies, 10) << "an idle editor sleeps in 50 ms steps";

	// A message during the wait is handled after the current sleep, not at the
	// wait's end 0.5 s later.
	const int before = s_Notifies;
	m_Passer.Add(NewRecord<mCount>(7));
	// The handler replaces the -1 from SetUp with the number of notifications at that moment.
	// Waiting out the full 0.5 s would take about ten steps of 50 ms, so a difference of at most 2
	// shows that the message cut the wait short.
	while (s_NotifiesAtCount < 0)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_LE(s_NotifiesAtCount - before, 2);

	m_View.m_HighFramerate = true;
	// Long enough for an idle wait already under way to end before the counting starts. After
	// that, more than 50 notifications in 200 ms means under 4 ms each, where 50 ms steps would
	// give about 4.
	std::this_thread::sleep_for(std::chrono::milliseconds(700));
	const int fastStart = s_Notifies;
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_GT(s_Notifies - fastStart, 50) << "no sleep longer than 0 ms";

	qExit* exit = NewRecord<qExit>();
	// Here the query can be sent from the test's thread, since another one runs the loop. The
	// session is a local that the loop uses, so the loop is joined before the session is cleared.
	m_Passer.Query(exit, nullptr);
	loop.join();
	ShareableDelete(exit);
	SetEditorSession(nullptr);
	EXPECT_GT(m_View.m_Updates, 0);
	EXPECT_EQ(m_View.m_Updates.load(), session.m_Ticks.load()) << "the GUI ticks once in every frame";
}

TEST(MessagePasser, SemaphoreNameLivesAsLongAsThePasser)
{
	std::string name;
	ino_t inode = 0;
	{
		MessagePasserImpl passer;
		ASSERT_TRUE(passer.Valid());
		name = passer.SemaphoreName();
		EXPECT_EQ(0u, name.find("/qnm-drevos-msgpass-")) << name;
		// The inode identifies the semaphore itself and not just its name, so the checks after the
		// block cannot be misled by another one created under the same name. 0 means there is no
		// such file.
		inode = test_SemaphoreInode(name);
		ASSERT_NE(0u, inode) << name << " has no file";
		EXPECT_EQ(1u, test_MappedSemaphoreInodes().count(inode)) << name << " is not the one this process has open";
		// Retrieving from an empty queue returns null at once and does not wait for a message.
		EXPECT_EQ(nullptr, passer.Retrieve());
		EXPECT_TRUE(passer.IsEmpty());
	}
	// Destroying the passer has to do two things: close the semaphore in this process and remove
	// its name from the system.
	EXPECT_EQ(0u, test_MappedSemaphoreInodes().count(inode)) << name << " is still open";
	EXPECT_NE(inode, test_SemaphoreInode(name)) << name << " is left behind";
}

TEST(HandlerRegistry, NamesAreInTheirOneTable)
{
	RegisterHandlers();
	for (const char* name : { "DoCommand", "UndoCommand", "RedoCommand", "MergeCommand", "Exit", "Ping" })
	{
		EXPECT_EQ(1u, GetMsgHandlers().count(name)) << name;
		// Commands are stored under their class name with a leading "c", so a message that had
		// also landed in the command table would be found that way.
		EXPECT_EQ(0u, GetCmdHandlers().count(std::string("c") + name)) << name;
	}
	EXPECT_EQ(0u, GetMsgHandlers().count("SetMapSettings"));
	// Reading with [] would add an empty entry for a missing name. The loop above has already
	// checked that "Ping" is there.
	const msgHandler first = GetMsgHandlers()["Ping"];
	RegisterHandlers();
	EXPECT_EQ(first, GetMsgHandlers()["Ping"]) << "a second registration keeps the first entry";
}

TEST(MessagePasser, ANewPasserRemovesTheSemaphoresThatEndedEditorsLeftBehind)
{
	// One of an editor that crashed: named, then closed without its name
	// removed. One of an editor that still runs: this process keeps it open.
	const std::string stale = "/qnm-drevos-msgpass-stale-" + std::to_string(getpid());
	const std::string live = "/qnm-drevos-msgpass-live-" + std::to_string(getpid());
	sem_t* crashed = sem_open(stale.c_str(), O_CREAT | O_EXCL, 0700, 0);
	ASSERT_NE(SEM_FAILED, crashed);
	// Closing does not remove a named semaphore, so the name stays behind with no process holding
	// it open.
	sem_close(crashed);
	sem_t* running = sem_open(live.c_str(), O_CREAT | O_EXCL, 0700, 0);
	ASSERT_NE(SEM_FAILED, running);
	// Makes sure the stale one exists first, or finding it gone below would prove nothing.
	ASSERT_NE(0u, test_SemaphoreInode(stale));
	{
		MessagePasserImpl passer;
		EXPECT_EQ(0u, test_SemaphoreInode(stale)) << stale << " is left behind";
		EXPECT_NE(0u, test_SemaphoreInode(live)) << "a running editor's semaphore stays";
		EXPECT_NE(0u, test_SemaphoreInode(passer.SemaphoreName())) << "and so does the passer's own";
	}
	// Removes both names even if the passer has not. Unlinking one that is already gone just
	// returns an error.
	sem_close(running);
	sem_unlink(live.c_str());
	sem_unlink(stale.c_str());
}

namespace {

// Collects what the UI would show. The UI thread in the test reads it after its query has
// returned, by which time the handling of the records before the query is done.
std::vector<std::wstring> s_UIErrors;

void RecordUIError(const wchar_t* text, size_t)
{
	s_UIErrors.push_back(text);
}

void fLogsAnError_wrapper(IMessage*)
{
	LOGERROR(L"the handler's own error");
}

}	// namespace

// After the engine's start-up the UI still sees every logged error and failed
// check, before the query behind them returns.
TEST_F(EditorLoopTest, LoggedErrorsAndFailedChecksReachTheUI)
{
	GetMsgHandlers().insert(std::make_pair("LogsAnError", &fLogsAnError_wrapper));
	s_UIErrors.clear();
	Drevos_DisplayError = RecordUIError;
	TestLogger logger;
	StartForwardingLoggedErrors();
	struct mLogsAnError : public IMessage
	{
		const char* GetName() const override { return "LogsAnError"; }
		Type GetType() const override { return Message; }
	};
	m_Passer.Add(NewRecord<mLogsAnError>());
	qPing* ping = NewRecord<qPing>();
	std::thread ui([&] {
		m_Passer.Query(ping, nullptr);
		// Read as the UI reads it, once its query has returned.
		EXPECT_EQ(1u, s_UIErrors.size());
	});
	// Both records have to be queued so that a single call handles them in order: the message logs
	// its error, the error is forwarded, and then the ping is answered.
	while (QueueLength() < 2)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	HandleQueuedMessages(m_Passer);
	ui.join();
	ShareableDelete(ping);
	ASSERT_EQ(1u, s_UIErrors.size());
	EXPECT_EQ(L"the handler's own error", s_UIErrors[0]);
	ForwardLoggedErrors();
	EXPECT_EQ(1u, s_UIErrors.size()) << "each error is shown once";
	LOGWARNING(L"a warning");
	LOGERROR(L"another error");
	ForwardLoggedErrors();
	ASSERT_EQ(2u, s_UIErrors.size()) << "warnings are not errors";
	EXPECT_EQ(L"another error", s_UIErrors[1]);

	// What a failed check displays goes through the hook (here without the
	// console prompt behind it).
	ForwardErrorsAfterInit();
	// Calls the display hook directly, as a failed check would. The hook passes the text to the UI
	// and returns REACTION_UNHANDLED, which leaves the engine to go on with its own display.
	const ErrorReactionInternal reaction = ah_display_error(L"a failed check after start-up", 0);
	// The hooks are put back before the ASSERT below, because a failing ASSERT leaves the test at
	// once and would skip any clean-up after it.
	test_InstallDisplayHook();
	Drevos_DisplayError = nullptr;
	StopForwardingLoggedErrors();
	ASSERT_EQ(3u, s_UIErrors.size());
	EXPECT_EQ(L"a failed check after start-up", s_UIErrors[2]);
	EXPECT_EQ(REACTION_UNHANDLED, reaction) << "the engine's own display comes after";
}

namespace {

// What the handler of "LogsMany" logs: that many errors, then that many
// warnings.
int s_ErrorsToLog = 0;
int s_WarningsToLog = 0;

// Logs the errors first so that the warnings push them off the logger's screen. The numbers let
// the test check order as well as count.
void fLogsMany_wrapper(IMessage*)
{
	for (int i = 0; i < s_ErrorsToLog; ++i)
		LOGERROR(L"error %d", i);
	for (int i = 0; i < s_WarningsToLog; ++i)
		LOGWARNING(L"warning %d", i);
}

}	// namespace

// The logger's screen keeps its last 20 lines; the UI still gets every error
// of a handler, in order, whatever it logged after them.
TEST_F(EditorLoopTest, EveryErrorOfAHandlerReachesTheUIHoweverManyLinesFollow)
{
	GetMsgHandlers().insert(std::make_pair("LogsMany", &fLogsMany_wrapper));
	struct mLogsMany : public IMessage
	{
		const char* GetName() const override { return "LogsMany"; }
		Type GetType() const override { return Message; }
	};
	// With 20 lines on screen, 2 errors and 70 warnings push the errors out altogether, 18 errors
	// still fit, and 50 errors are more than the screen holds even before the warnings follow.
	const struct
	{
		const char* name;
		int errors, warnings;
	} cases[] = {
		{ "two errors and seventy warnings", 2, 70 },
		{ "eighteen errors", 18, 0 },
		{ "fifty errors and fifty warnings", 50, 50 },
	};
	Drevos_DisplayError = RecordUIError;
	TestLogger logger;
	StartForwardingLoggedErrors();
	for (const auto& c : cases)
	{
		// Each case starts from an empty list, as the count and the indexes below refer to its own
		// errors.
		s_UIErrors.clear();
		s_ErrorsToLog = c.errors;
		s_WarningsToLog = c.warnings;
		m_Passer.Add(NewRecord<mLogsMany>());
		HandleQueuedMessages(m_Passer);
		ASSERT_EQ((size_t)c.errors, s_UIErrors.size()) << c.name;
		for (int i = 0; i < c.errors; ++i)
			EXPECT_EQ(L"error " + std::to_wstring(i), s_UIErrors[i]) << c.name;
	}
	StopForwardingLoggedErrors();
	s_UIErrors.clear();
	// The UI hook is still set at this point, so the empty list shows that forwarding has stopped
	// and not that the error had nowhere to go.
	LOGERROR(L"after the run");
	ForwardLoggedErrors();
	EXPECT_TRUE(s_UIErrors.empty()) << "errors are kept only while forwarding";
	Drevos_DisplayError = nullptr;
}
