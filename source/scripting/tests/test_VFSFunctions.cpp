/*
 * Runs script snippets that read, measure and list files, and compares the text of their results
 * with what a known set of real files must give. Googletest builds a new fixture object for each
 * test, so the constructor lays the files down again before every test body. Snippets name files
 * by their path under that tree, while direct system calls go through RealPath.
 */
#include "scripting/tests/ScriptingTestSetup.h"

#include <sys/stat.h>

#include "lib/tests/support/TestDisplayHook.h"

namespace
{
	class VFSFunctionsTest : public ScriptingTest
	{
	protected:
		VFSFunctionsTest()
		{
			// The byte counts and line ends of these files are what the tests below count on. A
			// folder has to be made before the files and subfolders written into it.
			WriteRealFile(RealPath("crlf.txt"), "a\r\nb");
			WriteRealFile(RealPath("blank.txt"), "a\n\nb\n");
			WriteRealFile(RealPath("empty.txt"), "");
			WriteRealFile(RealPath("utf8.txt"), "caf\xC3\xA9\r\n\xE2\x82\xAC");
			mkdir(RealPath("gui").c_str(), 0700);
			mkdir(RealPath("gui/sub").c_str(), 0700);
			mkdir(RealPath("nothing").c_str(), 0700);
			WriteRealFile(RealPath("gui/a.xml"), "<a/>");
			WriteRealFile(RealPath("gui/B.XML"), "<b/>");
			WriteRealFile(RealPath("gui/c.txt"), "c");
			WriteRealFile(RealPath("gui/sub/d.xml"), "<d/>");
		}
	};
}

TEST_F(VFSFunctionsTest, ReadingText)
{
	EXPECT_EQ("a\nb", RunString("readFile('crlf.txt')"));
	EXPECT_EQ("2:a|b", RunString("var l = readFileLines('crlf.txt'); l.length + ':' + l.join('|')"));
	// The empty middle line is kept, but the final "\n" ends the third line and does not start a
	// fourth.
	EXPECT_EQ("3:a||b", RunString("var l = readFileLines('blank.txt'); l.length + ':' + l.join('|')"));
	EXPECT_EQ("0", RunString("readFileLines('empty.txt').length"));
	EXPECT_EQ("", RunString("readFile('empty.txt')"));
	// Decoded from UTF-8.
	EXPECT_EQ("4,233,8364", RunString("var l = readFileLines('utf8.txt'); [l[0].length, l[0].charCodeAt(3), l[1].charCodeAt(0)].join()"));
}

TEST_F(VFSFunctionsTest, MissingFilesGiveNull)
{
	// A folder is not a file either.
	for (const char* call : { "readFile('none.txt')", "readFileLines('none.txt')", "getFileSize('none.txt')",
			"getFileMTime('none.txt')", "getFileSize('nodir/none.txt')", "readFile('gui/')", "readFileLines('gui/')",
			"getFileSize('gui/')", "getFileMTime('gui')" })
		EXPECT_EQ("null", RunString((std::string("String(") + call + ")").c_str())) << call;
	// Asking is not an error.
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

TEST_F(VFSFunctionsTest, SizesAndTimes)
{
	// Sizes are raw bytes: "a\n\nb\n" is 5.
	EXPECT_EQ("5,0", RunString("[getFileSize('blank.txt'), getFileSize('empty.txt')].join()"));
	struct stat st;
	ASSERT_EQ(0, stat(RealPath("blank.txt").c_str(), &st));
	EXPECT_EQ(std::to_string((long long)st.st_mtime), RunString("getFileMTime('blank.txt')"));
}

TEST_F(VFSFunctionsTest, Listing)
{
	EXPECT_EQ("0", RunString("buildDirEntList('nothing/').length"));
	// The order ignores case; by byte value "B.XML" would come before "a.xml". Names carry the
	// folder, and the subfolder itself is not listed.
	EXPECT_EQ("gui/a.xml,gui/B.XML,gui/c.txt", RunString("buildDirEntList('gui/').join()"));
	EXPECT_EQ("gui/a.xml,gui/B.XML", RunString("buildDirEntList('gui/', '*.xml').join()"));
	EXPECT_EQ("gui/a.xml,gui/B.XML,gui/sub/d.xml", RunString("buildDirEntList('gui/', '*.xml', true).join()"));
	EXPECT_EQ("gui/a.xml,gui/B.XML,gui/c.txt", RunString("buildDirEntList('gui/', '').join()"));
	// A missing folder gives an empty array, not null as for missing files.
	EXPECT_EQ("0", RunString("buildDirEntList('missing/').length"));
}

TEST_F(VFSFunctionsTest, BadPathsAndTheCancelStub)
{
	EXPECT_EQ("undefined", RunString("String(archiveBuilderCancel())"));
	// An exception from the argument's own toString reaches the caller with its message unchanged.
	EXPECT_EQ("no path", Thrown("readFile({ toString: function() { throw new Error('no path'); } })"));
	EXPECT_EQ("TypeError", RunString("try { getFileSize(Symbol('s')) } catch (e) { e.name }"));
}
