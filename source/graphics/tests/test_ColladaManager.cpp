/*
 * Requests meshes and animations by names with or without an extension and checks which
 * conversions, cache files and log lines follow. A request goes from the mesh or animation manager
 * to the shared CColladaManager, which converts a .dae source with a library loaded on demand and
 * stores the result under a name derived from the source. Tests count the "converting" lines in
 * the log to tell a fresh conversion from a cached one. The library folder and the skeleton
 * definitions are read at the first conversion, so a test can still replace them after SetUp.
 */
#include "graphics/tests/ModelTestSetup.h"

#include <memory>

#include "graphics/ColladaManager.h"
#include "graphics/MeshManager.h"
#include "graphics/SkeletonAnimManager.h"
#include "kt/DllLoader.h"
#include "lib/byte_order.h"
#include "lib/fnv_hash.h"

namespace
{

// The converter is the stand-in library of the tests (or, with
// m_WithConverter false, none at all, as on a machine without one).
class ColladaManagerTest : public ModelFilesTest
{
protected:
	// The mesh and animation managers are given a reference to m_Collada, so it is created before
	// them. The skeleton file is written as well, because a conversion needs the definitions
	// loaded first.
	void SetUp() override
	{
		ModelFilesTest::SetUp();
		DllLoader::OverrideLibdir("collada-standin");
		WriteRaw("art/skeletons/skeletons.xml", "<skeletons/>");
		m_Collada.reset(new CColladaManager());
		m_Meshes.reset(new CMeshManager(*m_Collada));
		m_Anims.reset(new CSkeletonAnimManager(*m_Collada));
	}
	// Managers go before the CColladaManager they refer to. The library folder is set through a
	// static call and would outlive this fixture, so it is put back.
	void TearDown() override
	{
		m_Anims.reset();
		m_Meshes.reset();
		m_Collada.reset();
		DllLoader::OverrideLibdir("");
		ModelFilesTest::TearDown();
	}

	// The cache file's name as the key of the source's size and time gives it.
	std::string CacheName(const std::string& source, const char* extension)
	{
		FileInfo info;
		EXPECT_EQ(INFO::OK, g_VFS->GetFileInfo(Path(source), &info));
		// The key is three little-endian 32-bit words: a constant, the modification time with its
		// lowest bit cleared, and the size. Times 1000 and 1001 therefore give the same key.
		u8 key[12];
		write_le32(key, 2);
		write_le32(key + 4, (u32)info.MTime() & ~1u);
		write_le32(key + 8, (u32)info.Size());
		// Eight hex digits and the terminating zero.
		char hex[9];
		snprintf(hex, sizeof(hex), "%08x", fnv_hash(key, sizeof(key)));
		// The source's extension is dropped before the hash is added: "art/meshes/box.dae" becomes
		// "cache/mods/test/art/meshes/box_" plus eight digits and the new extension.
		return "cache/mods/test/" + source.substr(0, source.rfind('.')) + "_" + hex + extension;
	}

	// Every file below the real cache folder, as paths below it.
	std::vector<std::string> CacheFiles()
	{
		// Folders are left out, and paths are taken relative to m_Temp, so they begin with
		// "cache/" and can be compared with CacheName.
		std::vector<std::string> files;
		for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Temp / "cache"))
			if (entry.is_regular_file())
				files.push_back(std::filesystem::relative(entry.path(), m_Temp.Get()).string());
		return files;
	}

	std::unique_ptr<CColladaManager> m_Collada;
	std::unique_ptr<CMeshManager> m_Meshes;
	std::unique_ptr<CSkeletonAnimManager> m_Anims;
};

