#include <vector>

#include <gtest/gtest.h>

#include "kt/GameSetup/CmdLineArgs.h"

namespace
{

CmdLineArgs Parse(std::vector<const char*> argv)
{
	return CmdLineArgs((int)argv.size(), argv.data());
}

TEST(CmdLineArgs, OptionsNamesAndValues)
{
	const CmdLineArgs args = Parse({ "./velmora", "plain", "--x", "-conf=a:b=c", "-mod=a", "-editor=",
		"-mod=b", "-", "-quickstart", "-Mod=C" });

	EXPECT_EQ(Path("./velmora"), args.GetArg0());

	struct Case
	{
		const char* name;
		bool has;
		const char* value;
	};
	const Case cases[] = {
		{ "plain", false, "" },         // no leading dash: no option
		{ "-x", true, "" },             // a second dash is part of the name
		{ "x", false, "" },
		{ "conf", true, "a:b=c" },      // only the first "=" splits
		{ "mod", true, "a" },           // the first of several
		{ "editor", true, "" },         // "=" and nothing else
		{ "", true, "" },               // a lone dash
		{ "quickstart", true, "" },
		{ "Mod", true, "C" },           // names are case-sensitive
		{ "absent", false, "" },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(c.has, args.Has(c.name)) << "'" << c.name << "'";
		EXPECT_EQ(c.value, args.Get(c.name)) << "'" << c.name << "'";
	}

	EXPECT_EQ((std::vector<CStr>{ "a", "b" }), args.GetMultiple("mod"));
	EXPECT_TRUE(args.GetMultiple("absent").empty());
}

TEST(CmdLineArgs, NoArgumentsAtAll)
{
	const CmdLineArgs args = Parse({});
	EXPECT_TRUE(args.GetArg0().empty());
	EXPECT_FALSE(args.Has(""));
	EXPECT_EQ("", args.Get("archivebuild"));
	EXPECT_TRUE(args.GetMultiple("mod").empty());

	// Copies are independent values (the editor keeps one).
	CmdLineArgs copy = Parse({ "v", "-replay=x" });
	const CmdLineArgs original = copy;
	copy = args;
	EXPECT_EQ("x", original.Get("replay"));
	EXPECT_FALSE(copy.Has("replay"));
}

}
