/*
 * Builds models from a small two-bone figure and checks their animation, props, bounds and player
 * ids, then loads the sample mod's own models and actors. Setting a transform or a time leaves a
 * model's position to be brought up to date; ValidatePosition then computes the bone matrices and
 * places the props, so the tests call it before reading them. Models share one mesh definition,
 * while each model owns its props. An animation record belongs to the test and must outlive the
 * models that play it.
 */
#include "graphics/tests/ModelTestSetup.h"

#include <cmath>
#include <memory>

#include "graphics/ColladaManager.h"
#include "graphics/MeshManager.h"
#include "graphics/ObjectEntry.h"
#include "graphics/ObjectManager.h"
#include "graphics/ParticleManager.h"
#include "graphics/Unit.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "graphics/Material.h"
#include "graphics/Model.h"
#include "graphics/SkeletonAnim.h"
#include "graphics/SkeletonAnimManager.h"

namespace
{

void ExpectNear(const CVector3D& expected, const CVector3D& actual, const std::string& what)
{
	EXPECT_NEAR(expected.X, actual.X, 1e-4f) << what;
	EXPECT_NEAR(expected.Y, actual.Y, 1e-4f) << what;
	EXPECT_NEAR(expected.Z, actual.Z, 1e-4f) << what;
}

// The skinned figure and its walk, loaded through the managers.
class ModelTest : public ModelFilesTest
{
protected:
	// The files are written first and then loaded back, so the tests run on what the formats
	// really store. The animation manager refers to m_Collada, which sets the order here and its
	// reverse in TearDown.
	void SetUp() override
	{
		ModelFilesTest::SetUp();
		CModelDef figure;
		MakeSkinned(figure);
		CModelDef::Save(L"art/meshes/figure.kmd", &figure);
		CSkeletonAnimDef walk;
		MakeWalk(walk);
		CSkeletonAnimDef::Save(L"art/animation/walk.kta", &walk);
		CSkeletonAnimDef single;
		// A track for a single bone, which cannot fit the figure's two.
		single.Set(100.f, 1, 1, std::vector<SBoneTransform>(1));
		CSkeletonAnimDef::Save(L"art/animation/onebone.kta", &single);

		m_Def.reset(CModelDef::Load(L"art/meshes/figure.kmd", L"art/meshes/figure"));
		m_Collada.reset(new CColladaManager());
		m_Anims.reset(new CSkeletonAnimManager(*m_Collada));
	}
	void TearDown() override
	{
		m_Anims.reset();
		m_Collada.reset();
		ModelFilesTest::TearDown();
	}

	// The caller owns the model; its definition is the shared m_Def.
	std::unique_ptr<CModel> Figure()
	{
		std::unique_ptr<CModel> model(new CModel(*m_Anims));
		model->InitModel(m_Def);
		return model;
	}

	// The model just serves to build the record and is gone on return. The action position 0.5 is
	// a fraction of the duration and becomes a time, while a negative one means none and stays -1.
	// The result is null if the animation cannot be loaded.
	std::unique_ptr<CSkeletonAnim> Anim(const char* file)
	{
		std::unique_ptr<CModel> model = Figure();
		return std::unique_ptr<CSkeletonAnim>(model->BuildAnimation(file, "walk", 1.f, 0.5f, -1.f));
	}

