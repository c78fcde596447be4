#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kt/Velmora.h"
#include "lib/app_hooks.h"
#include "lib/path.h"
#include "lib/sysdep/sysdep.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"

namespace {

const char separator[] = "\n\n====================================\n\n";

class EngineHooks : public TempDirTest
{
protected:
	void TearDown() override { ktSetLogDir(Path()); }

	// What AppendAsciiFile writes for the file, read back as bytes.
	std::string Appended(const std::string& pathname)
	{
		const std::string out = m_Temp / "out.txt";
		FILE* f = fopen(out.c_str(), "w");
		AppendAsciiFile(f, Path(pathname));
		fclose(f);
		return test_ReadFile(out);
	}
};

}	// namespace

TEST_F(EngineHooks, LogDir)
{
	EXPECT_TRUE(ktLogDir().empty());
	ktSetLogDir(Path(m_Temp.Get()));
	EXPECT_EQ(Path(m_Temp.Get()), ktLogDir());
}

TEST_F(EngineHooks, TranslateCopiesTheText)
{
	const wchar_t* text = L"some text";
	const wchar_t* copy = ktTranslate(text);
	ASSERT_NE(text, copy);
	EXPECT_EQ(std::wstring(text), copy);
	ktTranslateFree(copy);
}

// Runs in a child: makes ktTranslate fail for want of memory. Returns the exit code.
int TranslateWithoutMemory()
{
	const std::wstring huge(64 * 1024 * 1024, L'x');
	// Leave no room for a copy of 256 MiB.
	long pages = 0, resident = 0;
	FILE* statm = fopen("/proc/self/statm", "r");
	if (!statm || fscanf(statm, "%ld %ld", &pages, &resident) != 2)
		return 10;
	fclose(statm);
	struct rlimit rl;
	rl.rlim_cur = rl.rlim_max = (rlim_t)pages * sysconf(_SC_PAGESIZE) + 64 * 1024 * 1024;
	if (setrlimit(RLIMIT_AS, &rl) != 0)
		return 11;
	const wchar_t* translated = ktTranslate(huge.c_str());
	if (std::wstring(translated) != L"(no mem)")
		return 12;
	ktTranslateFree(translated);
	return 0;
}

TEST_F(EngineHooks, TranslateWithoutMemoryGivesTheConstantThatFreeLeavesAlone)
{
	EXPECT_EXIT(_exit(TranslateWithoutMemory()), testing::ExitedWithCode(0), "");
}

TEST_F(EngineHooks, AppendAsciiFile)
{
	EXPECT_EQ("(unavailable)", Appended(m_Temp / "missing.txt"));

	// A character cut by the 1024-byte blocks, and one stray byte.
	const std::string text = std::string(1023, 'a') + "\xC3\xA9" + "b\xFF" "c";
	test_WriteFile(m_Temp / "utf8.txt", text);
	EXPECT_EQ(std::string(1023, 'a') + "\xC3\xA9" + "b\xEF\xBF\xBD" "c", Appended(m_Temp / "utf8.txt"));

	// A NUL byte ends the output of its block only.
	test_WriteFile(m_Temp / "nul.txt", "ab" + std::string(1, '\0') + std::string(1021, 'x') + "next block");
	EXPECT_EQ("abnext block", Appended(m_Temp / "nul.txt"));

	test_WriteFile(m_Temp / "empty.txt", "");
	EXPECT_EQ("", Appended(m_Temp / "empty.txt"));
}

TEST_F(EngineHooks, BundleLogs)
{
	ktSetLogDir(Path(m_Temp.Get()));
	test_WriteFile(m_Temp / "system_info.txt", "cpu: x\n");
	const std::string out = m_Temp / "bundle.txt";
	FILE* f = fopen(out.c_str(), "w");
	ktBundleLogs(f);
	fclose(f);
	EXPECT_EQ(std::string("SVN Revision: custom build\n\n") + "System info:\n\ncpu: x\n" + separator + "Main log:\n\n(unavailable)"
			+ separator,
		test_ReadFile(out));
}

TEST_F(EngineHooks, EngineCrashlogAppendsTheBundle)
{
	const std::string logDir = m_Temp.Get();
	test_WriteFile(m_Temp / "mainlog.html", "<p>main log</p>\n");
	// In a child: the hooks stay installed for the rest of its life.
	EXPECT_EXIT(
		{
			if (!freopen("/dev/null", "r", stdin))
				_exit(10);
			ktSetLogDir(Path(logDir));
			AppHooks hooks = {};
			hooks.get_log_dir = ktLogDir;
			hooks.bundle_logs = ktBundleLogs;
			hooks.display_error = ktDisplayError;
			app_hooks_update(&hooks);
			if (!AH_IS_DEFINED(get_log_dir) || !AH_IS_DEFINED(bundle_logs) || !AH_IS_DEFINED(display_error))
				_exit(11);
			if (AH_IS_DEFINED(override_gl_upload_caps) || AH_IS_DEFINED(translate))
				_exit(12);
			// The engine's display leaves the error to the console prompt, which
			// an unattended run answers with Continue.
			WARN_IF_FAILED(ERR::LOGIC_ERROR);
			_exit(0);
		},
		testing::ExitedWithCode(0), "");

	const std::string crashlog = test_ReadFile(m_Temp / "crashlog.txt");
	EXPECT_EQ(0u, crashlog.find("\xEF\xBB\xBF" "Function call failed: return value was -100010 (Logic error in code)\r\n"));
	const std::string tail = std::string("\r\n\n") + separator + "SVN Revision: custom build\n\nSystem info:\n\n(unavailable)" + separator
		+ "Main log:\n\n<p>main log</p>\n" + separator;
	ASSERT_GE(crashlog.size(), tail.size());
	EXPECT_EQ(tail, crashlog.substr(crashlog.size() - tail.size()));
}
