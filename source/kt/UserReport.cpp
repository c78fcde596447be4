/*
 * Sends reports to a web server from one background thread, so that submitting them does not make
 * the main thread wait for the network. CUserReporter reads the settings and owns the worker;
 * Submit puts a report in a queue and posts a semaphore, and the thread wakes, compresses the
 * front report and posts it with curl. The queue, the switches and the status text are shared
 * under one mutex, while the transfer buffers belong to the thread. Initialize must come before
 * reports can be taken, and Deinitialize must stop the thread before the reporter is destroyed.
 */
#include "kt/UserReport.h"

#include <ctime>
#include <deque>
#include <pthread.h>
#include <sstream>

#include <curl/curl.h>
#include <SDL.h>
#include <zlib.h>

#include "kt/ConfigDB.h"
#include "kt/ThreadUtil.h"
#include "lib/debug.h"
#include "lib/sysdep/sysdep.h"
#include "lib/timer.h"
#include "lib/utf8.h"

CUserReporter g_UserReporter;

// Where the product's web page is named in the User-Agent header.
static const char* const USER_AGENT_ADDRESS = "https://orvane.example/";

// Counted in hexadecimal digits, so an id is made from half as many random bytes.
static const size_t USER_ID_LENGTH = 16;

struct CUserReporterWorker::Impl
{
	Impl(const std::string& userID, const std::string& url, const Options& options);

	void Run();
	bool ProcessReport();
	void SetStatus(const std::string& status);
	bool IsShutdown();
	std::string ConstructRequestText(const CUserReport& report) const;

