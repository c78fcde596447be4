// The zip reader as the VFS uses it: the input is an archive in a mounted
// folder; every entry it lists is looked up and loaded.

#include "lib/file/archive/archive_zip.h"
#include "lib/file/vfs/vfs.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/tests/fuzz/FuzzSupport.h"

namespace
{

std::string g_Folder;

struct Walk
{
	PIVFS vfs;
	size_t files;
};

Status LoadEach(const Path& pathname, const FileInfo& /*fileInfo*/, uintptr_t cbData)
{
	Walk& walk = *reinterpret_cast<Walk*>(cbData);
	// An archive can list any number of entries: loading the first few is
	// enough to reach every reading path.
	if (++walk.files > 64)
		return INFO::ALL_COMPLETE;
	std::shared_ptr<u8> buffer;
	size_t size;
	(void)walk.vfs->LoadFile(pathname, buffer, size);
	return INFO::OK;
}

// Archives made by our writer from the sample mod's XML files: deflated and
// stored, one with folders, and an empty one.
void WriteSeeds()
{
	const std::string folder = fuzz_TempFolder();
	const auto files = fuzz_SampleFiles(".xml");
	int n = 0;
	for (const bool noDeflate : { false, true })
	{
		for (size_t first = 0; first < files.size(); first += 3)
		{
			const std::string archive = folder + "/seed.zip";
			{
				PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archive), noDeflate);
				for (size_t i = first; i < files.size() && i < first + 3; ++i)
				{
					const std::string source = folder + "/source";
					fuzz_WriteFile(source, reinterpret_cast<const uint8_t*>(files[i].second.data()), files[i].second.size());
					(void)writer->AddFile(Path(source), Path(files[i].first));
				}
			}
			std::ifstream in(archive, std::ios::binary);
			fuzz_WriteSeed("archive" + std::to_string(n++) + ".zip", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
		}
	}
	CreateArchiveWriter_Zip(Path(folder + "/empty.zip"), false).reset();
	std::ifstream in(folder + "/empty.zip", std::ios::binary);
	fuzz_WriteSeed("empty.zip", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	g_Folder = fuzz_TempFolder() + "/";
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fuzz_WriteFile(g_Folder + "mod.zip", data, size);
	Walk walk = { CreateVfs(4 * 1024 * 1024), 0 };
	if (walk.vfs->Mount(L"", Path(g_Folder)) != INFO::OK)
		abort();
	(void)vfs::ForEachFile(walk.vfs, L"", &LoadEach, (uintptr_t)&walk, nullptr, vfs::VFS_FOREACH_RECURSIVE);
	return 0;
}