TEST_F(ColladaManagerTest, ASourceIsConvertedOnceIntoTheCacheAndSharedByEveryExtension)
{
	WriteRaw("art/meshes/box.dae", "<COLLADA/>");
	const std::string cached = CacheName("art/meshes/box.dae", ".kmd");
	EXPECT_EQ(Path(cached), m_Collada->GetLoadableFilename(L"art/meshes/box.kmd", CColladaManager::MESH));
	EXPECT_EQ(std::vector<std::string>({ cached }), CacheFiles()) << "written whole, nothing temporary left";

	CModelDefPtr mesh = m_Meshes->GetMesh(L"art/meshes/box.dae");
	ASSERT_TRUE(mesh);
	EXPECT_EQ(3u, mesh->GetNumVertices());
	EXPECT_NE(nullptr, mesh->FindPropPoint("canned"));
	// Equal pointers show that the extension plays no part in the manager's lookup: .dae, .kmd and
	// none lead to one definition.
	EXPECT_EQ(mesh, m_Meshes->GetMesh(L"art/meshes/box.kmd"));
	EXPECT_EQ(mesh, m_Meshes->GetMesh(L"art/meshes/box"));
	const std::string log = Log();
	EXPECT_EQ(1u, CountOf(log, "art/meshes/box.dae: converting")) << "the converter's log names the source";
	EXPECT_EQ(1u, CountOf(log, "art/skeletons/skeletons.xml: skeleton definitions loaded"));

	// A definition no model holds any more is loaded again, from the cache.
	mesh.reset();
	ASSERT_TRUE(m_Meshes->GetMesh(L"art/meshes/box"));
	EXPECT_EQ(1u, CountOf(Log(), "converting"));

	// A changed source gets a cache file of a new name.
	WriteRaw("art/meshes/box.dae", "<COLLADA>changed</COLLADA>");
	// The new text is longer, so the size changes the key even if both writes fall within the same
	// time step.
	const std::string recached = CacheName("art/meshes/box.dae", ".kmd");
	ASSERT_NE(cached, recached);
	EXPECT_EQ(Path(recached), m_Collada->GetLoadableFilename(L"art/meshes/box", CColladaManager::MESH));
	EXPECT_EQ(2u, CountOf(Log(), "converting"));
}

TEST_F(ColladaManagerTest, AFailedConversionLeavesNoCacheFile)
{
	// Both cases reuse one source name, and each must leave the cache without a file, whether the
	// converter wrote something before failing or nothing.
	struct Case
	{
		const char* name;
		const char* document;
		const char* logged;
	};
	const Case cases[] = {
		{ "a failure after partial output", "<COLLADA><fail/></COLLADA>", "Failed to convert COLLADA file 'art/meshes/x.dae'" },
		{ "no output", "<COLLADA><empty/></COLLADA>", "COLLADA conversion of 'art/meshes/x.dae' produced no output" },
	};
	for (const Case& c : cases)
	{
		WriteRaw("art/meshes/x.dae", c.document);
		// An empty path is how a failed conversion is reported; the mesh manager turns it into a
		// null mesh.
		EXPECT_EQ(Path(), m_Collada->GetLoadableFilename(L"art/meshes/x", CColladaManager::MESH)) << c.name;
		EXPECT_EQ(nullptr, m_Meshes->GetMesh(L"art/meshes/x")) << c.name;
		EXPECT_TRUE(CacheFiles().empty()) << c.name;
		const std::string log = Log();
		EXPECT_NE(std::string::npos, log.find(c.logged)) << c.name;
		EXPECT_NE(std::string::npos, log.find("Could not load mesh 'art/meshes/x'")) << c.name;
	}
}

TEST_F(ColladaManagerTest, ACacheThatCannotBeWrittenIsAFailure)
{
	// The cache's "mods" is a file, so no folder can be made below it.
	test_WriteFile(m_Temp / "cache/mods", "");
	WriteRaw("art/meshes/box.dae", "<COLLADA/>");
	EXPECT_EQ(Path(), m_Collada->GetLoadableFilename(L"art/meshes/box", CColladaManager::MESH));
	EXPECT_NE(std::string::npos, Log().find("Failed to write the converted file 'cache/mods/test/art/meshes/box_"));
	// The mesh is loaded from the cache file, so a conversion that cannot be stored gives no mesh
	// either.
	EXPECT_EQ(nullptr, m_Meshes->GetMesh(L"art/meshes/box"));
}

