/*
 * Drives the logger with known text and compares the HTML, console lines, on-screen queue and draw
 * calls it produces. The LoggerTest cases use two string streams plus a clock and a console
 * recorder kept in file-level variables, so SetUp resets both before it builds a logger. The
 * TestLogger cases go through the LOG macros, which write to whatever g_Logger points at. The last
 * cases open real log files in a temporary folder and put the process-wide log directory back
 * afterwards. The closing line with its counts is written when a logger is destroyed, so tests
 * that check it end the logger first.
 */
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "kt/TextRenderer.h"
#include "kt/Velmora.h"
#include "lib/path.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"

namespace
{

// Seconds handed to the logger by TestClock. Tests move it by hand, so queue times and expiry
// don't depend on how fast the test runs.
double s_Now = 0.0;
double TestClock()
{
	return s_Now;
}

// The hook is a plain function with no context argument, so its lines have to land in a file-level
// vector rather than in the fixture.
std::vector<std::wstring> s_ConsoleLines;
void RecordConsoleLine(const wchar_t* line)
{
	s_ConsoleLines.push_back(line);
}

// A logger over two in-memory logs, a controlled clock and a recording console.
class LoggerTest : public testing::Test
{
protected:
	void SetUp() override
	{
		s_Now = 0.0;
		s_ConsoleLines.clear();
		SetLoggerConsoleHook(RecordConsoleLine);
		// The logger holds pointers to fixture members. They outlive TearDown, so the closing line
		// written on deletion still has a stream to go to.
		m_Logger = new CLogger(&m_Main, &m_Interesting, false, false);
		m_Logger->SetClock(TestClock);
	}

	void TearDown() override
	{
		// Tests that read the closing line delete the logger themselves and null the pointer,
		// which turns this delete into a no-op.
		delete m_Logger;
		SetLoggerConsoleHook(nullptr);
	}

	// What was written after the header.
	static std::string Body(const std::stringstream& stream)
	{
		const std::string text = stream.str();
		const size_t end = text.find("</h2>\n");
		// 6 is the length of "</h2>" plus the line feed. Without a header the whole text comes
		// back, so a comparison fails with everything visible.
		return end == std::string::npos ? text : text.substr(end + 6);
	}

	std::stringstream m_Main;
	std::stringstream m_Interesting;
	CLogger* m_Logger = nullptr;
};

// The part of the header both logs share, byte for byte. The <h2> line that follows differs
// between them and is added by the tests that need it.
const char* const HEADER_START =
	"<!DOCTYPE html>\n"
	"<meta charset=\"utf-8\">\n"
	"<title>Velmora Log</title>\n"
	"<style>body { background: #eee; color: black; font-family: sans-serif; } p { background: white; margin: 3px 0 3px 0; } .error { color: red; } .warning { color: blue; }</style>\n";

} // namespace

TEST(TestLogger, CapturesEscapedWarning)
{
	TestLogger logger;
	// The special characters arrive through the argument, not the format, so this shows that
	// escaping happens after formatting. In the next line '>' is expected to stay as it is.
	LOGWARNING(L"%hs", "a<b & c");
	LOGERROR(L"e>%d", 5);
	const std::wstring output = logger.GetOutput();
	EXPECT_NE(std::wstring::npos, output.find(L"<p class=\"warning\">WARNING: a&lt;b &amp; c</p>\n")) << output;
	EXPECT_NE(std::wstring::npos, output.find(L"<p class=\"error\">ERROR: e>5</p>\n")) << output;
}

TEST(TestLogger, RestoresPreviousLogger)
{
	// May be null or a real logger. Only the pointer matters, since the test compares it again at
	// the end.
	CLogger* before = g_Logger;
	{
		TestLogger outer;
		CLogger* outerLogger = g_Logger;
		EXPECT_NE(before, outerLogger);
		{
			TestLogger inner;
			LOGMESSAGE(L"inner");
			EXPECT_NE(std::wstring::npos, inner.GetOutput().find(L"<p>inner</p>"));
		}
		// Destroying the inner logger puts back the one it replaced, so nested loggers must end in
		// reverse order of creation, as scopes guarantee. The inner message never reached the
		// outer one.
		EXPECT_EQ(outerLogger, g_Logger);
		EXPECT_EQ(std::wstring::npos, outer.GetOutput().find(L"inner"));
	}
	EXPECT_EQ(before, g_Logger);
}

