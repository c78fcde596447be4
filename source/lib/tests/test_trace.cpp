/*
 * Checks the trace of file loads and stores: the text form of an entry, recording into a trace of
 * fixed capacity, and saving to and loading from a file. What NotifyLoad and NotifyStore record is
 * read back through Entries, and EncodeAsText serves to compare entries with their stored form.
 * Problems show up in the displayed-errors list, which has to be cleared before the step whose
 * reports are checked.
 */
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/file/common/trace.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"

TEST(Trace, LineRoundTrips)
{
	// The three digits before the point are a minimum width, as 1234.5 shows, and 4294967296 is
	// 2^32, one more than 32 bits can hold. The times are exact in binary, so encoding must give
	// back the same text.
	const struct
	{
		const wchar_t* line;
		float time;
		TraceEntry::EAction action;
		const wchar_t* pathname;
		size_t size;
	} cases[] = {
		{ L"012.500000: L \"art/a.png\" 123\n", 12.5f, TraceEntry::Load, L"art/a.png", 123 },
		{ L"1234.500000: S \"config/user.cfg\" 0\n", 1234.5f, TraceEntry::Store, L"config/user.cfg", 0 },
		{ L"000.000000: L \"with space/x y.txt\" 4294967296\n", 0.0f, TraceEntry::Load, L"with space/x y.txt", 4294967296u },
	};
	for(const auto& c : cases)
	{
		test_ClearDisplayedErrors();
		const TraceEntry entry((std::wstring(c.line)));
		EXPECT_TRUE(test_DisplayedErrors().empty()) << "well-formed line";
		EXPECT_FLOAT_EQ(c.time, entry.Timestamp());
		EXPECT_EQ(c.action, entry.Action());
		EXPECT_EQ(std::wstring(c.pathname), entry.Pathname().string());
		EXPECT_EQ(c.size, entry.Size());
		EXPECT_EQ(std::wstring(c.line), entry.EncodeAsText());
	}
}

TEST(Trace, MalformedLinesAreReported)
{
	const wchar_t* lines[] = {
		L"012.500000; L \"a\" 1\n",	// no colon
		L"012.500000: X \"a\" 1\n",	// unknown action
		L"012.500000: L a 1\n",	// no quote
		L"012.500000: L \"a\" 1",	// no line feed
		L"012.500000: L \"a\" 1\nmore\n",	// text after the line
	};
	for(const wchar_t* line : lines)
	{
		test_ClearDisplayedErrors();
		// Without the extra parentheses this would declare a function named entry with a parameter
		// named line.
		const TraceEntry entry((std::wstring(line)));
		EXPECT_FALSE(test_DisplayedErrors().empty()) << std::wstring(line).size();
	}
	test_ClearDisplayedErrors();
}

TEST(Trace, RecordsUntilFull)
{
	// 4096 bytes hold exactly 128 entries here, 32 bytes for each; changing what an entry takes up
	// changes the counts below.
	PITrace trace = CreateTrace(4096);
	test_ClearDisplayedErrors();
	for(size_t i = 0; i < 128; i++)
		trace->NotifyLoad(Path("a"), i);
	EXPECT_TRUE(test_DisplayedErrors().empty());
	EXPECT_EQ(128u, trace->NumEntries());

	// Past the capacity the trace stops recording; the loads it traces go on
	// without a report.
	for(size_t i = 0; i < 1000; i++)
		trace->NotifyStore(Path("lost"), 1);
	EXPECT_EQ(128u, trace->NumEntries()) << "entries past the capacity are lost";
	EXPECT_TRUE(test_DisplayedErrors().empty()) << "a full trace is no error";

	const TraceEntry* entries = trace->Entries();
	for(size_t i = 0; i < 128; i++)
	{
		// Sizes 0 to 127 in order show that the stores past the capacity overwrote nothing.
		EXPECT_EQ(i, entries[i].Size());
		EXPECT_EQ(TraceEntry::Load, entries[i].Action());
	}
}

