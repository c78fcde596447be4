#include "main/main.h"

#include <cstdio>
#include <string>

#include "graphics/ArchiveTextureConversion.h"
#include "kt/ArchiveBuilder.h"
#include "kt/GameSetup/CmdLineArgs.h"
#include "kt/GameSetup/Drevos.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/GameSetup/Paths.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/file_system.h"
#include "lib/path.h"

namespace
{

std::string Printable(const Path& path)
{
	return OsString(path);
}

// The archive's default name: the folder's last component with ".zip", so
// "mods/foo" and "mods/foo/" both give "foo.zip".
Path DefaultArchiveName(const Path& modFolder)
{
	std::wstring folder = modFolder.string();
	while (folder.length() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
		folder.pop_back();
	return Path(Path(folder).Filename()).ChangeExtension(L".zip");
}

int BuildArchive(const Paths& paths, const Path& modFolder, const Path& archivePath)
{
	if (modFolder.empty() || !DirectoryExists(modFolder))
	{
		fprintf(stderr, "Archive builder: the mod folder \"%s\" does not exist\n", Printable(modFolder).c_str());
		return 1;
	}

	if (CArchiveBuilder::IsInsideFolder(archivePath, modFolder))
	{
		fprintf(stderr, "Archive builder: the archive %s lies inside the mod folder \"%s\"; write it elsewhere\n",
			Printable(archivePath).c_str(), Printable(modFolder).c_str());
		return 1;
	}

	// Textures go into the archive compressed, converted by the texture
	// manager without graphics; the conversion is installed for this build
	// only (the builder registers the codecs for its lifetime).
	CArchiveTextureConversion textureConversion;
	ITextureConversion* const previousConversion = GetTextureConversion();
	SetTextureConversion(&textureConversion);
	Status ret;
	{
		CArchiveBuilder builder(modFolder, paths.CacheFolder());
		ret = builder.Build(archivePath);
		CZezodoziz::Terminate();
	}
	SetTextureConversion(previousConversion);

	if (ret < 0 && !FileExists(archivePath))
	{
		fprintf(stderr, "Archive builder: the archive %s could not be written\n", Printable(archivePath).c_str());
		return 1;
	}
	if (ret < 0)
	{
		fprintf(stderr, "Archive builder: %s was written, but some files of \"%s\" could not be converted or added\n",
			Printable(archivePath).c_str(), Printable(modFolder).c_str());
		return 1;
	}
	printf("Archive of \"%s\" written to %s\n", Printable(modFolder).c_str(), Printable(archivePath).c_str());
	return 0;
}

// Until the game role exists, a run without a role packs the bundled mod
// into the writable data folder (never into the working directory or a
// folder that is mounted as a mod), so that a plain start shows the engine at
// work and says where the result went.
int PackBundledMod(const Paths& paths)
{
	const Path bundledMod = paths.ReadOnlyDataFolder() / L"mods" / L"public" / L"";
	if (!DirectoryExists(bundledMod))
	{
		printf("There is no bundled mod at \"%s\" to pack.\n", Printable(bundledMod).c_str());
		CZezodoziz::Terminate();
		return 0;
	}

	const Path archivePath = paths.DataFolder() / DefaultArchiveName(bundledMod);
	if (CreateDirectories(paths.DataFolder(), 0700) < 0)
	{
		fprintf(stderr, "Archive builder: the folder \"%s\" for the archive could not be created\n",
			Printable(paths.DataFolder()).c_str());
		CZezodoziz::Terminate();
		return 1;
	}
	printf("Packing the bundled mod:\n");
	const int result = BuildArchive(paths, bundledMod, archivePath);
	if (g_ZezodozizStarted)
		CZezodoziz::Terminate();
	return result;
}

}

int SDL_main(int argc, char* argv[])
{
	EarlyInit();

	const CmdLineArgs args(argc, argv);

	CZezodoziz::Startup();

	if (DREVOS_RunIfOnCmdLine(args, false))
		return g_DrevosExitStatus;

	if (args.Has("replay"))
	{
		fprintf(stderr, "This build has no replay runner yet.\n");
		CZezodoziz::Terminate();
		return 1;
	}

	if (args.Has("archivebuild"))
	{
		const Paths paths(args);
		const Path modFolder(args.Get("archivebuild"));
		const Path archivePath = args.Has("archivebuild-output")
			? Path(args.Get("archivebuild-output"))
			: DefaultArchiveName(modFolder);
		const int result = BuildArchive(paths, modFolder, archivePath);
		if (g_ZezodozizStarted)
			CZezodoziz::Terminate();
		return result;
	}

	printf("Velmora, the engine of Orvane.\n"
	       "This build has one role: the archive builder,\n"
	       "  velmora -archivebuild=<mod folder> [-archivebuild-output=<archive.zip>]\n"
	       "The game, the replay runner, the schema dumper and the editor come later.\n");
	return PackBundledMod(Paths(args));
}
