#ifndef INCLUDED_FUZZSUPPORT
#define INCLUDED_FUZZSUPPORT

// Shared set-up of the libFuzzer targets (tests/fuzz/ of each library).
//
// A reader of outside input may report bad data as an error, but must never
// reach a failed assertion: the display hook aborts on one, so that the
// fuzzer records the input, and lets every other report continue silently.
// Standard output (debug_printf, the log's fallback) is discarded so that
// reports of bad input do not slow the run; libFuzzer writes to standard
// error.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/app_hooks.h"
#include "lib/timer.h"

// Reports of bad data are suppressed at their site after the first, so
// that the run does not write a crash log per input.
inline ErrorReactionInternal fuzz_DisplayError(const wchar_t* text, size_t flags)
{
	if (wcsstr(text, L"Assertion failed"))
	{
		fprintf(stderr, "failed assertion reached from the input: %ls\n", text);
		abort();
	}
	return (flags & DISPLAY_ALLOW_SUPPRESS) ? REACTION_SUPPRESS : REACTION_CONTINUE;
}

inline std::string fuzz_TempFolder();

// Also moves into a folder of the run's own, where crash logs may land.
inline void fuzz_Init()
{
	setenv("LC_CTYPE", "C.UTF-8", 1);
	setlocale(LC_CTYPE, "C.UTF-8");
	timer_LatchStartTime();
	AppHooks hooks = {};
	hooks.display_error = fuzz_DisplayError;
	app_hooks_update(&hooks);
	const int devNull = open("/dev/null", O_WRONLY);
	if (devNull >= 0)
	{
		dup2(devNull, 1);
		close(devNull);
	}
	if (chdir(fuzz_TempFolder().c_str()) != 0)
		abort();
}

// For targets that start the script engine: it is never shut down, and its
// library's static destructors would crash the process after the run has
// ended cleanly. Registered last, this handler runs first. libFuzzer calls
// exit only after a clean run (a finding ends the process through _Exit), so
// the status is 0.
inline void fuzz_SkipStaticDestructors()
{
	atexit([] { _exit(0); });
}

// A fresh folder under /tmp for the whole run (fuzzers are one process).
inline std::string fuzz_TempFolder()
{
	char name[] = "/tmp/velmora-fuzz-XXXXXX";
	const char* folder = mkdtemp(name);
	if (!folder)
		abort();
	return folder;
}

inline void fuzz_WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
	FILE* f = fopen(path.c_str(), "wb");
	if (!f)
		abort();
	if (size)
		fwrite(data, 1, size, f);
	fclose(f);
}

// Seed corpora: with VELMORA_FUZZ_WRITE_SEEDS set to a folder, a target's
// initialisation writes its seeds there (made by our own writers from the
// sample mod) and ends the process; make fuzz runs each target so.
inline const char* fuzz_SeedFolder()
{
	return getenv("VELMORA_FUZZ_WRITE_SEEDS");
}

// Runs writeSeeds and ends the process when seeds are asked for.
inline void fuzz_WriteSeedsIfAsked(void (*writeSeeds)())
{
	if (!fuzz_SeedFolder())
		return;
	writeSeeds();
	_exit(0);
}

inline void fuzz_WriteSeed(const std::string& name, const std::string& bytes)
{
	const std::string folder = fuzz_SeedFolder();
	std::filesystem::create_directories(folder);
	fuzz_WriteFile(folder + "/" + name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::string fuzz_SampleMod()
{
	return std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public";
}

// The sample mod's files with the extension, as (path below the mod, bytes).
inline std::vector<std::pair<std::string, std::string>> fuzz_SampleFiles(const std::string& extension)
{
	std::vector<std::pair<std::string, std::string>> files;
	for (const auto& entry : std::filesystem::recursive_directory_iterator(fuzz_SampleMod()))
	{
		if (!entry.is_regular_file() || entry.path().extension() != extension)
			continue;
		std::ifstream in(entry.path(), std::ios::binary);
		files.emplace_back(std::filesystem::relative(entry.path(), fuzz_SampleMod()).string(),
			std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
	}
	return files;
}

// A file name for a seed made from a path.
inline std::string fuzz_SeedName(std::string path)
{
	for (char& c : path)
		if (c == '/')
			c = '_';
	return path;
}

#endif
