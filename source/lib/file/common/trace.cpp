#include "lib/file/common/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <new>
#include <sstream>
#include <vector>

#include "lib/allocators/pool.h"
#include "lib/debug.h"
#include "lib/secure_crt.h"
#include "lib/timer.h"

namespace {

// The capacity given to CreateTrace counts this many bytes per entry, the size
// of one record, so that a given byte size always means the same number of
// entries (4096 bytes hold 128).
const size_t nominalEntrySize = 32;

// One entry as recorded: its pathname lies in the trace's text, so that
// recording a load (the VFS does so for every one, under its lock) copies
// the characters once instead of allocating a Path per entry.
struct Record
{
	float timestamp;
	TraceEntry::EAction action;
	// With wideFlag set the characters lie in the wide text, else one byte
	// each in the narrow one.
	u32 pathnameLength;
	size_t pathnameOffset;
	size_t size;
};
static_assert(sizeof(Record) == nominalEntrySize, "the pool holds one record per nominal entry");

const u32 wideFlag = 0x80000000u;

// Pool pages are committed this many bytes ahead, not one page per 128
// records: each commit is a system call and a fault.
const size_t commitStep = 65536;

}	// namespace


TraceEntry::TraceEntry(EAction action, const Path& pathname, size_t size)
	: m_timestamp((float)timer_Time()), m_action(action), m_pathname(pathname), m_size(size)
{
}

TraceEntry::TraceEntry(float timestamp, EAction action, const Path& pathname, size_t size)
	: m_timestamp(timestamp), m_action(action), m_pathname(pathname), m_size(size)
{
}

TraceEntry::TraceEntry(const std::wstring& text)
	: m_timestamp(0.0f), m_action(Load), m_size(0)
{
	std::wistringstream stream(text);

	stream >> m_timestamp;

	wchar_t dummy = 0;
	stream >> dummy;
	ENSURE(dummy == ':');

	wchar_t action = 0;
	stream >> action;
	ENSURE(action == 'L' || action == 'S');
	if(action == 'S')
		m_action = Store;

	dummy = 0;
	stream >> dummy;
	ENSURE(dummy == '"');

	std::wstring pathname;
	std::getline(stream, pathname, L'"');
	m_pathname = Path(pathname);

	stream >> m_size;

	dummy = 0;
	stream.get(dummy);
	ENSURE(dummy == '\n');
	ENSURE(stream.good());
	stream.peek();
	ENSURE(stream.eof());
}

std::wstring TraceEntry::EncodeAsText() const
{
	wchar_t buf[1000];
	const wchar_t action = (wchar_t)m_action;
	if(swprintf_s(buf, ARRAY_SIZE(buf), L"%#010f: %lc \"%ls\" %lu\n", (double)m_timestamp, (wint_t)action,
		m_pathname.string().c_str(), (unsigned long)m_size) < 0)
		return std::wstring();
	return buf;
}


ITrace::~ITrace()
{
}


namespace {

class Trace_Dummy : public ITrace
{
public:
	void NotifyLoad(const Path&, size_t) override
	{
	}

	void NotifyStore(const Path&, size_t) override
	{
	}

	Status Store(const Path&) const override
	{
		return INFO::OK;
	}

	Status Load(const Path&) override
	{
		return INFO::OK;
	}

	const TraceEntry* Entries() const override
	{
		return nullptr;
	}

	size_t NumEntries() const override
	{
		return 0;
	}
};


class Trace : public ITrace
{
public:
	Trace(size_t maxSize)
		: m_maxEntries(maxSize / nominalEntrySize)
	{
		// A reservation of 0 bytes is refused by the pool; one page stands in
		// for a trace without room, and AllocateRecord keeps it empty.
		(void)pool_create(&m_pool, std::max(m_maxEntries, (size_t)1) * sizeof(Record), sizeof(Record));
	}

	~Trace() override
	{
		(void)pool_destroy(&m_pool);
	}

	Trace(const Trace&) = delete;
	Trace& operator=(const Trace&) = delete;

	void NotifyLoad(const Path& pathname, size_t size) override
	{
		Add((float)timer_Time(), TraceEntry::Load, pathname.string(), size);
	}

	void NotifyStore(const Path& pathname, size_t size) override
	{
		Add((float)timer_Time(), TraceEntry::Store, pathname.string(), size);
	}

