// Actor and particle files from a mod, read through the object manager as a
// game view reads them: any document gives a unit, a particle effect or a
// logged refusal, never a failed check, a read outside the document or an
// endless recursion (an actor may name itself as a prop). The first byte
// picks the kind (even: actor, odd: particles), the rest is the file; the
// actor may also name "self.xml" (itself), "box.xml" and the particle file.

#include <filesystem>
#include <memory>

#include "graphics/ColladaManager.h"
#include "graphics/MeshManager.h"
#include "graphics/ModelDef.h"
#include "graphics/ObjectManager.h"
#include "graphics/ParticleEmitter.h"
#include "graphics/ParticleManager.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/Unit.h"
#include "graphics/UnitAnimation.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/tests/fuzz/FuzzSupport.h"

namespace
{

std::string g_Folder;

void WriteSeeds()
{
	for (const auto& file : fuzz_SampleFiles(".xml"))
	{
		if (file.first.rfind("art/actors/", 0) == 0)
			fuzz_WriteSeed(fuzz_SeedName(file.first), std::string(1, '\0') + file.second);
		else if (file.first.rfind("art/particles/", 0) == 0)
			fuzz_WriteSeed(fuzz_SeedName(file.first), std::string(1, '\1') + file.second);
	}
}

}	// namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_WriteSeedsIfAsked(WriteSeeds);
	fuzz_Init();
	g_Folder = fuzz_TempFolder();
	std::filesystem::create_directories(g_Folder + "/mod/art/actors");
	std::filesystem::create_directories(g_Folder + "/mod/art/particles");
	std::filesystem::create_directories(g_Folder + "/cache");
	CZezodoziz::Startup();
	g_VFS = CreateVfs(1024 * 1024);
	if (g_VFS->Mount(L"", Path(g_Folder + "/mod") / L"", 0, 0) != INFO::OK ||
		g_VFS->Mount(L"cache/", Path(g_Folder + "/cache") / L"", 0, 0) != INFO::OK)
		abort();
	CModelDef box;
	box.m_Vertices.resize(1);
	box.m_PropPoints.resize(1);
	box.m_PropPoints[0].m_Name = "root";
	box.Finish();
	CModelDef::Save(L"art/meshes/box.kmd", &box);
	const std::string actor = "<actor><group><variant><mesh>box.kmd</mesh></variant></group></actor>";
	fuzz_WriteFile(g_Folder + "/mod/art/actors/box.xml", reinterpret_cast<const uint8_t*>(actor.data()), actor.size());
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0)
		return 0;
	const bool actor = (data[0] & 1) == 0;
	const std::string name = actor ? "art/actors/self.xml" : "art/particles/fuzz.xml";
	fuzz_WriteFile(g_Folder + "/mod/" + name, data + 1, size - 1);
	g_VFS->Clear();
	if (g_VFS->Mount(L"", Path(g_Folder + "/mod") / L"", 0, 0) != INFO::OK ||
		g_VFS->Mount(L"cache/", Path(g_Folder + "/cache") / L"", 0, 0) != INFO::OK)
		abort();

	CColladaManager collada;
	CMeshManager meshes(collada);
	CSkeletonAnimManager anims(collada);
	CParticleManager particles(nullptr);
	CObjectManager objects(meshes, anims, nullptr, &particles, nullptr);
	if (actor)
	{
		std::unique_ptr<CUnit> unit(CUnit::Create(L"self.xml", 1, {}, objects));
		if (unit)
		{
			unit->SetEntitySelection("walk");
			if (unit->GetAnimation())
				unit->GetAnimation()->SetAnimationState("melee", false, 1.f, 0.05f, L"");
			unit->UpdateModel(0.5f);
			(void)unit->GetModel().GetWorldBounds();
		}
		(void)objects.FindObjectBase(L"self.xml");
	}
	else
	{
		CParticleEmitterTypePtr type = particles.LoadEmitterType(L"art/particles/fuzz.xml");
		CParticleEmitter emitter(type);
		particles.Interpolate(1.f);
		emitter.SetEntityVariable("health", 3.f);
		emitter.UpdateArrayData();
		(void)type->CalculateBounds(CVector3D(), emitter.GetParticleBounds());
	}
	return 0;
}