	static void* RunThread(void* data);
	static size_t ReceiveCallback(void* buffer, size_t size, size_t nmemb, void* data);
	static size_t SendCallback(char* buffer, size_t size, size_t nmemb, void* data);
	static int ProgressCallback(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

	const Options m_Options;
	pthread_t m_WorkerThread;
	// True while there is a thread to join; Shutdown clears it, so a second call does not join
	// twice.
	bool m_ThreadStarted = false;

	CMutex m_WorkerMutex;
	// Counts wake-ups, not reports: it is posted for a new report, a changed switch, shut-down and
	// the periodic tick, and the thread looks up for itself what there is to do.
	SDL_sem* m_WorkerSem = nullptr;

	// Guarded by m_WorkerMutex:
	std::deque<std::shared_ptr<CUserReport>> m_ReportQueue;
	bool m_Enabled = false;
	bool m_Shutdown = false;
	std::string m_Status = "disabled";

	// Set once, before the thread starts:
	const std::string m_URL;
	const std::string m_UserID;
	CURL* m_Curl = nullptr;
	curl_slist* m_Headers = nullptr;

	// The worker thread's:
	double m_PauseUntilTime;
	std::string m_RequestData;
	// How much of m_RequestData has been handed to curl; set back to 0 for each request.
	size_t m_RequestDataOffset = 0;
	std::string m_ResponseData;
	char m_ErrorBuffer[CURL_ERROR_SIZE] = {};

	// The main thread's:
	double m_LastUpdateTime;
};

CUserReporterWorker::Impl::Impl(const std::string& userID, const std::string& url, const Options& options)
	: m_Options(options), m_URL(url), m_UserID(userID)
{
	// Both start at the present time, so the first report need not wait out a pause and the first
	// tick is due ten seconds from now.
	m_PauseUntilTime = m_LastUpdateTime = timer_Time();

	m_Curl = curl_easy_init();
	ENSURE(m_Curl);
	curl_easy_setopt(m_Curl, CURLOPT_ERRORBUFFER, m_ErrorBuffer);
	// Keeps curl from using signals for its timeouts, which is not safe in a program with several
	// threads.
	curl_easy_setopt(m_Curl, CURLOPT_NOSIGNAL, 1L);
	// A redirect is not followed: its 3xx code comes back as the response, and the report is kept
	// for a retry like any other that did not get 200.
	curl_easy_setopt(m_Curl, CURLOPT_FOLLOWLOCATION, 0L);
	curl_easy_setopt(m_Curl, CURLOPT_WRITEFUNCTION, ReceiveCallback);
	curl_easy_setopt(m_Curl, CURLOPT_WRITEDATA, this);
	// No POST body is set as a field, so curl pulls it through this callback; its length is given
	// for each request in ProcessReport.
	curl_easy_setopt(m_Curl, CURLOPT_READFUNCTION, SendCallback);
	curl_easy_setopt(m_Curl, CURLOPT_READDATA, this);
	curl_easy_setopt(m_Curl, CURLOPT_URL, m_URL.c_str());
	curl_easy_setopt(m_Curl, CURLOPT_POST, 1L);
	// Without these a stalled server would hold shut-down until the operating
	// system gives up on the connection: the progress callback aborts as soon
	// as shut-down is asked for, also while nothing is being sent.
	curl_easy_setopt(m_Curl, CURLOPT_CONNECTTIMEOUT, m_Options.connectTimeoutSeconds);
	curl_easy_setopt(m_Curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
	curl_easy_setopt(m_Curl, CURLOPT_XFERINFODATA, this);
	curl_easy_setopt(m_Curl, CURLOPT_NOPROGRESS, 0L);
	if (m_Options.noProxy)
		curl_easy_setopt(m_Curl, CURLOPT_NOPROXY, "*");

	std::string userAgent = "User-Agent: orvane ";
	userAgent += curl_version();
	userAgent += " (";
	userAgent += USER_AGENT_ADDRESS;
	userAgent += ")";
	// curl does not copy the header list, so it has to live as long as the handle uses it and is
	// freed by the worker's destructor.
	m_Headers = curl_slist_append(m_Headers, userAgent.c_str());
	m_Headers = curl_slist_append(m_Headers, "Content-Type: application/octet-stream");
	m_Headers = curl_slist_append(m_Headers, "Accept: ");
	curl_easy_setopt(m_Curl, CURLOPT_HTTPHEADER, m_Headers);

	m_WorkerSem = SDL_CreateSemaphore(0);
	ENSURE(m_WorkerSem);

	// Last step on purpose: the new thread uses the curl handle, the semaphore and the pause time
	// at once, so all of them must be set by now.
	const int ret = pthread_create(&m_WorkerThread, nullptr, RunThread, this);
	ENSURE(ret == 0);
	m_ThreadStarted = ret == 0;
}

void* CUserReporterWorker::Impl::RunThread(void* data)
{
	debug_SetThreadName("CUserReportWorker");
	static_cast<Impl*>(data)->Run();
	return nullptr;
}

void CUserReporterWorker::Impl::SetStatus(const std::string& status)
{
	// Takes the mutex itself, and the mutex is not recursive, so callers must not hold it. The
	// same goes for IsShutdown.
	CScopeLock lock(m_WorkerMutex);
	m_Status = status;
}

bool CUserReporterWorker::Impl::IsShutdown()
{
	CScopeLock lock(m_WorkerMutex);
	return m_Shutdown;
}

void CUserReporterWorker::Impl::Run()
{
	// The proxy is looked up on this thread, so a slow lookup does not hold up the main thread.
	SetStatus("proxy");
	std::wstring proxy;
	if (sys_get_proxy_config(wstring_from_utf8(m_URL), proxy) == INFO::OK)
		curl_easy_setopt(m_Curl, CURLOPT_PROXY, utf8_from_wstring(proxy).c_str());

	SetStatus("waiting");
	for (;;)
	{
		// Each post lets the loop run once. A wake-up that finds reporting disabled or the pause
		// still running is used up without sending; the reports stay queued until SetEnabled or
		// the tick from Update posts again.
		if (!m_WorkerSem || SDL_SemWait(m_WorkerSem) != 0)
			return;
		bool enabled;
		{
			CScopeLock lock(m_WorkerMutex);
			if (m_Shutdown)
				return;
			enabled = m_Enabled;
		}
		if (!enabled || timer_Time() < m_PauseUntilTime)
			continue;
		// One wake-up can empty the whole queue: the loop goes on after each accepted report and
		// stops at an empty queue or the first failure.
		while (ProcessReport())
		{
			if (IsShutdown())
				return;
		}
		if (IsShutdown())
			return;
	}
}

bool CUserReporterWorker::Impl::ProcessReport()
{
	std::shared_ptr<CUserReport> report;
	{
		// The lock covers only taking the report out, so Submit is not held up during the
		// transfer.
		CScopeLock lock(m_WorkerMutex);
		if (m_ReportQueue.empty())
			return false;
		report = m_ReportQueue.front();
		m_ReportQueue.pop_front();
	}

	const std::string text = ConstructRequestText(*report);
	// compressBound gives the largest size the result can have; compress then puts the real size
	// in the same variable, and the buffer is cut to it.
	uLongf compressedSize = compressBound((uLong)text.size());
	m_RequestData.resize(compressedSize);
	const int ok = compress(reinterpret_cast<Bytef*>(&m_RequestData[0]), &compressedSize, reinterpret_cast<const Bytef*>(text.data()), (uLong)text.size());
	ENSURE(ok == Z_OK);
	m_RequestData.resize(compressedSize);
	m_RequestDataOffset = 0;
	m_ResponseData.clear();
	curl_easy_setopt(m_Curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)m_RequestData.size());

	SetStatus("connecting");
	// curl may leave the buffer untouched on an error, so an old message would otherwise show up
	// in the new status.
	m_ErrorBuffer[0] = '\0';
	// Blocks until the transfer ends; meanwhile the static callbacks below run on this same
	// thread.
	const CURLcode err = curl_easy_perform(m_Curl);
	if (err != CURLE_OK)
	{
		std::stringstream status;
		status << "failed:" << err << ":" << m_ErrorBuffer;
		SetStatus(status.str());
	}
	else
	{
		long responseCode = -1;
		curl_easy_getinfo(m_Curl, CURLINFO_RESPONSE_CODE, &responseCode);
		std::stringstream status;
		status << "completed:" << responseCode;
		SetStatus(status.str());

		// 200 alone counts as delivered. A 500, for example, sets the status "completed:500", and
		// the report goes back into the queue below.
		if (responseCode == 200)
			return true;
		if (responseCode == 410)
		{
			// The server wants no more reports from this version: stop for the
			// rest of the run, dropping this one.
			CScopeLock lock(m_WorkerMutex);
			m_Shutdown = true;
			return false;
		}
	}

	{
		CScopeLock lock(m_WorkerMutex);
		// Back to the front, not the end, so reports keep the order in which they were submitted.
		m_ReportQueue.push_front(report);
	}
	// No attempt is made before this time. Returning false ends the sending loop, and a wake-up
	// after the pause tries the same report again.
	m_PauseUntilTime = timer_Time() + m_Options.retryPause;
	return false;
}

std::string CUserReporterWorker::Impl::ConstructRequestText(const CUserReport& report) const
{
	// Escaping keeps the fields apart: a "&" inside the data becomes "%26" and cannot start a new
	// field. Time and version are numbers and need none.
	const auto escape = [this](const std::string& text) {
		char* escaped = curl_easy_escape(m_Curl, text.c_str(), (int)text.size());
		std::string result = escaped ? escaped : "";
		curl_free(escaped);
		return result;
	};
	std::stringstream text;
	text << "user_id=" << escape(m_UserID)
		<< "&time=" << report.m_Time
		<< "&type=" << escape(report.m_Type)
		<< "&version=" << report.m_Version
		<< "&data=" << escape(report.m_Data);
	return text.str();
}

size_t CUserReporterWorker::Impl::ReceiveCallback(void* buffer, size_t size, size_t nmemb, void* data)
{
	Impl* self = static_cast<Impl*>(data);
	// Returning fewer bytes than were offered makes curl abort the transfer, so shut-down need not
	// wait for the rest of the response.
	if (self->IsShutdown())
		return 0;
	self->m_ResponseData.append(static_cast<const char*>(buffer), size * nmemb);
	return size * nmemb;
}

size_t CUserReporterWorker::Impl::SendCallback(char* buffer, size_t size, size_t nmemb, void* data)
{
	Impl* self = static_cast<Impl*>(data);
	if (self->IsShutdown())
		return CURL_READFUNC_ABORT;
	const size_t left = self->m_RequestData.size() - self->m_RequestDataOffset;
	// At most 1024 bytes a call, so the progress moves in small steps: 2500 bytes go out as 1024,
	// 1024 and 452, with the status at 0.4096, 0.8192 and 1. A further call returns 0, which means
	// the end of the body.
	const size_t n = std::min(std::min(size * nmemb, left), (size_t)1024);
	memcpy(buffer, self->m_RequestData.data() + self->m_RequestDataOffset, n);
	self->m_RequestDataOffset += n;
	std::stringstream status;
	status << "sending:" << (double)self->m_RequestDataOffset / (double)self->m_RequestData.size();
	self->SetStatus(status.str());
	return n;
}

int CUserReporterWorker::Impl::ProgressCallback(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
	// Any value but 0 makes curl abort the transfer.
	return static_cast<Impl*>(data)->IsShutdown() ? 1 : 0;
}

CUserReporterWorker::CUserReporterWorker(const std::string& userID, const std::string& url, const Options& options)
	: m(new Impl(userID, url, options))
{
}

CUserReporterWorker::CUserReporterWorker(const std::string& userID, const std::string& url)
	: CUserReporterWorker(userID, url, Options())
{
}

CUserReporterWorker::~CUserReporterWorker()
{
	// The thread uses all that is freed here, so Shutdown must have joined it first.
	if (m->m_WorkerSem)
		SDL_DestroySemaphore(m->m_WorkerSem);
	curl_slist_free_all(m->m_Headers);
	curl_easy_cleanup(m->m_Curl);
}

void CUserReporterWorker::SetEnabled(bool enabled)
{
	CScopeLock lock(m->m_WorkerMutex);
	// Only a change wakes the thread. Switching on this way starts sending what was queued while
	// reporting was off.
	if (enabled != m->m_Enabled)
	{
		m->m_Enabled = enabled;
		SDL_SemPost(m->m_WorkerSem);
	}
}

void CUserReporterWorker::Submit(const std::shared_ptr<CUserReport>& report)
{
	{
		CScopeLock lock(m->m_WorkerMutex);
		m->m_ReportQueue.push_back(report);
	}
	// Posted after the report is in the queue, so the wake-up finds it there.
	SDL_SemPost(m->m_WorkerSem);
}

void CUserReporterWorker::Update()
{
	const double now = timer_Time();
	// Called often, but posts at most once in ten seconds. This tick is what brings a failed
	// report up again after its pause, when nothing else wakes the thread.
	if (now > m->m_LastUpdateTime + 10.0)
	{
		SDL_SemPost(m->m_WorkerSem);
		m->m_LastUpdateTime = now;
	}
}

std::string CUserReporterWorker::GetStatus()
{
	CScopeLock lock(m->m_WorkerMutex);
	return m->m_Status;
}

bool CUserReporterWorker::Shutdown()
{
	{
		CScopeLock lock(m->m_WorkerMutex);
		// The flag is set before the post, so a waiting thread wakes and sees it; a running
		// transfer sees it through its callbacks. Reports still queued are not sent.
		m->m_Shutdown = true;
	}
	SDL_SemPost(m->m_WorkerSem);
	if (m->m_ThreadStarted)
	{
		pthread_join(m->m_WorkerThread, nullptr);
		m->m_ThreadStarted = false;
	}
	return true;
}

std::string CUserReporterWorker::ConstructRequestText(const CUserReport& report) const
{
	return m->ConstructRequestText(report);
}

//-----------------------------------------------------------------------------

CUserReporter::CUserReporter()
{
}

CUserReporter::~CUserReporter()
{
	// Deinitialize must have run by now, as it is what joins the thread.
	ENSURE(!m_Worker);
}

std::string CUserReporter::LoadUserID()
{
	std::string userID;
	if (CConfigValue* value = CConfigDB::GetSingleton().GetValue(CFG_USER, "userreport.id"))
		value->GetString(userID);
	// Only the length decides whether the stored id is kept; a missing or wrongly sized one is
	// replaced.
	if (userID.length() == USER_ID_LENGTH)
		return userID;

	unsigned char bytes[USER_ID_LENGTH / 2];
	sys_generate_random_bytes(bytes, sizeof(bytes));
	userID.clear();
	static const char digits[] = "0123456789abcdef";
	for (unsigned char b : bytes)
	{
		// High half first: the byte 0xA7 gives "a7", so 8 bytes make the 16 digits that the length
		// test above accepts in the next run.
		userID += digits[b >> 4];
		userID += digits[b & 15];
	}
	CConfigDB::GetSingleton().CreateValue(CFG_USER, "userreport.id")->m_String = userID;
	CConfigDB::GetSingleton().WriteFile(CFG_USER);
	return userID;
}

void CUserReporter::Initialize()
{
	ENSURE(!m_Worker);
	// Should execution go on after the failed check, the running worker is kept.
	if (m_Worker)
		return;
	const std::string userID = LoadUserID();
	std::string url;
	if (CConfigValue* value = CConfigDB::GetSingleton().GetValue(CFG_SYSTEM, "userreport.url"))
		value->GetString(url);
	// Must precede the worker, whose constructor already creates a curl handle; Deinitialize
	// undoes it after the worker is gone.
	curl_global_init(CURL_GLOBAL_SSL);
	m_Worker.reset(new CUserReporterWorker(userID, url));
	m_Worker->SetEnabled(IsReportingEnabled());
}

void CUserReporter::Deinitialize()
{
	if (!m_Worker)
		return;
	m_Worker->Shutdown();
	m_Worker.reset();
	curl_global_cleanup();
}

void CUserReporter::Update()
{
	if (m_Worker)
		m_Worker->Update();
}

std::string CUserReporter::GetStatus()
{
	return m_Worker ? m_Worker->GetStatus() : "disabled";
}

bool CUserReporter::IsReportingEnabled()
{
	// Reporting is off unless the user's setting holds a positive number: a missing or unreadable
	// value leaves -1.
	int version = -1;
	if (CConfigValue* value = CConfigDB::GetSingleton().GetValue(CFG_USER, "userreport.enabledversion"))
		if (!value->GetInt(version))
			version = -1;
	return version > 0;
}

void CUserReporter::SetReportingEnabled(bool enabled)
{
	// Saved even without a worker, so the choice holds for the next Initialize.
	CConfigDB::GetSingleton().CreateValue(CFG_USER, "userreport.enabledversion")->m_String = enabled ? "1" : "0";
	CConfigDB::GetSingleton().WriteFile(CFG_USER);
	if (m_Worker)
		m_Worker->SetEnabled(enabled);
}

void CUserReporter::SubmitReport(const char* type, int version, const std::string& data)
{
	// Without a worker the report is dropped; with one that is disabled it waits in the queue.
	if (!m_Worker)
		return;
	std::shared_ptr<CUserReport> report = std::make_shared<CUserReport>();
	// Stamped on submission, so a report sent late or retried keeps its original time.
	report->m_Time = (i64)time(nullptr);
	report->m_Type = type;
	report->m_Version = version;
	report->m_Data = data;
	m_Worker->Submit(report);
}
