#ifndef INCLUDED_USERREPORT
#define INCLUDED_USERREPORT

// Anonymous usage reports, sent over HTTP when the user has agreed to it.
//
// A report is a typed, versioned text. Reports are queued in memory and sent
// one by one by a worker thread ("CUserReportWorker") as a zlib-compressed
// form text in an HTTP POST to "userreport.url". A failed upload keeps its
// report at the front of the queue and pauses uploading for a minute; an
// answer of 410 stops uploading for the rest of the run. Queued reports are not
// saved: those left at shut-down are lost.
//
// CUserReporter's operations are the main thread's. One mutex guards the
// worker's queue, status and flags, and is never held during a transfer.

#include <memory>
#include <string>

#include "lib/types.h"

class CUserReporterWorker;

class CUserReporter
{
public:
	CUserReporter();
	// Destroying the reporter while its worker runs is a failed check.
	~CUserReporter();

	// Loads or makes the user id, reads the URL and starts the worker,
	// enabled when the configuration says so. Twice is a failed check.
	void Initialize();
	// Stops and joins the worker (a transfer under way is aborted).
	void Deinitialize();
	// Once a frame: wakes the worker at most every 10 seconds, which retries a
	// paused upload.
	void Update();

	// "disabled" without a worker, else the worker's status: "proxy",
	// "waiting", "connecting", "sending:" and the part sent, "completed:" and
	// the HTTP code, or "failed:" with libcurl's code and text.
	std::string GetStatus();

	// Whether "userreport.enabledversion" (user lookup, truncated toward zero,
	// -1 when absent or no number) is above 0.
	bool IsReportingEnabled();
	// Stores 0 or 1 there, writes the user configuration and tells the worker.
	void SetReportingEnabled(bool enabled);

	// Queues a report stamped with the current time, whether or not reporting
	// is enabled (it waits until it is); nothing without a worker.
	void SubmitReport(const char* type, int version, const std::string& data);

	// "userreport.id" when it has exactly 16 characters, else a new id of 16
	// lowercase hexadecimal digits from the system's random bytes, which is
	// stored and written to the user configuration.
	static std::string LoadUserID();

private:
	std::unique_ptr<CUserReporterWorker> m_Worker;
};

extern CUserReporter g_UserReporter;

struct CUserReport
{
	i64 m_Time;	// seconds since 1970-01-01 UTC
	std::string m_Type;
	i32 m_Version;
	std::string m_Data;
};

// The worker thread, its queue and its HTTP client.
class CUserReporterWorker
{
public:
	struct Options
	{
		// The pause after a failed upload.
		double retryPause = 60.0;
		// A stalled connection attempt is given up after this long, and retried
		// like any failure.
		long connectTimeoutSeconds = 30;
		// Bypass any proxy of the environment (tests talk to 127.0.0.1).
		bool noProxy = false;
	};

	// Starts the thread, disabled.
	CUserReporterWorker(const std::string& userID, const std::string& url, const Options& options);
	CUserReporterWorker(const std::string& userID, const std::string& url);
	// The thread must have ended (Shutdown).
	~CUserReporterWorker();

	void SetEnabled(bool enabled);
	void Submit(const std::shared_ptr<CUserReport>& report);
	void Update();
	std::string GetStatus();
	// Stops the thread (aborting a transfer) and waits for it.
	bool Shutdown();

	// The uncompressed form text of a report.
	std::string ConstructRequestText(const CUserReport& report) const;

	struct Impl;

private:
	std::unique_ptr<Impl> m;
};

#endif
