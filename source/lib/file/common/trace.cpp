#include "lib/file/common/trace.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <new>
#include <sstream>

#include "lib/allocators/pool.h"
#include "lib/debug.h"
#include "lib/secure_crt.h"
#include "lib/timer.h"

namespace {

// The capacity given to CreateTrace counts this many bytes per entry, the size
// of the record in the trace's original layout, so that a given byte size
// always means the same number of entries (4096 bytes hold 128). Entries here
// are larger (the pathname is a full Path), and the pool reserves what they need.
const size_t nominalEntrySize = 32;

// Entries must lie back to back with no gap, so that Entries() can be walked
// as an array: the pool rounds element sizes up to 16.
static_assert(sizeof(TraceEntry) % 16 == 0, "pool elements must be exactly one TraceEntry");

}	// namespace


TraceEntry::TraceEntry(EAction action, const Path& pathname, size_t size)
	: m_timestamp((float)timer_Time()), m_action(action), m_pathname(pathname), m_size(size)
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
	{
		const size_t maxEntries = maxSize / nominalEntrySize;
		// A reservation of 0 bytes is refused by the pool; one page stands in
		// for a trace without room, and AllocateEntry keeps it empty.
		m_maxEntries = maxEntries;
		(void)pool_create(&m_pool, std::max(maxEntries, (size_t)1) * sizeof(TraceEntry), sizeof(TraceEntry));
	}

	~Trace() override
	{
		DestroyEntries();
		(void)pool_destroy(&m_pool);
	}

	Trace(const Trace&) = delete;
	Trace& operator=(const Trace&) = delete;

	void NotifyLoad(const Path& pathname, size_t size) override
	{
		void* p = AllocateEntry();
		if(p)
			new(p) TraceEntry(TraceEntry::Load, pathname, size);
	}

	void NotifyStore(const Path& pathname, size_t size) override
	{
		void* p = AllocateEntry();
		if(p)
			new(p) TraceEntry(TraceEntry::Store, pathname, size);
	}

	Status Store(const Path& pathname) const override
	{
		errno = 0;
		FILE* file = sys_OpenFile(pathname, "at");
		if(!file)
			WARN_RETURN(StatusFromErrno());
		bool ok = true;
		for(size_t i = 0; ok && i < NumEntries(); i++)
			ok = fputws(Entries()[i].EncodeAsText().c_str(), file) >= 0;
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
		DestroyEntries();

		errno = 0;
		FILE* file = sys_OpenFile(pathname, "rt");
		if(!file)
			WARN_RETURN(StatusFromErrno());
		wchar_t text[500];
		while(fgetws(text, ARRAY_SIZE(text), file))
		{
			void* p = AllocateEntry();
			if(p)
				new(p) TraceEntry(std::wstring(text));
		}
		fclose(file);
		return INFO::OK;
	}

	const TraceEntry* Entries() const override
	{
		if(NumEntries() == 0)
			return nullptr;
		return (const TraceEntry*)m_pool.da.base;
	}

	size_t NumEntries() const override
	{
		return m_pool.da.pos / sizeof(TraceEntry);
	}

private:
	// Room for one more entry, or null when the trace is full. A full trace
	// is no error of the load being traced: a long game loads the same sound
	// definitions again and again, and each load after the last entry must
	// go on as the others did.
	void* AllocateEntry()
	{
		if(NumEntries() >= m_maxEntries)
			return nullptr;
		return pool_alloc(&m_pool, 0);
	}

	void DestroyEntries()
	{
		TraceEntry* entries = (TraceEntry*)m_pool.da.base;
		const size_t numEntries = NumEntries();
		for(size_t i = 0; i < numEntries; i++)
			entries[i].~TraceEntry();
		pool_free_all(&m_pool);
	}

	Pool m_pool;
	size_t m_maxEntries;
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