TEST_F(ColladaManagerTest, AFailedAnimationIsRememberedAndLoggedOnce)
{
	WriteRaw("art/animation/run.dae", "<COLLADA/>");
	WriteRaw("art/animation/trip.dae", "<COLLADA><fail/></COLLADA>");
	const CSkeletonAnimDef* run = m_Anims->GetAnimation(L"art/animation/run.dae");
	ASSERT_TRUE(run);
	EXPECT_EQ(2u, run->GetNumFrames());
	EXPECT_EQ(run, m_Anims->GetAnimation(L"art/animation/run"));

	EXPECT_EQ(nullptr, m_Anims->GetAnimation(L"art/animation/trip.dae"));
	const std::string first = Log();
	EXPECT_EQ(1u, CountOf(first, "CSkeletonAnimManager::GetAnimation(art/animation/trip.dae): Failed loading, marked file as bad"));
	// The failure is remembered under the name without its extension, so asking for .kta finds the
	// mark left by .dae. Meshes differ: they are tried again at each request.
	EXPECT_EQ(nullptr, m_Anims->GetAnimation(L"art/animation/trip.kta"));
	EXPECT_EQ(first, Log()) << "no further log";
	// One conversion for "run" and one for "trip"; the repeated requests added none.
	EXPECT_EQ(2u, CountOf(Log(), "converting"));
}

TEST_F(ColladaManagerTest, WithoutTheLibraryEveryRequestFailsAndTriesAgain)
{
	// Replaces the folder chosen in SetUp. This works because the library is not loaded before the
	// first conversion.
	DllLoader::OverrideLibdir("no-such-folder");
	WriteRaw("art/meshes/box.dae", "<COLLADA/>");
	EXPECT_EQ(nullptr, m_Meshes->GetMesh(L"art/meshes/box"));
	EXPECT_EQ(nullptr, m_Meshes->GetMesh(L"art/meshes/box"));
	EXPECT_EQ(2u, CountOf(Log(), "Failed to load COLLADA conversion DLL"));
	EXPECT_EQ(2u, CountOf(Log(), "Could not load mesh 'art/meshes/box'"));

	// A ready file without source needs no library; a missing one is logged.
	CModelDef ready;
	// Saved straight as .kmd with no .dae beside it, so the request for "ready.dae" falls back to
	// the finished file.
	MakeSkinned(ready);
	CModelDef::Save(L"art/meshes/ready.kmd", &ready);
	EXPECT_TRUE(m_Meshes->GetMesh(L"art/meshes/ready.dae"));
	EXPECT_EQ(nullptr, m_Meshes->GetMesh(L"art/meshes/missing"));
	EXPECT_EQ(1u, CountOf(Log(), "Could not load mesh 'art/meshes/missing'"));
}

TEST_F(ColladaManagerTest, RefusedSkeletonDefinitionsUnloadTheLibraryUntilTheNextTry)
{
	// Overwrites the good definitions from SetUp before anything has been converted, so the first
	// attempt reads the bad ones.
	WriteRaw("art/skeletons/skeletons.xml", "<skeletons><bad/></skeletons>");
	WriteRaw("art/meshes/box.dae", "<COLLADA/>");
	EXPECT_EQ(nullptr, m_Meshes->GetMesh(L"art/meshes/box"));
	EXPECT_EQ(1u, CountOf(Log(), "Failed to load skeleton definitions"));
	EXPECT_EQ(1u, CountOf(Log(), "art/skeletons/skeletons.xml: bad skeleton definitions"));

	// The same managers succeed once the definitions are good: neither the refusal nor the failed
	// mesh is remembered.
	WriteRaw("art/skeletons/skeletons.xml", "<skeletons/>");
	EXPECT_TRUE(m_Meshes->GetMesh(L"art/meshes/box"));
}

}	// namespace
