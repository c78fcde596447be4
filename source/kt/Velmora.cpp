#include "kt/Velmora.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "lib/path.h"
#include "lib/utf8.h"

#ifndef VELMORA_REVISION
#define VELMORA_REVISION L"custom build"
#endif

static const wchar_t svn_revision[] = VELMORA_REVISION;

static Path s_logDir;

const Path& ktLogDir()
{
	return s_logDir;
}

void ktSetLogDir(const Path& logDir)
{
	s_logDir = logDir;
}

static std::string s_logSuffix;

Path ktLogName(const char* base, const char* extension)
{
	return Path(std::string(base) + s_logSuffix + extension);
}

void ktSetLogSuffix(const std::string& suffix)
{
	s_logSuffix = suffix;
}

static const wchar_t noMemory[] = L"(no mem)";

const wchar_t* ktTranslate(const wchar_t* text)
{
	const wchar_t* copy = wcsdup(text);
	return copy ? copy : noMemory;
}

void ktTranslateFree(const wchar_t* text)
{
	if (text == noMemory)
		return;
	free(const_cast<wchar_t*>(text));
}

// Number of bytes at the end of text that start a UTF-8 sequence which the
// text does not complete (0 to 3): they are kept for the next block.
static size_t IncompleteTail(const std::string& text)
{
	const size_t size = text.size();
	for (size_t back = 1; back <= 4 && back <= size; back++)
	{
		const unsigned char c = (unsigned char)text[size - back];
		if ((c & 0xC0) == 0x80)
			continue;	// continuation byte: look further back
		size_t length = 1;
		if (c >= 0xF0)
			length = 4;
		else if (c >= 0xE0)
			length = 3;
		else if (c >= 0xC0)
			length = 2;
		return length > back ? back : 0;
	}
	return 0;
}

static void WriteUtf8(FILE* out, const std::string& text)
{
	if (text.empty())
		return;
	// Decoded tolerantly: "%hs" would drop a whole block on one stray byte or
	// on a character cut at the block boundary.
	Status err;
	fwprintf(out, L"%ls", wstring_from_utf8(text, &err).c_str());
}

void AppendAsciiFile(FILE* out, const Path& path)
{
	FILE* in = sys_OpenFile(path, "rb");
	if (!in)
	{
		fwprintf(out, L"(unavailable)");
		return;
	}

	std::string pending;
	char buf[1024 + 1];
	while (!feof(in))
	{
		const size_t numRead = fread(buf, 1, 1024, in);
		if (numRead == 0)
			break;
		buf[numRead] = '\0';
		const size_t length = strlen(buf);
		pending.append(buf, length);

		// A NUL ended this block's output: nothing joins across the gap.
		const size_t keep = length < numRead ? 0 : IncompleteTail(pending);
		WriteUtf8(out, pending.substr(0, pending.size() - keep));
		pending.erase(0, pending.size() - keep);
	}
	WriteUtf8(out, pending);

	fclose(in);
}

void ktBundleLogs(FILE* f)
{
	fwprintf(f, L"SVN Revision: %ls\n\n", svn_revision);

	fwprintf(f, L"System info:\n\n");
	AppendAsciiFile(f, ktLogDir() / ktLogName("system_info", ".txt"));
	fwprintf(f, L"\n\n====================================\n\n");

	fwprintf(f, L"Main log:\n\n");
	AppendAsciiFile(f, ktLogDir() / ktLogName("mainlog", ".html"));
	fwprintf(f, L"\n\n====================================\n\n");
}

ErrorReactionInternal ktDisplayError(const wchar_t* /*text*/, size_t /*flags*/)
{
	// Until a window exists there is no full-screen mode to leave; the console
	// prompt asks the user.
	return REACTION_UNHANDLED;
}