TEST(TestLogger, NonAsciiTextRoundTrips)
{
	TestLogger logger;
	LOGMESSAGE(L"caf\u00e9 %ls", L"\u4e2d");
	EXPECT_NE(std::wstring::npos, logger.GetOutput().find(L"<p>caf\u00e9 \u4e2d</p>"));
}

TEST_F(LoggerTest, Headers)
{
	EXPECT_EQ(std::string(HEADER_START) + "<h2>Orvane Main log</h2>\n", m_Main.str());
	EXPECT_EQ(std::string(HEADER_START) + "<h2>Orvane Main log (warnings and errors only)</h2>\n", m_Interesting.str());
}

TEST_F(LoggerTest, SinksPerKind)
{
	// The four outputs are checked after each kind: a plain message reaches the main log alone, a
	// rendered one adds console and queue, and warnings and errors go to both logs as well.
	m_Logger->LogMessage(L"plain %d", 1);
	EXPECT_EQ("<p>plain 1</p>\n", Body(m_Main));
	EXPECT_EQ("", Body(m_Interesting));
	EXPECT_TRUE(s_ConsoleLines.empty());
	EXPECT_TRUE(m_Logger->GetRenderQueue().empty());

	m_Logger->LogMessageRender(L"shown");
	EXPECT_EQ("<p>plain 1</p>\n<p>shown</p>\n", Body(m_Main));
	EXPECT_EQ("", Body(m_Interesting));
	ASSERT_EQ(1u, s_ConsoleLines.size());
	EXPECT_EQ(L"INFO: shown", s_ConsoleLines[0]);

	m_Logger->LogWarning(L"a<b & c");
	m_Logger->LogError(L"bad");
	EXPECT_EQ("<p class=\"warning\">WARNING: a&lt;b &amp; c</p>\n<p class=\"error\">ERROR: bad</p>\n", Body(m_Interesting));
	EXPECT_EQ("<p>plain 1</p>\n<p>shown</p>\n<p class=\"warning\">WARNING: a&lt;b &amp; c</p>\n<p class=\"error\">ERROR: bad</p>\n", Body(m_Main));
	// The console receives the prefix but unescaped text: "a<b & c" here, against "a&lt;b &amp; c"
	// in the HTML.
	EXPECT_EQ(std::vector<std::wstring>({ L"INFO: shown", L"WARNING: a<b & c", L"ERROR: bad" }), s_ConsoleLines);

	// Queue entries carry the kind in method and the bare text in message, without the "WARNING: "
	// prefix.
	const std::deque<CLogger::RenderedMessage> queue = m_Logger->GetRenderQueue();
	ASSERT_EQ(3u, queue.size());
	EXPECT_EQ(CLogger::Normal, queue[0].method);
	EXPECT_EQ(CLogger::Warning, queue[1].method);
	EXPECT_EQ(L"a<b & c", queue[1].message);
	EXPECT_EQ(CLogger::Error, queue[2].method);
}

TEST_F(LoggerTest, LongMessagesAreCut)
{
	// 1023 characters is the longest formatted message kept whole. The 2000-character one becomes
	// 1020 characters plus "...", which is 1023 again.
	const std::wstring fits(1023, L'y');
	m_Logger->LogMessage(L"%ls", fits.c_str());
	m_Logger->LogMessage(L"%ls", std::wstring(2000, L'x').c_str());
	EXPECT_EQ("<p>" + std::string(1023, 'y') + "</p>\n<p>" + std::string(1020, 'x') + "...</p>\n", Body(m_Main));

	// Text passed on unformatted is not limited.
	m_Logger->WriteWarning(std::wstring(3000, L'z').c_str());
	EXPECT_NE(std::string::npos, Body(m_Interesting).find(std::string(3000, 'z')));
}

