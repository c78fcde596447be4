/*
 * Checks which models of a prop tree reach a scene collector, and how the frustum culler and the
 * batch renderer's filter mark models. The fixture builds the managers a model needs and one
 * shared definition with a single vertex, so a model's place is just the x it was given. No test
 * here draws anything.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/ColladaManager.h"
#include "graphics/Model.h"
#include "graphics/ModelDef.h"
#include "graphics/SkeletonAnimManager.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "maths/Frustum.h"
#include "renderer/ModelRenderer.h"
#include "renderer/Scene.h"

namespace {

// Keeps the order of what reaches it.
class RecordingCollector : public CDroppingSceneCollector
{
public:
	void SubmitNonRecursive(CModel* model) override { m_Models.push_back(model); }

	std::vector<CModel*> m_Models;
};

// Models of one static vertex each, placed where a test wants them.
class SceneRoutingTest : public TempDirTest
{
protected:
	void SetUp() override
	{
		g_VFS = CreateVfs(1024 * 1024);
		m_Collada = std::make_unique<CColladaManager>();
		m_Anims = std::make_unique<CSkeletonAnimManager>(*m_Collada);
		m_Def = std::make_shared<CModelDef>();
		SModelVertex v = {};
		// Zeroed bone entries would name bone 0; filling them with BONE_NONE leaves the vertex
		// attached to no bone.
		memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
		m_Def->m_Vertices = { v };
		m_Def->Finish();
		test_ClearDisplayedErrors();
	}
	void TearDown() override
	{
		// Released in the reverse order of SetUp, since the animation manager was built on the
		// Collada manager.
		m_Anims.reset();
		m_Collada.reset();
		g_VFS.reset();
		test_ClearDisplayedErrors();
	}

	// Returns a raw pointer: the tests keep top-level models in a unique_ptr and hand the others
	// to a parent through AddProp.
	CModel* Model(float x = 0.f)
	{
		CModel* model = new CModel(*m_Anims);
		model->InitModel(m_Def);
		CMatrix3D transform;
		transform.SetTranslation(x, 0.f, 0.f);
		model->SetTransform(transform);
		return model;
	}

	TestLogger m_Logger;
	std::unique_ptr<CColladaManager> m_Collada;
	std::unique_ptr<CSkeletonAnimManager> m_Anims;
	CModelDefPtr m_Def;
};

TEST_F(SceneRoutingTest, HiddenPropsTakeTheirPropsAlong)
{
	// Declared before the root so that it outlives the models that were given its address.
	SPropPoint point;
	std::unique_ptr<CModel> root(Model());
	CModel* visible = Model();
	CModel* hidden = Model();
	CModel* underHidden = Model();
	CModel* underVisible = Model();
	root->AddProp(&point, visible, nullptr);
	root->AddProp(&point, hidden, nullptr);
	hidden->AddProp(&point, underHidden, nullptr);
	visible->AddProp(&point, underVisible, nullptr);
	// Index 1 is the second prop added. Only this attachment is marked, not the model below it,
	// which must still be left out.
	root->GetProps()[1].m_Hidden = true;

	RecordingCollector collector;
	collector.SubmitRecursive(root.get());
	EXPECT_EQ((std::vector<CModel*>{ root.get(), visible, underVisible }), collector.m_Models);
	EXPECT_TRUE(test_DisplayedErrors().empty());
}

// The culler passes what the frustum sees, props included; filtering sets
// and clears the passed bit on every model the flags select.
TEST_F(SceneRoutingTest, CullerAndFilterFlags)
{
	// Everything with x below 10 is inside.
	CPlane plane;
	// The distance to the plane is 10 - x: a model at 5 is 5 inside, one at 20 is 10 outside.
	plane.Set(CVector3D(-1.f, 0.f, 0.f), CVector3D(10.f, 0.f, 0.f));
	CFrustum frustum;
	frustum.AddPlane(plane);
	CModelCuller culler(frustum);

	std::unique_ptr<CModel> inside(Model(5.f));
	std::unique_ptr<CModel> outside(Model(20.f));
	std::unique_ptr<CModel> outsideWithPropInside(Model(20.f));
	// A prop reaching back across the plane.
	SPropPoint point;
	// Relative to the parent at 20, so the prop ends up at 20 - 15 = 5, inside, while the parent's
	// own vertex stays outside.
	point.m_Transform.SetTranslation(-15.f, 0.f, 0.f);
	outsideWithPropInside->AddProp(&point, Model(), nullptr);
	outsideWithPropInside->ValidatePosition();
	EXPECT_TRUE(culler.Filter(inside.get()));
	EXPECT_FALSE(culler.Filter(outside.get()));
	EXPECT_TRUE(culler.Filter(outsideWithPropInside.get())) << "the props' bounds count";

	BatchModelRenderer renderer(std::make_shared<FixedFunctionModelRenderer>());
	// The starting flags are the opposite of the expected outcome: the failing model already has
	// the passed bit and the passing one lacks it, so the filter has to both set and clear. The
	// shadow flag must survive.
	outside->SetFlags(MODEL_PASSED_FILTER | MODEL_CASTS_SHADOWS);
	inside->SetFlags(0);
	renderer.Submit(inside.get());
	renderer.Submit(outside.get());
	renderer.Filter(culler, MODEL_PASSED_FILTER, 0);
	EXPECT_EQ(MODEL_PASSED_FILTER, inside->GetFlags());
	EXPECT_EQ(MODEL_CASTS_SHADOWS, outside->GetFlags()) << "a model that fails loses the bit of an earlier pass";

	// Only the models the flags select are touched.
	renderer.Filter(culler, MODEL_SILHOUETTE_DISPLAY, MODEL_CASTS_SHADOWS);
	// This model would pass the culler, but without MODEL_CASTS_SHADOWS it is not selected and
	// gains no silhouette bit. The other is selected but fails, so it gains none either.
	EXPECT_EQ(MODEL_PASSED_FILTER, inside->GetFlags());
	EXPECT_EQ(MODEL_CASTS_SHADOWS, outside->GetFlags());
}

}
