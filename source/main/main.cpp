#include "main/main.h"

#include <cstdio>
#include <string>

#include <iostream>

#include "graphics/ArchiveTextureConversion.h"
#include "kt/ArchiveBuilder.h"
#include "kt/Filesystem.h"
#include "kt/Replay.h"
#include "kt/Velmora.h"
#include "lib/file/vfs/vfs.h"
#include "scriptinterface/ScriptInterface.h"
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
	// After every runtime is gone; the engine's own statics need it.
	ScriptInterface::ShutDown();
	return result;
}

// The replay runner: the mods (the bundled "public" first, then each "mod"
// option in rising priority) and the cache mounted, the log re-simulated
// without graphics; 0 when it replayed whole and every checked hash matched.
int RunReplay(const CmdLineArgs& args)
{
	const Paths paths(args);
	CreateDirectories(paths.LogFolder(), 0700);
	ktSetLogDir(paths.LogFolder());
	int result = 1;
	{
		g_VFS = CreateVfs(96 * 1024 * 1024);
		g_VFS->Mount(L"cache/", paths.CacheFolder(), 0, 0);
		size_t priority = 1;
		std::vector<CStr> mods = { CStr("public") };
		for (const CStr& mod : args.GetMultiple("mod"))
			mods.push_back(mod);
		for (const CStr& mod : mods)
			g_VFS->Mount(L"", paths.ReadOnlyDataFolder() / L"mods" / Path(mod.FromUTF8()) / L"", 0, priority++);

		CReplayPlayer player;
		const std::string replay = args.Get("replay");
		if (player.Load(replay))
			result = player.Replay(std::cout);
		else
			fprintf(stderr, "The replay \"%s\" cannot be opened\n", replay.c_str());
		g_VFS.reset();
	}
	CZezodoziz::Terminate();
	// After every runtime is gone; the engine's own statics need it.
	ScriptInterface::ShutDown();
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
		return RunReplay(args);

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
	       "This build has two roles: the archive builder and the replay runner,\n"
	       "  velmora -archivebuild=<mod folder> [-archivebuild-output=<archive.zip>]\n"
	       "  velmora -replay=<commands.txt> [-mod=<mod>...]\n"
	       "The game, the schema dumper and the editor come later.\n");
	return PackBundledMod(Paths(args));
}