TEST_F(LoggerTest, ClosingLineCounts)
{
	for (int i = 0; i < 3; ++i)
		m_Logger->LogMessage(L"m");
	m_Logger->LogError(L"e");
	m_Logger->LogWarning(L"w");
	m_Logger->LogWarning(L"w");
	delete m_Logger;
	// Keeps TearDown from deleting the same logger twice.
	m_Logger = nullptr;

	const std::regex closing("<p>Engine exited successfully on \\d{4}-\\d{2}-\\d{2} at \\d{2}:\\d{2}:\\d{2}"
		" with 3 message\\(s\\), 1 error\\(s\\) and 2 warning\\(s\\)\\.</p>\n$");
	EXPECT_TRUE(std::regex_search(m_Main.str(), closing)) << m_Main.str();
	// The counts belong to the logger, not to each log: this log reports 3 messages although it
	// contains none of them.
	EXPECT_TRUE(std::regex_search(m_Interesting.str(), closing)) << m_Interesting.str();
}

TEST_F(LoggerTest, ConcurrentLoggingIsCounted)
{
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([this, t]() {
			for (int i = 0; i < 250; ++i)
				m_Logger->LogWarning(L"thread %d line %d", t, i);
		});
	// The threads use m_Logger, so all must have finished before it is deleted. 4 threads times
	// 250 lines gives the 1000 expected below.
	for (std::thread& thread : threads)
		thread.join();
	delete m_Logger;
	m_Logger = nullptr;

	EXPECT_NE(std::string::npos, m_Main.str().find(" with 0 message(s), 0 error(s) and 1000 warning(s).</p>"));
	std::istringstream lines(m_Interesting.str());
	const std::regex warningLine("<p class=\"warning\">WARNING: thread \\d line \\d+</p>");
	size_t warnings = 0;
	// regex_match needs the entire line to fit, so text from two threads mixed into one line would
	// lower the count. A single \d is enough for the thread number, which runs from 0 to 3.
	for (std::string line; std::getline(lines, line); )
		if (std::regex_match(line, warningLine))
			++warnings;
	EXPECT_EQ(1000u, warnings);
}

TEST_F(LoggerTest, MultiLineTextQueuesOneEntryPerLine)
{
	s_Now = 3.5;
	// The empty line in the middle and the line feed at the end yield no entries, leaving two that
	// share the time of the one call.
	m_Logger->LogWarning(L"line1\n\nline2\n");
	const std::deque<CLogger::RenderedMessage> queue = m_Logger->GetRenderQueue();
	ASSERT_EQ(2u, queue.size());
	EXPECT_EQ(L"line1", queue[0].message);
	EXPECT_EQ(L"line2", queue[1].message);
	EXPECT_EQ(3.5, queue[0].time);
	EXPECT_EQ(3.5, queue[1].time);
}

TEST_F(LoggerTest, RenderQueueLimitAndExpiry)
{
	// The limit holds between frames too: thousands of lines logged without
	// a cleanup keep only the newest.
	for (int i = 0; i < 5000; ++i)
		m_Logger->LogWarning(L"%d", i - 4975);
	// The last text logged is 4999 - 4975 = 24, so the newest 20 entries are "5" to "24". The
	// cleanup that follows runs at time 0 and removes nothing.
	std::deque<CLogger::RenderedMessage> queue = m_Logger->GetRenderQueue();
	ASSERT_EQ(20u, queue.size());
	EXPECT_EQ(L"5", queue.front().message);
	m_Logger->CleanupRenderQueue();
	queue = m_Logger->GetRenderQueue();
	ASSERT_EQ(20u, queue.size());
	EXPECT_EQ(L"5", queue.front().message);
	EXPECT_EQ(L"24", queue.back().message);

	// Nothing expires before 10 s on screen.
	s_Now = 10.0;
	m_Logger->CleanupRenderQueue();
	EXPECT_EQ(20u, m_Logger->GetRenderQueue().size());

	// Then one entry per tenth of a second at most.
	s_Now = 10.2;
	m_Logger->CleanupRenderQueue();
	EXPECT_EQ(19u, m_Logger->GetRenderQueue().size());
	// Only 0.05 s have passed since the removal at 10.2, so the count stays at 19 although all of
	// them are overdue. At 10.35 the gap is 0.15 s and one more goes.
	s_Now = 10.25;
	m_Logger->CleanupRenderQueue();
	EXPECT_EQ(19u, m_Logger->GetRenderQueue().size());
	s_Now = 10.35;
	m_Logger->CleanupRenderQueue();
	EXPECT_EQ(18u, m_Logger->GetRenderQueue().size());

	// A newer entry outlives the old ones.
	m_Logger->LogError(L"new");
	// Steps of 0.11 s let each call remove one entry, and 30 calls are more than the 18 old ones
	// need. The clock ends at 13.65, when "new" is just 3.3 s old.
	for (int i = 1; i <= 30; ++i)
	{
		s_Now = 10.35 + i * 0.11;
		m_Logger->CleanupRenderQueue();
	}
	queue = m_Logger->GetRenderQueue();
	ASSERT_EQ(1u, queue.size());
	EXPECT_EQ(L"new", queue.front().message);
}

