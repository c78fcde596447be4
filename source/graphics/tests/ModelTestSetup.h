#ifndef INCLUDED_MODELTESTSETUP
#define INCLUDED_MODELTESTSETUP

// Shared by the model tests: a VFS over a mod folder of the test's own (below
// a "mods/" folder, as the cache paths expect) with a cache folder, and small
// model and animation fixtures made through the writers.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "graphics/ModelDef.h"
#include "graphics/SkeletonAnimDef.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/utf8.h"

class ModelFilesTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		std::filesystem::create_directories(m_Temp / "mods/test");
		std::filesystem::create_directories(m_Temp / "cache");
		g_VFS = CreateVfs(1024 * 1024);
		Mount();
	}
	void Mount()
	{
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"cache/", Path(m_Temp / "cache") / L"", 0, 0));
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_Temp / "mods/test") / L"", 0, 0));
	}
	void TearDown() override
	{
		g_VFS.reset();
	}

	// A file of the test's mod, written behind the VFS's back (as an artist
	// would), then made visible by mounting again.
	void WriteRaw(const std::string& name, const std::string& bytes)
	{
		const std::filesystem::path path(m_Temp / ("mods/test/" + name));
		std::filesystem::create_directories(path.parent_path());
		test_WriteFile(path.string(), bytes);
		g_VFS->Clear();
		Mount();
	}

	std::string Log()
	{
		return utf8_from_wstring(m_Logger.GetOutput());
	}

	TestLogger m_Logger;
};

// How often what occurs in text.
inline size_t CountOf(const std::string& text, const std::string& what)
{
	size_t n = 0;
	for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
		++n;
	return n;
}

inline SModelVertex Vertex(const CVector3D& position, const CVector3D& normal, u8 bone0, float weight0,
	u8 bone1 = BONE_NONE, float weight1 = 0.f)
{
	SModelVertex v = {};
	v.m_Coords = position;
	v.m_Norm = normal;
	memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
	v.m_Blend.m_Bone[0] = bone0;
	v.m_Blend.m_Weight[0] = weight0;
	v.m_Blend.m_Bone[1] = bone1;
	v.m_Blend.m_Weight[1] = weight1;
	return v;
}

// Four vertices on two bones (bone 1 one unit above bone 0; two vertices on
// bone 0, one on bone 1 and one shared half and half), two triangles and the
// prop point "head" on bone 1, one unit above it.
inline void MakeSkinned(CModelDef& def)
{
	def.m_Vertices = {
		Vertex(CVector3D(1, 0, 0), CVector3D(1, 0, 0), 0, 1.f),
		Vertex(CVector3D(-1, 0, 0), CVector3D(-1, 0, 0), 0, 1.f),
		Vertex(CVector3D(0, 2, 0), CVector3D(0, 1, 0), 1, 1.f),
		Vertex(CVector3D(0, 1, 1), CVector3D(0, 0, 1), 0, 0.5f, 1, 0.5f),
	};
	def.m_Triangles = { { { 0, 1, 2 } }, { { 1, 2, 3 } } };
	SBoneTransform root, upper;
	upper.m_Translation = CVector3D(0, 1, 0);
	def.m_Bones = { root, upper };
	SPropPoint head;
	head.m_Name = "head";
	head.m_Position = CVector3D(0, 1, 0);
	head.m_BoneIndex = 1;
	def.m_PropPoints = { head };
	def.Finish();
}

// Four frames of 100 ms of the two bones: the upper bone turns a quarter
// about Z frame by frame and moves right by one unit per frame.
inline void MakeWalk(CSkeletonAnimDef& def)
{
	std::vector<SBoneTransform> keys;
	for (int frame = 0; frame < 4; ++frame)
	{
		SBoneTransform root, upper;
		upper.m_Translation = CVector3D((float)frame, 1, 0);
		upper.m_Rotation.FromAxisAngle(CVector3D(0, 0, 1), frame * 0.5f);
		keys.push_back(root);
		keys.push_back(upper);
	}
	def.Set(100.f, 2, 4, keys);
}

#endif
