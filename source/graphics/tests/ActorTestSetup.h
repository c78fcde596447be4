#ifndef INCLUDED_ACTORTESTSETUP
#define INCLUDED_ACTORTESTSETUP

// Shared by the actor, unit and particle tests: the test's own mod holding a
// skinned figure (prop point "head"), a box (prop points "root" and "top"),
// a 1000 ms animation of ten frames and whatever actor files a test writes,
// with the managers a game view makes over it and a host that records the
// sounds asked for.

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "graphics/ColladaManager.h"
#include "graphics/MeshManager.h"
#include "graphics/ObjectManager.h"
#include "graphics/ParticleManager.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/tests/ModelTestSetup.h"
#include "kt/tests/support/XMLTestSetup.h"

class RecordingHost : public IObjectManagerHost
{
public:
	CTerrain* GetTerrain() override { return nullptr; }
	void HotloadActor(const CStrW& actorName) override { m_Hotloaded.push_back(actorName); }
	void PlayActionSound(const CStrW& soundGroup, u32 entity) override { m_Sounds.emplace_back(soundGroup, entity); }

	std::vector<CStrW> m_Hotloaded;
	std::vector<std::pair<CStrW, u32>> m_Sounds;
};

class ActorTest : public ModelFilesTest
{
protected:
	void SetUp() override
	{
		ModelFilesTest::SetUp();
		CModelDef figure;
		MakeSkinned(figure);
		CModelDef::Save(L"art/meshes/figure.kmd", &figure);

		CModelDef box;
		box.m_Vertices = { Vertex(CVector3D(-1, 0, -1), CVector3D(0, 1, 0), BONE_NONE, 0.f),
			Vertex(CVector3D(1, 2, 1), CVector3D(0, 1, 0), BONE_NONE, 0.f) };
		box.m_PropPoints.resize(2);
		box.m_PropPoints[0].m_Name = "root";
		box.m_PropPoints[1].m_Name = "top";
		box.m_PropPoints[1].m_Position = CVector3D(0, 2, 0);
		box.Finish();
		CModelDef::Save(L"art/meshes/box.kmd", &box);

		CSkeletonAnimDef second;
		second.Set(100.f, 2, 10, std::vector<SBoneTransform>(20));
		CSkeletonAnimDef::Save(L"art/animation/second.kta", &second);

		m_Collada.reset(new CColladaManager());
		m_Meshes.reset(new CMeshManager(*m_Collada));
		m_Anims.reset(new CSkeletonAnimManager(*m_Collada));
		m_Particles.reset(new CParticleManager(nullptr));
		m_Objects.reset(new CObjectManager(*m_Meshes, *m_Anims, nullptr, m_Particles.get(), &m_Host));
	}
	void TearDown() override
	{
		m_Objects.reset();
		m_Particles.reset();
		m_Anims.reset();
		m_Meshes.reset();
		m_Collada.reset();
		ModelFilesTest::TearDown();
	}

	// An actor file "art/actors/<name>" with the groups given.
	void Actor(const std::string& name, const std::string& groups, const std::string& extra = "")
	{
		WriteRaw("art/actors/" + name, "<actor>" + extra + groups + "</actor>");
	}

	ScopedXMLParser m_Parser;
	RecordingHost m_Host;
	std::unique_ptr<CColladaManager> m_Collada;
	std::unique_ptr<CMeshManager> m_Meshes;
	std::unique_ptr<CSkeletonAnimManager> m_Anims;
	std::unique_ptr<CParticleManager> m_Particles;
	std::unique_ptr<CObjectManager> m_Objects;
};

#endif