namespace
{

// Records what the logger draws, one text per DrawText.
class RecordingTextRenderer : public ITextRenderer
{
public:
	// The font is kept apart from ops, so the expected sequence of calls doesn't mention it.
	bool BindFont(const std::wstring& fontName) override { font = fontName; return true; }
	// This spacing is what shows up as "translate 0 12" after each drawn line.
	int GetLineSpacing() override { return 12; }
	int GetHeight() override { return 10; }
	int GetCharacterWidth(wchar_t) override { return 6; }
	void GetStringSize(const std::wstring& text, int& width, int& height) override { width = 6 * (int)text.size(); height = 10; }
	int GetScreenHeight() override { return 600; }
	void PushMatrix() override { ops.push_back(L"push"); }
	void PopMatrix() override { ops.push_back(L"pop"); }
	void Translate(float x, float y) override { ops.push_back(L"translate " + std::to_wstring((int)x) + L" " + std::to_wstring((int)y)); }
	void Scale(float x, float y) override { ops.push_back(L"scale " + std::to_wstring((int)x) + L" " + std::to_wstring((int)y)); }
	void SetColor(float r, float g, float b, float) override
	{
		// Each component is multiplied by ten, truncated and joined without separators: (0, 0.8,
		// 0) gives "080", (1, 0, 0) gives "1000" and white gives "101010". Alpha is not recorded.
		ops.push_back(L"color " + std::to_wstring((int)(r * 10)) + std::to_wstring((int)(g * 10)) + std::to_wstring((int)(b * 10)));
	}
	void SetBlending(bool enabled) override { ops.push_back(enabled ? L"blend on" : L"blend off"); }
	void DrawText(const std::wstring& text) override { ops.push_back(L"text " + text); }

	std::wstring font;
	std::vector<std::wstring> ops;
};

} // namespace

TEST_F(LoggerTest, RenderDrawsTheQueue)
{
	// Without a text renderer nothing is drawn (and nothing fails).
	SetTextRenderer(nullptr);
	m_Logger->Render();

	s_Now = 1.5;
	m_Logger->LogMessageRender(L"hello");
	s_Now = 2.0;
	m_Logger->LogError(L"bad");

	RecordingTextRenderer renderer;
	SetTextRenderer(&renderer);
	m_Logger->Render();
	// The renderer is a local variable, so it is unregistered before it goes out of scope.
	SetTextRenderer(nullptr);

	EXPECT_EQ(L"mono-stroke-10", renderer.font);
	// The first line's baseline 64 + 12 + 4 pixels below the top edge: the
	// lines begin below the pages' top bar and its notices.
	const std::vector<std::wstring> expected = {
		L"push", L"scale 1 -1", L"translate 4 -520", L"blend on",
		L"color 080", L"push", L"text [   1.500] info: ", L"color 101010", L"text hello", L"pop", L"translate 0 12",
		L"color 1000", L"push", L"text [   2.000] error: ", L"color 101010", L"text bad", L"pop", L"translate 0 12",
		L"blend off", L"pop",
	};
	// With a screen height of 600 the first baseline is 600 - 80 = 520, negative because the y
	// axis was flipped by the scale. Each line is drawn inside its own push and pop, so the step
	// of 12 starts from the left edge again.
	EXPECT_EQ(expected, renderer.ops);
}

