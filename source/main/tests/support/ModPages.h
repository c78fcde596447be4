#ifndef INCLUDED_MODPAGES
#define INCLUDED_MODPAGES

// Pages of a run's own mod: the "internal" mod of the per-user cache folder
// comes above the public one, so a page written there replaces the sample
// mod's page of that name.

#include <filesystem>
#include <string>

#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"

// The page with the sample page's common includes and its own one (say
// "session/session.xml"), then "<folder>/<folder>.xml", which holds the
// objects given (XML of the objects' root, its script and objects).
inline void test_WriteModPage(const TempDir& home, const std::string& page, const std::string& own, const std::string& folder,
	const std::string& objects)
{
	const std::string mod = home / ".cache/orvane/mods/internal/gui/";
	std::filesystem::create_directories(mod + folder);
	test_WriteFile(mod + page,
		"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<page>\n"
		"\t<include>common/setup.xml</include>\n\t<include>common/sprites.xml</include>\n"
		"\t<include>common/styles.xml</include>\n\t<include>" + own + "</include>\n"
		"\t<include>" + folder + "/" + folder + ".xml</include>\n</page>\n");
	test_WriteFile(mod + folder + "/" + folder + ".xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<objects>\n" + objects + "</objects>\n");
}

#endif
