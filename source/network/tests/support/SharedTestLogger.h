#ifndef INCLUDED_SHAREDTESTLOGGER
#define INCLUDED_SHAREDTESTLOGGER

// A test logger that the server's worker thread may write to while the test
// reads it: the logger serialises its own writes, and this buffer makes each
// read of the text so far atomic with respect to them.

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "kt/CLogger.h"

class SharedTestLogger
{
public:
	SharedTestLogger()
		: m_Stream(&m_Buffer), m_Discard(nullptr), m_OldLogger(g_Logger),
		  m_Logger(new CLogger(&m_Stream, &m_Discard, false, false))
	{
		g_Logger = m_Logger;
	}

	~SharedTestLogger()
	{
		delete m_Logger;
		g_Logger = m_OldLogger;
	}

	SharedTestLogger(const SharedTestLogger&) = delete;
	SharedTestLogger& operator=(const SharedTestLogger&) = delete;

	// The main log so far, as UTF-8.
	std::string GetOutput() { return m_Buffer.Text(); }

private:
	class LockedBuffer : public std::streambuf
	{
	public:
		std::string Text()
		{
			std::lock_guard<std::mutex> lock(m_Mutex);
			return m_Text;
		}

	protected:
		int_type overflow(int_type c) override
		{
			if (c != traits_type::eof())
			{
				std::lock_guard<std::mutex> lock(m_Mutex);
				m_Text += traits_type::to_char_type(c);
			}
			return traits_type::not_eof(c);
		}

		std::streamsize xsputn(const char* s, std::streamsize n) override
		{
			std::lock_guard<std::mutex> lock(m_Mutex);
			m_Text.append(s, (size_t)n);
			return n;
		}

	private:
		std::mutex m_Mutex;
		std::string m_Text;
	};

	LockedBuffer m_Buffer;
	std::ostream m_Stream;
	std::ostream m_Discard;
	CLogger* m_OldLogger;
	CLogger* m_Logger;
};

#endif