	Status Store(const Path& pathname) const override
	{
		errno = 0;
		FILE* file = sys_OpenFile(pathname, "at");
		if(!file)
			WARN_RETURN(StatusFromErrno());
		bool ok = true;
		const TraceEntry* entries = Entries();
		for(size_t i = 0; ok && i < NumEntries(); i++)
			ok = fputws(entries[i].EncodeAsText().c_str(), file) >= 0;
		ok = (fclose(file) == 0) && ok;
		// A trace that was only partly written must not look stored.
		if(!ok)
		{
			Status err = StatusFromErrno();
			if(err >= 0 || err == ERR::FUNCTION_FAILED)
				err = ERR::IO_FAILED;
			WARN_RETURN(err);
		}
		return INFO::OK;
	}

	Status Load(const Path& pathname) override
	{
		pool_free_all(&m_pool);
		m_text.clear();
		m_wideText.clear();
		m_entries.clear();

		errno = 0;
		FILE* file = sys_OpenFile(pathname, "rt");
		if(!file)
			WARN_RETURN(StatusFromErrno());
		wchar_t text[500];
		while(fgetws(text, ARRAY_SIZE(text), file))
		{
			if(NumEntries() >= m_maxEntries)
				continue;
			const TraceEntry entry((std::wstring(text)));
			Add(entry.Timestamp(), entry.Action(), entry.Pathname().string(), entry.Size());
		}
		fclose(file);
		return INFO::OK;
	}

	const TraceEntry* Entries() const override
	{
		const size_t numEntries = NumEntries();
		if(numEntries == 0)
			return nullptr;
		// Made on demand: nothing in the engine reads its trace back, so only
		// a caller that asks pays for the Paths.
		if(m_entries.size() != numEntries)
		{
			m_entries.reserve(numEntries);
			const Record* records = (const Record*)m_pool.da.base;
			for(size_t i = m_entries.size(); i < numEntries; i++)
			{
				const Record& r = records[i];
				m_entries.emplace_back(r.timestamp, r.action, Path(PathnameOf(r)), r.size);
			}
		}
		return m_entries.data();
	}

	size_t NumEntries() const override
	{
		return m_pool.da.pos / sizeof(Record);
	}

private:
	// A full trace is no error of the load being traced: a long game loads
	// the same sound definitions again and again, and each load after the
	// last entry must go on as the others did.
	void Add(float timestamp, TraceEntry::EAction action, const std::wstring& pathname, size_t size)
	{
		if(NumEntries() >= m_maxEntries)
			return;
		DynArray& da = m_pool.da;
		if(da.pos + sizeof(Record) > da.committed)
			(void)da_reserve(&da, std::min(commitStep, da.max_size - da.pos));
		Record* r = (Record*)pool_alloc(&m_pool, 0);
		if(!r)
			return;
		r->timestamp = timestamp;
		r->action = action;
		r->size = size;

		// Pathnames hold one byte per character (as they reach the OS), so
		// they are kept as bytes: a quarter of the memory to fill and copy.
		// A character outside a signed byte keeps the whole pathname wide.
		const size_t length = pathname.length();
		const size_t start = m_text.length();
		m_text.resize(start + length);
		char* out = &m_text[0] + start;
		for(size_t i = 0; i < length; i++)
		{
			const wchar_t c = pathname[i];
			if(c < -128 || c > 127)
			{
				m_text.resize(start);
				r->pathnameLength = (u32)length | wideFlag;
				r->pathnameOffset = m_wideText.length();
				m_wideText += pathname;
				return;
			}
			out[i] = (char)c;
		}
		r->pathnameLength = (u32)length;
		r->pathnameOffset = start;
	}

	std::wstring PathnameOf(const Record& r) const
	{
		const size_t length = r.pathnameLength & ~wideFlag;
		if(r.pathnameLength & wideFlag)
			return m_wideText.substr(r.pathnameOffset, length);
		std::wstring pathname(length, L'\0');
		for(size_t i = 0; i < length; i++)
			pathname[i] = (wchar_t)(signed char)m_text[r.pathnameOffset + i];
		return pathname;
	}

	Pool m_pool;
	const size_t m_maxEntries;
	// The pathnames of all records, back to back: bytes, and the rare wide
	// ones apart.
	std::string m_text;
	std::wstring m_wideText;
	mutable std::vector<TraceEntry> m_entries;
};

}	// namespace


PITrace CreateTrace(size_t maxSize)
{
	return PITrace(new Trace(maxSize));
}

PITrace CreateDummyTrace(size_t /*maxSize*/)
{
	return PITrace(new Trace_Dummy);
}
