#include "kt/ConfigDB.h"

#include <cstring>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/debug.h"

// WriteFile never produces more than this; a larger text means something
// filled the namespace by mistake, and the file on disk is better kept.
static const size_t MAX_CONFIG_FILE_SIZE = 1024 * 1024;

// The only VFS folder that configuration files are written into: the
// writable configuration mount. Elsewhere a write could replace game data.
static const wchar_t CONFIG_WRITE_FOLDER[] = L"config/";

#define CHECK_NS(failureResult) \
	do \
	{ \
		if (!IsValidNamespace((int)ns)) \
		{ \
			debug_warn(L"CConfigDB: Invalid ns value"); \
			return failureResult; \
		} \
	} while (0)

CConfigDB::CConfigDB()
{
}

CConfigDB::~CConfigDB()
{
}

bool CConfigDB::IsValidNamespace(int ns)
{
	return ns >= 0 && ns < CFG_LAST;
}

const char* CConfigDB::GetNamespaceName(int ns)
{
	static const char* const names[CFG_LAST] = { "default", "system", "mod", "user", "commandline" };
	return IsValidNamespace(ns) ? names[ns] : nullptr;
}

static bool IsWordChar(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool CConfigDB::IsWritableKey(const CStr& name)
{
	if (name.empty() || name[0] == '_' || name[0] == '.')
		return false;
	for (char c : name)
		if (!IsWordChar(c))
			return false;
	return true;
}

bool CConfigDB::IsWritableValue(const CStr& value)
{
	// Quoted values cannot escape anything: a quote would end the value and a
	// line break would start a line of its own, each read as further keys.
	return value.find_first_of("\"\r\n") == CStr::npos;
}

CConfigValueSet* CConfigDB::GetValues(EConfigNamespace ns, const CStr& name)
{
	CHECK_NS(nullptr);

	TConfigMap::iterator it = m_Map[CFG_COMMANDLINE].find(name);
	if (it != m_Map[CFG_COMMANDLINE].end())
		return &it->second;

	for (int search = ns; search >= CFG_DEFAULT; --search)
	{
		it = m_Map[search].find(name);
		if (it != m_Map[search].end())
			return &it->second;
	}
	return nullptr;
}

CConfigValue* CConfigDB::GetValue(EConfigNamespace ns, const CStr& name)
{
	CConfigValueSet* values = GetValues(ns, name);
	if (!values || values->empty())
		return nullptr;
	return &values->front();
}

EConfigNamespace CConfigDB::GetValueNamespace(EConfigNamespace ns, const CStr& name)
{
	CHECK_NS(CFG_LAST);

	if (m_Map[CFG_COMMANDLINE].count(name))
		return CFG_COMMANDLINE;

	for (int search = ns; search >= CFG_DEFAULT; --search)
		if (m_Map[search].count(name))
			return (EConfigNamespace)search;
	return CFG_LAST;
}

std::vector<std::pair<CStr, CConfigValueSet> > CConfigDB::GetValuesWithPrefix(EConfigNamespace ns, const CStr& prefix)
{
	std::vector<std::pair<CStr, CConfigValueSet> > ret;
	CHECK_NS(ret);

	auto collect = [&](const TConfigMap& map)
	{
		// Keys with the prefix form one run in byte order, starting at the
		// first key not below the prefix.
		for (TConfigMap::const_iterator it = map.lower_bound(prefix); it != map.end(); ++it)
		{
			if (it->first.compare(0, prefix.length(), prefix) != 0)
				break;
			ret.push_back(*it);
		}
	};

	collect(m_Map[CFG_COMMANDLINE]);
	for (int search = ns; search >= CFG_DEFAULT; --search)
		collect(m_Map[search]);
	return ret;
}

CConfigValue* CConfigDB::CreateValue(EConfigNamespace ns, const CStr& name)
{
	CHECK_NS(nullptr);

	CConfigValueSet& values = m_Map[ns][name];
	if (values.empty())
		values.push_back(CConfigValue());
	return &values.front();
}

void CConfigDB::SetCommandLineSettings(const std::vector<CStr>& settings)
{
	for (const CStr& setting : settings)
	{
		const size_t colon = setting.find(':');
		if (colon == CStr::npos)
		{
			LOGWARNING(L"Ignoring the option -conf=%hs: expected name:value", setting.c_str());
			continue;
		}
		CreateValue(CFG_COMMANDLINE, setting.substr(0, colon))->m_String = setting.substr(colon + 1);
	}
}

void CConfigDB::SetConfigFile(EConfigNamespace ns, const Path& path)
{
	CHECK_NS(;);
	m_ConfigFile[ns] = path;
}

// Whether a byte beyond ASCII (of a UTF-8 letter) stands outside double
// quotes before the line's comment: the line parser's words are ASCII, so
// such a value would be cut without it.
static bool HasUnquotedNonAscii(const std::string& line)
{
	bool quoted = false;
	for (const char c : line)
	{
		if (c == '"')
			quoted = !quoted;
		else if (!quoted && c == ';')
			return false;
		else if (!quoted && (unsigned char)c >= 0x80)
			return true;
	}
	return false;
}

bool CConfigDB::Reload(EConfigNamespace ns)
{
	CHECK_NS(false);

	CParser parser;
	parser.InputTaskType("Assignment", "_$ident_=<_[-$arg(_minus)]_$value_,>_[-$arg(_minus)]_$value[[;]$rest]");
	parser.InputTaskType("CommentOrBlank", "_[;[$rest]]");

	const Path& path = m_ConfigFile[ns];
	if (!VfsFileExists(path))
	{
		LOGMESSAGE(L"Cannot find config file \"%ls\" - ignoring", path.string().c_str());
		return false;
	}

	LOGMESSAGE(L"Loading config file \"%ls\"", path.string().c_str());
	// Read with the cap that writing keeps, so that a huge file cannot take
	// the memory of every start.
	FileInfo info;
	if (g_VFS->GetFileInfo(path, &info) == INFO::OK && info.Size() > (off_t)MAX_CONFIG_FILE_SIZE)
	{
		LOGERROR(L"CConfigDB::Reload(): \"%ls\" is larger than %d bytes; not read", path.string().c_str(), (int)MAX_CONFIG_FILE_SIZE);
		return false;
	}
	std::shared_ptr<u8> buffer;
	size_t size = 0;
	const Status ret = g_VFS->LoadFile(path, buffer, size);
	if (ret != INFO::OK)
	{
		LOGERROR(L"CConfigDB::Reload(): vfs_load for \"%ls\" failed: return was %lld", path.string().c_str(), (long long)ret);
		return false;
	}

	if (size > MAX_CONFIG_FILE_SIZE)
	{
		LOGERROR(L"CConfigDB::Reload(): \"%ls\" is larger than %d bytes; not read", path.string().c_str(), (int)MAX_CONFIG_FILE_SIZE);
		return false;
	}

	TConfigMap newMap;
	const char* const text = reinterpret_cast<const char*>(buffer.get());
	CParserLine parserLine;
	size_t lineStart = 0;
	int lineNumber = 0;
	while (lineStart < size)
	{
		++lineNumber;
		const char* lf = static_cast<const char*>(memchr(text + lineStart, '\n', size - lineStart));
		const size_t lineEnd = lf ? (size_t)(lf - text) : size;
		size_t lineLength = lineEnd - lineStart;
		if (lineLength > 0 && text[lineStart + lineLength - 1] == '\r')
			--lineLength;

		const std::string line(text + lineStart, lineLength);
		lineStart = lineEnd + 1;

		if (line.find_first_not_of(" \t") == std::string::npos)
			continue;
		if (!parserLine.ParseString(parser, line))
		{
			// A value outside the word set (one with blanks, punctuation or
			// letters beyond ASCII) reads only in double quotes.
			LOGWARNING(L"%ls:%d: not a setting (a value of other characters than ASCII letters, digits, \"_\" and \".\" needs double quotes); the line is ignored",
				path.string().c_str(), lineNumber);
			continue;
		}
		if (parserLine.GetArgCount() < 2)
			continue;
		if (HasUnquotedNonAscii(line))
			LOGWARNING(L"%ls:%d: letters beyond ASCII are read only between double quotes; the value is cut before them",
				path.string().c_str(), lineNumber);

		std::string key;
		parserLine.GetArgString(0, key);
		CConfigValueSet& values = newMap[key];
		values.clear();
		for (size_t arg = 1; arg < parserLine.GetArgCount(); ++arg)
		{
			CConfigValue value;
			parserLine.GetArgString(arg, value.m_String);
			LOGMESSAGE(L"Loaded config string \"%hs\" = \"%hs\"", key.c_str(), value.m_String.c_str());
			values.push_back(value);
		}
	}

	m_Map[ns].swap(newMap);
	return true;
}

bool CConfigDB::WriteFile(EConfigNamespace ns)
{
	CHECK_NS(false);
	return WriteFile(ns, m_ConfigFile[ns]);
}

// Whether path names a file below CONFIG_WRITE_FOLDER that the VFS writes as
// named: relative, '/'-separated, every component a plain name.
static bool IsConfigWritePath(const Path& path)
{
	const std::wstring& text = path.string();
	const size_t folderLength = wcslen(CONFIG_WRITE_FOLDER);
	if (text.length() <= folderLength || path.IsDirectory())
		return false;
	if (!(Path(text.substr(0, folderLength)) == Path(CONFIG_WRITE_FOLDER)))
		return false;
	if (text.find(L'\\') != std::wstring::npos)
		return false;

	size_t start = 0;
	while (start <= text.length())
	{
		size_t end = text.find(L'/', start);
		if (end == std::wstring::npos)
			end = text.length();
		const std::wstring component = text.substr(start, end - start);
		if (component.empty() || component == L"." || component == L"..")
			return false;
		// The next start lists the folder one byte per character and skips
		// names with bytes above 127: such a file would be written and then
		// never read again.
		for (wchar_t c : component)
			if (c < 0 || c > 127 || Path::Validate(c) != INFO::OK)
				return false;
		start = end + 1;
	}
	return true;
}

bool CConfigDB::WriteFile(EConfigNamespace ns, const Path& path)
{
	CHECK_NS(false);

	if (!IsConfigWritePath(path))
	{
		LOGERROR(L"CConfigDB::WriteFile(): refusing to write \"%ls\": configuration files are written only below \"%ls\"", path.string().c_str(), CONFIG_WRITE_FOLDER);
		return false;
	}

	bool complete = true;
	std::string text;
	for (const TConfigMap::value_type& entry : m_Map[ns])
	{
		if (!IsWritableKey(entry.first))
		{
			LOGERROR(L"CConfigDB::WriteFile(): key \"%hs\" is not a valid setting name; not written to \"%ls\"", entry.first.c_str(), path.string().c_str());
			complete = false;
			continue;
		}

		bool valuesWritable = true;
		for (const CConfigValue& value : entry.second)
			valuesWritable = valuesWritable && IsWritableValue(value.m_String);
		if (!valuesWritable)
		{
			LOGERROR(L"CConfigDB::WriteFile(): the value of key \"%hs\" holds a double quote or a line break; not written to \"%ls\"", entry.first.c_str(), path.string().c_str());
			complete = false;
			continue;
		}

		text += entry.first;
		text += " = ";
		for (size_t i = 0; i < entry.second.size(); ++i)
		{
			if (i != 0)
				text += ", ";
			text += '"';
			text += entry.second[i].m_String;
			text += '"';
		}
		text += '\n';

		if (text.size() > MAX_CONFIG_FILE_SIZE)
		{
			LOGERROR(L"CConfigDB::WriteFile(): \"%ls\" would exceed %d bytes; nothing written", path.string().c_str(), (int)MAX_CONFIG_FILE_SIZE);
			return false;
		}
	}

	if (!g_VFS)
	{
		LOGERROR(L"CConfigDB::WriteFile(): CreateFile \"%ls\" failed (error: %d)", path.string().c_str(), (int)ERR::LOGIC_ERROR);
		return false;
	}

	std::shared_ptr<u8> buffer;
	if (!text.empty())
	{
		if (AllocateAligned(buffer, text.size(), 4096) != INFO::OK)
		{
			LOGERROR(L"CConfigDB::WriteFile(): CreateFile \"%ls\" failed (error: %d)", path.string().c_str(), (int)ERR::NO_MEMORY);
			return false;
		}
		memcpy(buffer.get(), text.data(), text.size());
	}

	const Status ret = g_VFS->CreateFile(path, buffer, text.size());
	if (ret < 0)
	{
		LOGERROR(L"CConfigDB::WriteFile(): CreateFile \"%ls\" failed (error: %d)", path.string().c_str(), (int)ret);
		return false;
	}
	return complete;
}