	CModelDefPtr m_Def;
	std::unique_ptr<CColladaManager> m_Collada;
	std::unique_ptr<CSkeletonAnimManager> m_Anims;
};

TEST_F(ModelTest, BoneMatricesFollowTheAnimationAndPropsFollowTheirBone)
{
	std::unique_ptr<CSkeletonAnim> walk = Anim("art/animation/walk");
	ASSERT_TRUE(walk);
	EXPECT_EQ(200.f, walk->m_ActionPos) << "half of 400 ms";
	EXPECT_EQ(-1.f, walk->m_ActionPos2);

	for (const bool once : { false, true })
	{
		std::unique_ptr<CModel> model = Figure();
		// Created with plain new because AddProp hands ownership to the model.
		CModel* fixedProp = new CModel(*m_Anims);
		fixedProp->InitModel(m_Def);
		CModel* headProp = new CModel(*m_Anims);
		headProp->InitModel(m_Def);
		SPropPoint root;	// on no bone, at the origin
		model->AddProp(&root, fixedProp, nullptr);
		model->AddProp(m_Def->FindPropPoint("head"), headProp, nullptr);

		CMatrix3D world;
		world.SetTranslation(100, 0, 0);
		model->SetTransform(world);
		ASSERT_TRUE(model->SetAnimation(walk.get(), once));
		model->UpdateTo(350.f);
		// Brings bone matrices and prop transforms up to date with the transform and time just
		// set. Without it the checks below would read old values.
		model->ValidatePosition();

		CMatrix3D expected[2];
		// The last argument is whether to loop, the opposite of playing once, so the expected pose
		// follows the same rule at the end of the track.
		walk->m_AnimDef->BuildBoneMatrices(350.f, expected, !once);
		const std::string what = once ? "holding" : "looping";
		// Skinning matrices map model space to world: bone * inverse bind.
		const CMatrix3D* bones = model->GetAnimatedBoneMatrices();
		// Bone 1 rests at height 1, so its inverse bind moves down by 1. The vertex at (0, 2, 0)
		// becomes (0, 1, 0) relative to the bone, is then posed by the animation and last moved by
		// the world transform.
		CMatrix3D inverseBind;
		inverseBind.SetTranslation(0, -1, 0);
		const CMatrix3D upper = world * expected[1] * inverseBind;
		for (int i = 0; i < 16; ++i)
			EXPECT_NEAR(upper[i], bones[1][i], 1e-4f) << what << " element " << i;

		// The vertex on bone 1 (model space (0, 2, 0)) and the shared one.
		const SModelVertex* v = m_Def->GetVertices();
		ExpectNear(upper.Transform(v[2].m_Coords), CModelDef::SkinPoint(v[2], bones), what + " vertex on bone 1");
		// This vertex hangs half on bone 0 and half on bone 1. Bone 0 stays in its rest pose, so
		// its share needs the world transform alone.
		const CVector3D shared = world.Transform(v[3].m_Coords) * 0.5f + upper.Transform(v[3].m_Coords) * 0.5f;
		CVector3D positions[4], normals[4];
		// Skins the whole array at once; it must agree with the weighted sum worked out by hand.
		CModelDef::SkinPointsAndNormals(4, positions, normals, v, m_Def->GetBlendIndices(), bones);
		ExpectNear(shared, positions[3], what + " shared vertex");
		ExpectNear(CVector3D(0, 0, 1), normals[3], what + " shared normal (the rotation is about Z)");

		// The head rides one unit above the animated upper bone; the fixed
		// prop keeps to the model.
		ExpectNear((world * expected[1]).Transform(CVector3D(0, 1, 0)), headProp->GetTransform().GetTranslation(), what + " head prop");
		ExpectNear(CVector3D(100, 0, 0), fixedProp->GetTransform().GetTranslation(), what + " fixed prop");
	}
}

TEST_F(ModelTest, AnAnimationOfAnotherSkeletonIsRefusedAlsoWhenCopied)
{
	std::unique_ptr<CSkeletonAnim> oneBone = Anim("art/animation/onebone");
	std::unique_ptr<CSkeletonAnim> walk = Anim("art/animation/walk");
	std::unique_ptr<CModel> model = Figure();
	EXPECT_FALSE(model->SetAnimation(oneBone.get()));
	EXPECT_EQ(nullptr, model->GetAnimation());
	EXPECT_NE(std::string::npos, Log().find("Mismatch between model's skeleton and animation's skeleton (2 model bones != 1 animation keys)"));

	// A one-bone model playing it, copied onto the two-bone figure.
	CModelDefPtr stick(new CModelDef());
	// One vertex hanging fully on bone 0. Finish is called once vertices and bones are filled in,
	// before the definition is used.
	stick->m_Vertices = { Vertex(CVector3D(0, 1, 0), CVector3D(0, 1, 0), 0, 1.f) };
	stick->m_Bones.resize(1);
	stick->Finish();
	CModel source(*m_Anims);
	source.InitModel(stick);
	ASSERT_TRUE(source.SetAnimation(oneBone.get()));
	source.UpdateTo(50.f);
	// The figure first gets an animation that fits. Otherwise the null after the copy would not
	// show that copying a mismatched one clears it.
	ASSERT_TRUE(model->SetAnimation(walk.get()));
	model->CopyAnimationFrom(&source);
	EXPECT_EQ(nullptr, model->GetAnimation());
	model->ValidatePosition();
	// With no animation the skinning matrices leave the vertex at its modelled place.
	ExpectNear(CVector3D(0, 2, 0), CModelDef::SkinPoint(m_Def->GetVertices()[2], model->GetAnimatedBoneMatrices()), "bind pose");

	// A static model takes only an animation record without keyframes.
	CModelDefPtr box(new CModelDef());
	box->m_Vertices = { Vertex(CVector3D(), CVector3D(), BONE_NONE, 0.f) };
	box->Finish();
	CModel still(*m_Anims);
	still.InitModel(box);
	// A default record has no keyframe data, so there is no bone count to compare.
	CSkeletonAnim idle;
	EXPECT_TRUE(still.SetAnimation(&idle));
	EXPECT_FALSE(still.SetAnimation(walk.get()));
}

TEST_F(ModelTest, AmmunitionPropsShowAndHideAtTheirPoint)
{
	std::unique_ptr<CModel> model = Figure();
	// Both points hold the same default values. Props are matched to their point by address, which
	// is why the one at back is not affected below.
	SPropPoint hand, back;
	auto prop = [&] { CModel* m = new CModel(*m_Anims); m->InitModel(m_Def); return m; };
	model->AddProp(&hand, prop(), nullptr);
	model->AddAmmoProp(&hand, prop(), nullptr);
	model->AddProp(&hand, prop(), nullptr);
	model->AddProp(&back, prop(), nullptr);
	// Collects the hidden flags in the order the props were added: hand, ammunition at hand, hand,
	// back.
	auto hidden = [&] {
		std::vector<bool> h;
		for (const CModel::Prop& p : model->GetProps())
			h.push_back(p.m_Hidden);
		return h;
	};
	EXPECT_EQ(std::vector<bool>({ false, true, false, false }), hidden()) << "added";
	// Showing the ammunition hides the other props at its point, and hiding it brings them back.
	// It starts out hidden.
	model->ShowAmmoProp();
	EXPECT_EQ(std::vector<bool>({ true, false, true, false }), hidden()) << "shown";
	model->HideAmmoProp();
	EXPECT_EQ(std::vector<bool>({ false, true, false, false }), hidden()) << "hidden";
	EXPECT_EQ(model->GetProps()[1].m_Model, model->FindFirstAmmoProp());

	// A clone keeps the ammunition prop, hidden.
	std::unique_ptr<CModelAbstract> clone(model->Clone());
	// A plain pointer into the clone. It stays usable after the release below, because outer then
	// owns the clone.
	CModel* cloned = clone->ToCModel();
	ASSERT_EQ(4u, cloned->GetProps().size());
	EXPECT_TRUE(cloned->GetProps()[1].m_Hidden);
	EXPECT_EQ(cloned->GetProps()[1].m_Model, cloned->FindFirstAmmoProp());

	// Found depth first below a prop without one of its own.
	CModel outer(*m_Anims);
	outer.InitModel(m_Def);
	outer.AddProp(&back, clone.release(), nullptr);
	EXPECT_EQ(cloned->GetProps()[1].m_Model, outer.FindFirstAmmoProp());
}

TEST_F(ModelTest, BoundsCoverHiddenPropsAndTheWholeAnimation)
{
	std::unique_ptr<CModel> model = Figure();
	CModel* far = new CModel(*m_Anims);
	far->InitModel(m_Def);
	SPropPoint point;
	// Position and matrix carry the same offset of 50. The figure itself reaches 1 to the right,
	// which gives the 51 expected below.
	point.m_Position = CVector3D(50, 0, 0);
	point.m_Transform.SetTranslation(50, 0, 0);
	model->AddAmmoProp(&point, far, nullptr);
	EXPECT_NEAR(51.f, model->GetBoundsRec()[1].X, 1e-4f) << "the hidden prop counts";

	// In the last frame the upper bone stands 3 units right, turned by 1.5
	// radians, so its vertex reaches x = 3 - sin 1.5: the bounds of the whole
	// animation hold every frame.
	std::unique_ptr<CSkeletonAnim> walk = Anim("art/animation/walk");
	std::unique_ptr<CModel> walker = Figure();
	ASSERT_TRUE(walker->SetAnimation(walk.get()));
	const CBound& bounds = walker->GetWorldBounds();
	// The vertex lies 1 above its bone. Turning (0, 1) by 1.5 radians gives x = -sin 1.5, about
	// -0.9975, so with the bone at 3 it ends near 2.0025.
	EXPECT_NEAR(3.f - std::sin(1.5f), bounds[1].X, 1e-4f);
	EXPECT_FALSE(walk->m_ObjectBounds.IsEmpty()) << "kept for every model of the animation";
	// Finding the bounds poses the model at the animation's frames, and that must not disturb the
	// time it is playing at.
	EXPECT_EQ(0.f, walker->GetAnimTime()) << "restored after sampling";
}

TEST_F(ModelTest, SetTransformAlwaysInvalidatesThePositionOnly)
{
	std::unique_ptr<CModel> model = Figure();
	CModel* prop = new CModel(*m_Anims);
	prop->InitModel(m_Def);
	SPropPoint point;
	model->AddProp(&point, prop, nullptr);
	// Makes the positions of model and prop valid first; otherwise finding them invalid later
	// would prove nothing.
	model->ValidatePosition();
	(void)model->GetWorldBounds();
	model->SetRenderData(new CRenderData());
	// The transform is the one already set. It still invalidates the model and its prop, but asks
	// for no update of the render data.
	model->SetTransform(model->GetTransform());
	EXPECT_FALSE(model->m_PositionValid);
	EXPECT_FALSE(prop->m_PositionValid);
	EXPECT_EQ(0, model->GetRenderData()->m_UpdateFlags);

	// Sets the id on the material alone, so the next call shows that -1 does not overwrite it. The
	// prop's own id does become -1.
	model->GetMaterial().SetPlayerID(3);
	model->SetPlayerID(-1);
	EXPECT_EQ(3, model->GetMaterial().GetPlayerID()) << "-1 leaves the material's player";
	EXPECT_EQ(-1, prop->GetPlayerID());
	model->SetPlayerID(2);
	EXPECT_EQ(2, model->GetMaterial().GetPlayerID());
	EXPECT_EQ(2, prop->GetMaterial().GetPlayerID());
}

}	// namespace