TEST(Logger, DefaultConstructorWritesLogFolder)
{
	TempDir dir;
	const Path oldLogDir = ktLogDir();
	ktSetLogDir(Path(dir.Get() + "/"));
	{
		CLogger logger;
		logger.LogMessage(L"to main");
		logger.LogWarning(L"to both");

		// Each line is flushed as soon as it is written.
		std::ifstream main(dir / "mainlog.html");
		std::stringstream mainText;
		mainText << main.rdbuf();
		EXPECT_NE(std::string::npos, mainText.str().find("<p>to main</p>\n<p class=\"warning\">WARNING: to both</p>\n"));
	}
	// Restored only after the scope above has destroyed the logger, so its files belong to the
	// temporary folder throughout.
	ktSetLogDir(oldLogDir);

	std::ifstream interesting(dir / "interestinglog.html");
	std::stringstream text;
	text << interesting.rdbuf();
	// Position 0 means that the file begins with the header, not merely that it contains it.
	EXPECT_EQ(0u, text.str().find(HEADER_START));
	EXPECT_EQ(std::string::npos, text.str().find("to main"));
	EXPECT_NE(std::string::npos, text.str().find("<p class=\"warning\">WARNING: to both</p>\n<p>Engine exited successfully on "));
}

// Two loggers on the same folder (two games on the same user folders) each
// write their own logs; the name is free again once its writer has gone.
TEST(Logger, EachWriterOfAFolderHasItsOwnLogs)
{
	TempDir dir;
	const Path oldLogDir = ktLogDir();
	ktSetLogDir(Path(dir.Get() + "/"));
	const std::string own = "mainlog-" + std::to_string((int)getpid()) + ".html";
	{
		CLogger first;
		EXPECT_EQ(Path(L"mainlog.html"), ktLogName("mainlog", ".html"));
		first.LogMessage(L"from the first");
		{
			CLogger second;
			// While the second logger is alive, ktLogName adds the process id for other files too,
			// so system_info follows the same rule as the logs.
			EXPECT_EQ(Path(own), ktLogName("mainlog", ".html"));
			EXPECT_EQ(Path("system_info-" + std::to_string((int)getpid()) + ".txt"), ktLogName("system_info", ".txt"));
			second.LogMessage(L"from the second");
			second.LogWarning(L"warned by the second");
		}
		first.LogMessage(L"first again");
	}
	// Both loggers are gone by now, so the files are complete. They are read before the next
	// logger takes the plain name again.
	const std::string firstLog = test_ReadFile(dir / "mainlog.html"), secondLog = test_ReadFile(dir / own);
	EXPECT_NE(std::string::npos, firstLog.find("<p>from the first</p>\n<p>first again</p>\n")) << firstLog;
	EXPECT_EQ(std::string::npos, firstLog.find("second")) << firstLog;
	EXPECT_NE(std::string::npos, secondLog.find("<p>from the second</p>")) << secondLog;
	EXPECT_NE(std::string::npos, test_ReadFile(dir / ("interestinglog-" + std::to_string((int)getpid()) + ".html")).find("warned by the second"));
	EXPECT_EQ(std::string::npos, test_ReadFile(dir / "interestinglog.html").find("second"));
	{
		CLogger again;
		EXPECT_EQ(Path(L"mainlog.html"), ktLogName("mainlog", ".html")) << "the name is free again";
	}
	ktSetLogDir(oldLogDir);
}

TEST(Logger, MacrosWithoutALoggerDropTheText)
{
	CLogger* saved = g_Logger;
	g_Logger = nullptr;
	// There is nothing to compare: the test passes if the macro copes with a null g_Logger. The
	// saved pointer is put back for the tests that follow.
	LOGERROR(L"nobody listens %d", 1);
	g_Logger = saved;
}
