/*
 * The engine's settings: named keys, each with a list of text values, kept in
 * five layered namespaces, each loaded from and written back to a ".cfg" file
 * of the VFS.
 *
 * Lookups search the command-line namespace first and then fall back from the
 * requested namespace down to the defaults (CFG_USER, CFG_MOD, CFG_SYSTEM,
 * CFG_DEFAULT), so a user setting overrides a system setting, which overrides
 * a default.
 *
 * File format, one setting per line:
 *   key = value
 *   key = value1, value2, "a value with blanks"
 *   ; a comment
 * with optional blanks and tabs around every item. A key is a word of ASCII
 * letters, digits, '_' and '.' starting with a letter or digit; a value is such
 * a word (which may start with '_' or '.'), optionally preceded by '-', or a
 * text in double quotes that holds no double quote. Whatever follows the last
 * value is ignored; a later line for a key replaces the values of an earlier
 * one; lines that match nothing are skipped silently.
 *
 * Writing keeps only what reads back the same: a key outside the key syntax,
 * or a value holding a double quote, a carriage return or a line feed, is
 * refused (logged with the key) rather than written. Files are written only
 * below the VFS folder "config/".
 *
 * The application shell creates the one instance at start-up, registers and
 * loads the files, and fills the command-line namespace; GUI scripts see the
 * default, system, mod and user namespaces through a binding of the script
 * layer that uses only the public functions below.
 *
 * Main thread only; nothing is locked.
 */

#ifndef INCLUDED_KT_CONFIGDB
#define INCLUDED_KT_CONFIGDB

#include <map>
#include <utility>
#include <vector>

#include "kt/CStr.h"
#include "kt/Parser.h"
#include "kt/Singleton.h"
#include "lib/path.h"

// Higher namespaces take precedence; CFG_COMMANDLINE is always consulted first.
enum EConfigNamespace
{
	CFG_DEFAULT = 0,
	CFG_SYSTEM = 1,
	CFG_MOD = 2,
	CFG_USER = 3,
	CFG_COMMANDLINE = 4,
	// Not a namespace: "found nowhere" and the number of namespaces.
	CFG_LAST = 5
};

typedef CParserValue CConfigValue;
typedef std::vector<CConfigValue> CConfigValueSet;

class CConfigDB : public Singleton<CConfigDB>
{
public:
	// An instance starts with five empty namespaces and no files.
	CConfigDB();
	~CConfigDB();

	// Every function taking a namespace reports one above CFG_COMMANDLINE as
	// the failed check "CConfigDB: Invalid ns value" and returns its failure
	// result (false, null, CFG_LAST or an empty list).

	// The values of the key from the first namespace that has it, searched in
	// the order CFG_COMMANDLINE, ns, ns - 1, ..., CFG_DEFAULT; null when none
	// has it. A key that exists has at least one value. The pointer stays
	// valid until the key's namespace is reloaded.
	CConfigValueSet* GetValues(EConfigNamespace ns, const CStr& name);

	// The first of those values, or null.
	CConfigValue* GetValue(EConfigNamespace ns, const CStr& name);

	// The namespace GetValues takes the key from, or CFG_LAST.
	EConfigNamespace GetValueNamespace(EConfigNamespace ns, const CStr& name);

	// Every key starting with prefix (byte-wise, case-sensitive) with its
	// values: those of CFG_COMMANDLINE in key order, then those of ns, ns - 1,
	// ..., CFG_DEFAULT. A key of several namespaces is listed once for each,
	// the higher namespace first.
	std::vector<std::pair<CStr, CConfigValueSet> > GetValuesWithPrefix(EConfigNamespace ns, const CStr& prefix);

	// The value for the caller to assign: the key's first value in ns itself,
	// or, when ns lacks the key, a single empty value added to ns for it.
	CConfigValue* CreateValue(EConfigNamespace ns, const CStr& name);

	// Sets the command-line namespace from the values of the "conf" options,
	// each "name:value" (split at the first colon; the value may be empty). A
	// value without a colon is logged as a warning and ignored.
	void SetCommandLineSettings(const std::vector<CStr>& settings);

	// Remembers the VFS file that Reload reads and WriteFile writes.
	void SetConfigFile(EConfigNamespace ns, const Path& path);

	// Replaces the namespace's contents with those of its file (keys only set
	// in memory are dropped). A missing file (logged as information) or one
	// that cannot be loaded (logged as an error) gives false and leaves the
	// namespace as it was.
	bool Reload(EConfigNamespace ns);

	// WriteFile(ns, the namespace's file).
	bool WriteFile(EConfigNamespace ns);

	// Writes the namespace's own keys (never inherited or command-line values)
	// in key order as 'key = "v1", "v2"' lines; comments and line order of the
	// file that was read are not kept. Refused with an error and false,
	// writing nothing, when the path is not a file below "config/" (no
	// absolute path, no empty, "." or ".." component, no '\') or the text
	// would exceed 1 MiB. Keys or values that would not read back (see above)
	// are left out with an error each, and the result is then false although
	// the other keys were written. Also false, logged, when the VFS cannot
	// store the file.
	bool WriteFile(EConfigNamespace ns, const Path& path);

	// For script bindings: whether a number names a namespace, and the name of
	// each ("default", "system", "mod", "user", "commandline"; null for any
	// other number).
	static bool IsValidNamespace(int ns);
	static const char* GetNamespaceName(int ns);

	// The syntax checks WriteFile applies: a key Reload reads as that key, a
	// value Reload reads back unchanged.
	static bool IsWritableKey(const CStr& name);
	static bool IsWritableValue(const CStr& value);

private:
	typedef std::map<CStr, CConfigValueSet> TConfigMap;

	TConfigMap m_Map[CFG_LAST];
	Path m_ConfigFile[CFG_LAST];
};

#endif // INCLUDED_KT_CONFIGDB
