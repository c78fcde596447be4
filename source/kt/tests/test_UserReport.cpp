/*
 * Tests the background upload of user reports against a real HTTP server on the loopback address,
 * and the settings that control it. The worker tests enable a worker, submit reports, poll its
 * status text and compare what the server received. The configuration tests run the reporter over
 * a temporary folder, and the last one joins both halves, from submitted report to received body.
 * Server and worker run beside the test's own thread, so results are awaited with a deadline
 * instead of being read at once.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/UserReport.h"
#include "lib/file/vfs/vfs.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/timer.h"

namespace {

// An HTTP server on 127.0.0.1 that answers each POST with the next code of its
// script (200 once the script is used up) and keeps the bodies it received.
// With stall set it accepts connections and never answers.
class TestHttpServer
{
public:
	explicit TestHttpServer(std::vector<int> codes, bool stall = false)
		: m_Codes(codes.begin(), codes.end()), m_Stall(stall)
	{
		m_Listen = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in address = {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		// Port 0 lets the system choose a free port; getsockname below reads back which one, for
		// use in Url.
		address.sin_port = 0;
		EXPECT_EQ(0, bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
		EXPECT_EQ(0, listen(m_Listen, 8));
		socklen_t length = sizeof(address);
		getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length);
		m_Port = ntohs(address.sin_port);
		// Started last: the socket already listens, so a client may connect before the thread
		// reaches accept, and the members declared after m_Thread are constructed by now.
		m_Thread = std::thread([this] { Serve(); });
	}

	~TestHttpServer()
	{
		m_Stop = true;
		// Makes the blocked accept return an error, which ends Serve. Closing the descriptor alone
		// need not wake it, and the join would hang.
		shutdown(m_Listen, SHUT_RDWR);
		close(m_Listen);
		m_Thread.join();
		// m_Stalled has no lock, so it is read after the join, when Serve can no longer add to it.
		for (int fd : m_Stalled)
			close(fd);
	}

	std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Port) + "/report"; }

	// Returns a copy made under the lock, because the server thread may append at the same moment.
	std::vector<std::string> Bodies()
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		return m_Bodies;
	}

	std::vector<std::string> Headers()
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		return m_Headers;
	}

	// Counted at accept, before the request is read, so a connection can show up here while Bodies
	// is still empty.
	size_t Connections() const { return m_Connections; }

private:
	void Serve()
	{
		while (!m_Stop)
		{
			const int fd = accept(m_Listen, nullptr, nullptr);
			if (fd < 0)
				return;
			m_Connections++;
			if (m_Stall)
			{
				m_Stalled.push_back(fd);
				continue;
			}
			HandleRequest(fd);
			close(fd);
		}
	}

	// Reads up to the blank line, then as many body bytes as Content-Length states, records both
	// and answers. A connection that ends early is neither recorded nor uses up a code of the
	// script.
	void HandleRequest(int fd)
	{
		std::string request;
		char buffer[4096];
		size_t headerEnd;
		while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos)
		{
			const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
			if (n <= 0)
				return;
			request.append(buffer, n);
		}
		const std::string headers = request.substr(0, headerEnd);
		size_t contentLength = 0;
		// The searched text is 16 characters long, hence at + 16; stoul stops at the end of the
		// digits. Without the header the length stays 0.
		const size_t at = headers.find("Content-Length: ");
		if (at != std::string::npos)
			contentLength = std::stoul(headers.substr(at + 16));
		// A client that sends this header holds its body back for a while, waiting for the interim
		// answer. 25 is the length of that answer.
		if (headers.find("Expect: 100-continue") != std::string::npos)
			send(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, 0);
		// The last recv may have brought the start of the body along; + 4 skips the blank line's
		// two line ends.
		std::string body = request.substr(headerEnd + 4);
		while (body.size() < contentLength)
		{
			const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
			if (n <= 0)
				return;
			body.append(buffer, n);
		}
		int code = 200;
		{
			// Recorded before the answer goes out, so a test that has seen the status of a report
			// also finds its body here.
			std::lock_guard<std::mutex> lock(m_Mutex);
			m_Bodies.push_back(body);
			m_Headers.push_back(headers);
			if (!m_Codes.empty())
			{
				code = m_Codes.front();
				m_Codes.pop_front();
			}
		}
		const std::string response = "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
		send(fd, response.data(), response.size(), 0);
	}

	std::deque<int> m_Codes;
	const bool m_Stall;
	int m_Listen;
	int m_Port;
	std::thread m_Thread;
	std::atomic<bool> m_Stop{ false };
	std::atomic<size_t> m_Connections{ 0 };
	std::vector<int> m_Stalled;
	std::mutex m_Mutex;
	std::vector<std::string> m_Bodies;
	std::vector<std::string> m_Headers;
};

// The buffer bounds the text at 64 KiB; a longer one makes uncompress fail and the expectation
// with it. size goes in as the capacity and comes back as the real length.
std::string Inflate(const std::string& compressed)
{
	std::string text(64 * 1024, '\0');
	uLongf size = text.size();
	EXPECT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&text[0]), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()));
	text.resize(size);
	return text;
}

// Polls every 5 ms and tests the condition before the clock, so it is tried at least once. A
// timeout gives false and is no failure by itself: the callers wrap it in an expectation.
bool WaitFor(const std::function<bool()>& condition, double seconds = 10.0)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

// Time and version are fixed so that the posted form can be compared literally.
std::shared_ptr<CUserReport> Report(const std::string& type, const std::string& data)
{
	auto report = std::make_shared<CUserReport>();
	report->m_Time = 1700000000;
	report->m_Type = type;
	report->m_Version = 8;
	report->m_Data = data;
	return report;
}

class UserReportWorkerTest : public testing::Test
{
protected:
	static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_SSL); }
	static void TearDownTestSuite() { curl_global_cleanup(); }

	// The default pause of 60 s exceeds the 10 s that WaitFor allows, so a test that leaves it
	// alone sees no retry. The worker comes back not yet enabled.
	std::unique_ptr<CUserReporterWorker> Start(const std::string& url, double retryPause = 60.0)
	{
		CUserReporterWorker::Options options;
		options.retryPause = retryPause;
		options.noProxy = true;
		auto worker = std::make_unique<CUserReporterWorker>("0123456789abcdef", url, options);
		return worker;
	}
};

}	// namespace

TEST_F(UserReportWorkerTest, ReportIsPostedAsCompressedFormOnceEnabled)
{
	TestHttpServer server({ 200 });
	auto worker = Start(server.Url());
	EXPECT_TRUE(WaitFor([&] { return worker->GetStatus() == "waiting"; }));

	worker->Submit(Report("hwdetect", "{\"a\":1}"));
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(0u, server.Connections()) << "nothing is sent while reporting is disabled";

	worker->SetEnabled(true);
	ASSERT_TRUE(WaitFor([&] { return worker->GetStatus() == "completed:200"; })) << worker->GetStatus();
	const std::vector<std::string> bodies = server.Bodies();
	ASSERT_EQ(1u, bodies.size());
	// The whole form is compressed, hence the binary content type below. Within it the data is
	// percent-encoded: {"a":1} becomes %7B%22a%22%3A1%7D.
	EXPECT_EQ("user_id=0123456789abcdef&time=1700000000&type=hwdetect&version=8&data=%7B%22a%22%3A1%7D", Inflate(bodies[0]));
	const std::string headers = server.Headers()[0];
	EXPECT_NE(std::string::npos, headers.find("Content-Type: application/octet-stream"));
	EXPECT_NE(std::string::npos, headers.find("User-Agent: orvane libcurl/"));
	worker->Shutdown();
}

TEST_F(UserReportWorkerTest, FailedReportIsRetriedAfterThePauseAheadOfNewerOnes)
{
	// One 500 and then an empty script: the first post fails and the later ones get 200.
	TestHttpServer server({ 500 });
	const double pause = 0.3;
	auto worker = Start(server.Url(), pause);
	worker->SetEnabled(true);
	worker->Submit(Report("first", "1"));
	ASSERT_TRUE(WaitFor([&] { return worker->GetStatus() == "completed:500"; })) << worker->GetStatus();
	const double failedAt = timer_Time();

	// Submitted during the pause: it wakes the worker, which keeps waiting.
	worker->Submit(Report("second", "2"));
	// 100 ms lie well within the pause of 300 ms, so a second body by now would mean that the
	// wake-up cut the pause short.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(1u, server.Bodies().size());

	ASSERT_TRUE(WaitFor([&] { return timer_Time() > failedAt + pause; }));
	worker->Submit(Report("third", "3"));
	// Four bodies from three reports: the first is sent twice, answered with 500 and then 200.
	ASSERT_TRUE(WaitFor([&] { return server.Bodies().size() == 4; })) << server.Bodies().size();
	const std::vector<std::string> bodies = server.Bodies();
	const char* const order[] = { "type=first", "type=first", "type=second", "type=third" };
	for (size_t i = 0; i < 4; i++)
		EXPECT_NE(std::string::npos, Inflate(bodies[i]).find(order[i])) << i;
	EXPECT_TRUE(WaitFor([&] { return worker->GetStatus() == "completed:200"; }));
	worker->Shutdown();
}

TEST_F(UserReportWorkerTest, GoneStopsEverySendingForTheRun)
{
	TestHttpServer server({ 410 });
	// With no pause a retry would be due at once, so the silence checked below cannot be put down
	// to waiting.
	auto worker = Start(server.Url(), 0.0);
	worker->SetEnabled(true);
	worker->Submit(Report("first", "1"));
	ASSERT_TRUE(WaitFor([&] { return worker->GetStatus() == "completed:410"; })) << worker->GetStatus();
	worker->Submit(Report("second", "2"));
	// Switching off and on again must not lift the stop that the 410 caused.
	worker->SetEnabled(false);
	worker->SetEnabled(true);
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_EQ(1u, server.Connections());
	worker->Shutdown();
}

TEST_F(UserReportWorkerTest, ShutdownAbortsAStalledTransfer)
{
	TestHttpServer server({}, true);
	auto worker = Start(server.Url());
	worker->SetEnabled(true);
	worker->Submit(Report("stalled", std::string(100000, 'x')));
	// Makes sure that the transfer has begun; otherwise Shutdown might meet an idle worker and
	// prove nothing.
	ASSERT_TRUE(WaitFor([&] { return server.Connections() == 1; }));
	const auto start = std::chrono::steady_clock::now();
	worker->Shutdown();
	// libcurl's own limits would hold it for minutes.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(UserReportWorkerTest, UnreachableServerFails)
{
	// A server made and deleted at once yields a port that was just free and has no listener, so
	// the connection is refused.
	TestHttpServer* server = new TestHttpServer({});
	const std::string url = server->Url();
	delete server;
	auto worker = Start(url);
	worker->SetEnabled(true);
	worker->Submit(Report("lost", ""));
	// rfind from position 0 matches a prefix, which leaves the message after the second colon
	// open.
	ASSERT_TRUE(WaitFor([&] { return worker->GetStatus().rfind("failed:7:", 0) == 0; })) << worker->GetStatus();
	worker->Shutdown();
}

namespace {

// g_VFS over a temporary "config/" folder and a configuration with the user
// file registered.
class UserReporterConfigTest : public TempDirTest
{
protected:
	// The order matters: the folder must exist to be mounted, and the mount must stand before the
	// configuration names a file in it.
	void SetUp() override
	{
		ASSERT_EQ(0, mkdir((m_Temp / "config").c_str(), 0700));
		g_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"config/", Path(m_Temp / "config/")));
		m_Logger = new TestLogger;
		m_DB = new CConfigDB;
		m_DB->SetConfigFile(CFG_USER, L"config/user.cfg");
	}

	// Undoes SetUp in reverse. g_VFS is global, so it is reset here to keep this test's folder out
	// of later ones.
	void TearDown() override
	{
		delete m_DB;
		delete m_Logger;
		g_VFS.reset();
	}

	void SetUser(const std::string& key, const std::string& value)
	{
		m_DB->CreateValue(CFG_USER, key)->m_String = value;
	}

	// Reads the real file, past the VFS and the configuration in memory, so it shows what was
	// saved. A missing file gives an empty text.
	std::string UserFile()
	{
		std::ifstream file(m_Temp / "config/user.cfg");
		std::stringstream text;
		text << file.rdbuf();
		return text.str();
	}

	TestLogger* m_Logger;
	CConfigDB* m_DB;
};

}	// namespace

TEST_F(UserReporterConfigTest, UserIdOfTheWrongLengthIsReplacedAndSaved)
{
	// 15 and 17 characters lie on either side of the 16 that are accepted.
	for (const char* stored : { "", "0123456789abcde", "0123456789abcdef0" })
	{
		SetUser("userreport.id", stored);
		const std::string id = CUserReporter::LoadUserID();
		ASSERT_EQ(16u, id.size()) << stored;
		EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef")) << id;
		EXPECT_NE(std::string::npos, UserFile().find("userreport.id = \"" + id + "\"")) << UserFile();
	}

	SetUser("userreport.id", "fedcba9876543210");
	EXPECT_EQ("fedcba9876543210", CUserReporter::LoadUserID());
}

TEST_F(UserReporterConfigTest, ReportingIsEnabledByAVersionAboveZero)
{
	CUserReporter reporter;
	EXPECT_FALSE(reporter.IsReportingEnabled()) << "absent";
	const struct
	{
		const char* value;
		bool enabled;
	} cases[] = { { "0", false }, { "0.5", false }, { "abc", false }, { "-2", false }, { "2", true }, { "1.5", true } };
	// The results fit a value cut to a whole number: 0.5 counts as 0 and is off, 1.5 counts as 1
	// and is on. Text that is no number is off too.
	for (const auto& c : cases)
	{
		SetUser("userreport.enabledversion", c.value);
		EXPECT_EQ(c.enabled, reporter.IsReportingEnabled()) << c.value;
	}

	reporter.SetReportingEnabled(false);
	EXPECT_NE(std::string::npos, UserFile().find("userreport.enabledversion = \"0\""));
	EXPECT_EQ("disabled", reporter.GetStatus());
	// There is nothing to expect but the return: submitting before Initialize must be harmless.
	reporter.SubmitReport("ignored", 1, "without a worker");
}

TEST_F(UserReporterConfigTest, ReporterStartsAndStopsItsWorker)
{
	SetUser("userreport.id", "fedcba9876543210");
	SetUser("userreport.enabledversion", "1");
	TestHttpServer server({});
	m_DB->CreateValue(CFG_SYSTEM, "userreport.url")->m_String = server.Url();
	// The reporter's own transfer follows the environment's proxy settings.
	setenv("no_proxy", "*", 1);

	CUserReporter reporter;
	reporter.Initialize();
	reporter.SubmitReport("hwdetect", 8, "{}");
	reporter.Update();
	EXPECT_TRUE(WaitFor([&] { return reporter.GetStatus() == "completed:200"; })) << reporter.GetStatus();
	// Status and bodies are checked after the worker has stopped, so no further post can change
	// them.
	reporter.Deinitialize();
	EXPECT_EQ("disabled", reporter.GetStatus());
	ASSERT_EQ(1u, server.Bodies().size());
	// Position 0 makes this a prefix test. It ends at the time, which this call did not choose.
	EXPECT_EQ(0u, Inflate(server.Bodies()[0]).find("user_id=fedcba9876543210&time="));
}