namespace
{

// The sample mod's generated figure plays its generated walk.
TEST(SampleModels, TheFigureWalks)
{
	// Collects the log of the whole test, which is searched for errors at the end.
	TestLogger logger;
	TempDir cache;
	g_VFS = CreateVfs(1024 * 1024);
	ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public") / L"", 0, 0));
	// The XML cache goes to a folder of the test's own, never into the mod.
	ASSERT_EQ(INFO::OK, g_VFS->Mount(L"cache/", Path(cache.Get()) / L"", 0, 0));
	{
		// The inner block ends before g_VFS is reset, so the managers are destroyed while the file
		// system still exists.
		CColladaManager collada;
		CMeshManager meshes(collada);
		CSkeletonAnimManager anims(collada);
		for (const wchar_t* name : { L"art/meshes/box", L"art/meshes/tree" })
			EXPECT_TRUE(meshes.GetMesh(name)) << utf8_from_wstring(name);
		CModel figure(anims);
		ASSERT_TRUE(figure.InitModel(meshes.GetMesh(L"art/meshes/figure")));
		// Both action positions are negative, so the walk has none.
		std::unique_ptr<CSkeletonAnim> walk(figure.BuildAnimation(L"art/animation/figure_walk", "walk", 1.f, -1.f, -1.f));
		ASSERT_TRUE(walk);
		EXPECT_TRUE(figure.SetAnimation(walk.get()));
		figure.UpdateTo(125.f);
		EXPECT_FALSE(figure.GetWorldBounds().IsEmpty());
		EXPECT_TRUE(figure.GetModelDef()->FindPropPoint("weapon"));

		// Every actor of the mod builds, with its props, without a complaint.
		ScopedXMLParser parser;
		// Local objects are destroyed in reverse order, so the object manager goes before the
		// managers it was built with.
		CMaterialManager materials;
		CParticleManager particles(nullptr);
		CObjectManager objects(meshes, anims, nullptr, &particles, nullptr);
		for (const wchar_t* actor : { L"units/infantry_spearman.xml", L"structures/house.xml", L"structures/civil_centre.xml",
			L"flora/tree.xml", L"decals/foundation.xml", L"particles/smoke.xml", L"props/arrow.xml" })
		{
			// A fixed seed makes the choice among an actor's variants the same in each run.
			std::unique_ptr<CUnit> unit(CUnit::Create(actor, 42, {}, objects));
			EXPECT_TRUE(unit) << utf8_from_wstring(actor);
		}
		// The civil centre stands out from the houses: a tower well above
		// their roofs, over a skin of another colour.
		{
			std::unique_ptr<CUnit> house(CUnit::Create(L"structures/house.xml", 1, {}, objects));
			std::unique_ptr<CUnit> centre(CUnit::Create(L"structures/civil_centre.xml", 1, {}, objects));
			ASSERT_TRUE(house && centre && house->GetModel().ToCModel() && centre->GetModel().ToCModel());
			// Bounds in world space depend on an up-to-date position, so both units are validated
			// before measuring.
			house->GetModel().ValidatePosition();
			centre->GetModel().ValidatePosition();
			const CBound houseBounds = house->GetModel().ToCModel()->GetWorldBounds();
			const CBound centreBounds = centre->GetModel().ToCModel()->GetWorldBounds();
			// Heights are compared, not top edges: a house 4 units high needs a centre of more
			// than 6.
			EXPECT_LT(1.5f * (houseBounds[1].Y - houseBounds[0].Y), centreBounds[1].Y - centreBounds[0].Y);
			EXPECT_NE(house->GetObject().m_TextureName, centre->GetObject().m_TextureName);
		}
		// A tree's crown shows its variant's colour, not the grey of the
		// skin's band.
		for (u32 seed : { 1u, 2u, 3u, 42u })
		{
			std::unique_ptr<CUnit> tree(CUnit::Create(L"flora/tree.xml", seed, {}, objects));
			ASSERT_TRUE(tree && tree->GetModel().ToCModel());
			const CMaterial& material = tree->GetModel().ToCModel()->GetMaterial();
			EXPECT_TRUE(material.UsesTextureColor());
			const CColor colour = material.GetObjectColor();
			EXPECT_TRUE(colour == CColor(60 / 255.f, 140 / 255.f, 50 / 255.f, 1.f) || colour == CColor(190 / 255.f, 120 / 255.f, 40 / 255.f, 1.f))
				<< colour.r << " " << colour.g << " " << colour.b;
		}
		// The log is also the failure message, so the complaint itself can be read in the test's
		// output.
		EXPECT_EQ(std::string::npos, utf8_from_wstring(logger.GetOutput()).find("ERROR")) << utf8_from_wstring(logger.GetOutput());
	}
	// This test runs without the fixture and has to release the global file system itself, while
	// the temporary cache folder still exists.
	g_VFS.reset();
}

}	// namespace