// Pathnames are kept as bytes where they can be: every kind of character
// must come back as it was recorded, in order, past the first commit step.
TEST(Trace, PathnamesComeBackExactly)
{
	const std::wstring pathnames[] = {
		L"art/textures/skins/unit.png",
		L"caf\u00e9/men\u00fc.xml",	// Latin-1 as wide characters
		std::wstring(L"neg") + (wchar_t)-23 + (wchar_t)-128 + (wchar_t)127,	// widened signed bytes
		std::wstring(L"wide") + (wchar_t)0x4E2D + L"/x",
		L"",
	};
	PITrace trace = CreateTrace(4194304);
	const size_t count = 5000;
	// The size doubles as a serial number, so a lost or reordered entry shows up: with five names,
	// entry 7 must carry size 7 and the third name.
	for(size_t i = 0; i < count; i++)
		trace->NotifyLoad(Path(pathnames[i % ARRAY_SIZE(pathnames)]), i);
	ASSERT_EQ(count, trace->NumEntries());
	const TraceEntry* entries = trace->Entries();
	for(size_t i = 0; i < count; i++)
	{
		ASSERT_EQ(pathnames[i % ARRAY_SIZE(pathnames)], entries[i].Pathname().string()) << i;
		ASSERT_EQ(i, entries[i].Size());
	}
}

TEST_F(TempDirTest, TraceStoresAppendAndLoadReplaces)
{
	PITrace trace = CreateTrace(4194304);
	trace->NotifyLoad(Path("art/a.png"), 123);
	trace->NotifyStore(Path("config/user.cfg"), 45);
	const Path file(m_Temp / "trace.txt");
	ASSERT_EQ(INFO::OK, trace->Store(file));
	ASSERT_EQ(INFO::OK, trace->Store(file));

	PITrace loaded = CreateTrace(4194304);
	loaded->NotifyLoad(Path("dropped"), 1);
	test_ClearDisplayedErrors();
	ASSERT_EQ(INFO::OK, loaded->Load(file));
	EXPECT_TRUE(test_DisplayedErrors().empty());
	ASSERT_EQ(4u, loaded->NumEntries()) << "the second store appended, and loading dropped the old entry";
	for(size_t i = 0; i < 4; i++)
	{
		// Copies 0 to 3 match originals 0, 1, 0, 1. Text is compared because the file keeps the
		// time only in its printed digits.
		const TraceEntry& original = trace->Entries()[i % 2];
		const TraceEntry& copy = loaded->Entries()[i];
		EXPECT_EQ(original.EncodeAsText(), copy.EncodeAsText());
	}
}

TEST_F(TempDirTest, TraceLongLinesAreSplit)
{
	const std::string file = m_Temp / "long.txt";
	{
		std::ofstream out(file);
		// 15 characters before the name, 600 in it and 4 after make 619, read as 499 and 120: the
		// first piece lacks its end and the second its time. The inner block closes the stream, so
		// the data is written before Load opens the file.
		out << "012.500000: L \"" << std::string(600, 'x') << "\" 1\n";
	}
	PITrace trace = CreateTrace(4096);
	test_ClearDisplayedErrors();
	ASSERT_EQ(INFO::OK, trace->Load(Path(file)));
	EXPECT_EQ(2u, trace->NumEntries()) << "read as two lines of at most 499 characters";
	EXPECT_FALSE(test_DisplayedErrors().empty()) << "both are malformed";
	test_ClearDisplayedErrors();
}

TEST_F(TempDirTest, TraceFileErrorsAreReported)
{
	PITrace trace = CreateTrace(4096);
	test_ClearDisplayedErrors();
	EXPECT_EQ(ERR::FILE_NOT_FOUND, trace->Load(Path(m_Temp / "missing.txt")));
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	// Below a regular file nothing can be created (tests run as root).
	{
		std::ofstream out(m_Temp / "file");
	}
	test_ClearDisplayedErrors();
	// Only the sign is checked, so any error will do, but it must be reported exactly once.
	EXPECT_LT(trace->Store(Path(m_Temp / "file/trace.txt")), 0);
	EXPECT_EQ(1u, test_DisplayedErrors().size());
	test_ClearDisplayedErrors();
}

TEST(Trace, DummyRecordsNothing)
{
	PITrace trace = CreateDummyTrace(4096);
	trace->NotifyLoad(Path("a"), 1);
	trace->NotifyStore(Path("b"), 2);
	EXPECT_EQ(0u, trace->NumEntries());
	EXPECT_EQ(nullptr, trace->Entries());
	// The dummy reports success even for a path that a real trace could not open.
	EXPECT_EQ(INFO::OK, trace->Store(Path("/nonexistent/x")));
	EXPECT_EQ(INFO::OK, trace->Load(Path("/nonexistent/x")));
}
