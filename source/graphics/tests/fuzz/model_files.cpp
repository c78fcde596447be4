// Model and animation files from a mod (.kmd, .kta): any bytes give a
// definition or a KTERROR_File exception, never a failed check or a read
// outside the file, and a definition that loads can be skinned and sampled
// everywhere without an index leaving its arrays. The first byte picks the
// reader (even: .kmd, odd: .kta), the rest is the file.

#include <memory>
#include <vector>

#include "graphics/ModelDef.h"
#include "graphics/SkeletonAnimDef.h"
#include "kt/Errors.h"
#include "kt/Filesystem.h"
#include "lib/tests/fuzz/FuzzSupport.h"

namespace
{

std::string g_Folder;

void WriteSeeds()
{
	for (const char* extension : { ".kmd", ".kta" })
		for (const auto& file : fuzz_SampleFiles(extension))
			fuzz_WriteSeed(fuzz_SeedName(file.first), std::string(1, extension[3] == 'd' ? '\0' : '\1') + file.second);
}

void Exercise(const CModelDef& def)
{
	const size_t count = def.GetNumBones() + def.GetNumBlends();
	std::vector<CMatrix3D> matrices(count);
	for (CMatrix3D& m : matrices)
		m.SetIdentity();
	def.BlendBoneMatrices(matrices.data());
	if (def.GetBlendIndices())
	{
		std::vector<CVector3D> positions(def.GetNumVertices()), normals(def.GetNumVertices());
		CModelDef::SkinPointsAndNormals(def.GetNumVertices(), positions.data(), normals.data(),
			def.GetVertices(), def.GetBlendIndices(), matrices.data());
		for (size_t i = 0; i < def.GetNumVertices(); ++i)
			(void)CModelDef::SkinNormal(def.GetVertices()[i], matrices.data());
	}
	for (size_t i = 0; i < def.GetNumTriangles(); ++i)
		for (u16 v : def.GetTriangles()[i].m_Verts)
			(void)def.GetVertices()[v];
}

void Exercise(const CSkeletonAnimDef& def)
{
	std::vector<CMatrix3D> matrices(def.GetNumKeys());
	for (const float time : { 0.f, def.GetFrameTime() * 0.5f, def.GetDuration() - 1.f, def.GetDuration() * 3.f, -250.f })
		for (const bool loop : { false, true })
			def.BuildBoneMatrices(time, matrices.data(), loop);
}

}	// namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_WriteSeedsIfAsked(WriteSeeds);
	fuzz_Init();
	g_Folder = fuzz_TempFolder();
	g_VFS = CreateVfs(1024 * 1024);
	if (g_VFS->Mount(L"", Path(g_Folder) / L"", 0, 0) != INFO::OK)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0)
		return 0;
	const bool mesh = (data[0] & 1) == 0;
	const char* name = mesh ? "input.kmd" : "input.kta";
	fuzz_WriteFile(g_Folder + "/" + name, data + 1, size - 1);
	(void)g_VFS->Invalidate(Path(name));
	try
	{
		if (mesh)
		{
			std::unique_ptr<CModelDef> def(CModelDef::Load(Path(name), Path(L"input")));
			Exercise(*def);
		}
		else
		{
			std::unique_ptr<CSkeletonAnimDef> def(CSkeletonAnimDef::Load(Path(name)));
			Exercise(*def);
		}
	}
	catch (const KTERROR_File&)
	{
	}
	return 0;
}
