/*
 * Checks particle emitters and terrain decals by reading back their state, without drawing.
 * Emitter types are written as small XML files and loaded through the particle manager; emitters
 * made from them are then filled or stepped by hand, and their particles and vertices compared
 * with values worked out from rate, lifetime and speed. The decal test stands apart and lays
 * decals on a flat terrain of one patch.
 */
#include "graphics/tests/ActorTestSetup.h"

#include <cmath>

#include "graphics/ModelDecal.h"
#include "graphics/ParticleEmitter.h"
#include "graphics/Terrain.h"
#include "lib/ogl.h"
#include "maths/Frustum.h"

namespace
{

class ParticlesTest : public ActorTest
{
protected:
	// Each call needs a new file name because the manager caches types by path; a reused name
	// would give back the earlier type. The count starts at 0 in each test, so p0.xml is the first
	// type made.
	CParticleEmitterTypePtr Type(const std::string& body)
	{
		const std::string name = "art/particles/p" + std::to_string(m_Files++) + ".xml";
		WriteRaw(name, "<particles>" + body + "</particles>");
		return m_Particles->LoadEmitterType(Path(name));
	}
	int m_Files = 0;
};

void ExpectNear(const CVector3D& expected, const CVector3D& actual, const std::string& what)
{
	EXPECT_NEAR(expected.X, actual.X, 1e-4f) << what;
	EXPECT_NEAR(expected.Y, actual.Y, 1e-4f) << what;
	EXPECT_NEAR(expected.Z, actual.Z, 1e-4f) << what;
}

TEST_F(ParticlesTest, TheDefaultsGiveTheLimitsAndABurstReusesTheOldestSlot)
{
	CParticleEmitterTypePtr type = Type("<texture>a.png</texture>");
	EXPECT_EQ(3.f, type->m_MaxLifetime);
	EXPECT_EQ(30u, type->m_MaxParticles);
	ExpectNear(CVector3D(0, 0, 0), type->m_MaxBounds[0], "low");
	ExpectNear(CVector3D(0, 3, 0), type->m_MaxBounds[1], "high");
	EXPECT_EQ(type, m_Particles->LoadEmitterType(L"art/particles/p0.xml")) << "cached";

	CParticleEmitter emitter(type);
	// size serves as a serial number: 0 to 29 fill the slots, and 30 replaces the oldest particle
	// instead of growing the list.
	for (int i = 0; i < 31; ++i)
	{
		SParticle particle = SParticle();
		particle.size = (float)i;
		emitter.AddParticle(particle);
	}
	ASSERT_EQ(30u, emitter.GetParticles().size());
	EXPECT_EQ(30.f, emitter.GetParticles()[0].size) << "the 31st overwrote slot 0";
	EXPECT_EQ(1.f, emitter.GetParticles()[1].size);
}

TEST_F(ParticlesTest, EmissionCarriesItsFractionsAndParticlesFade)
{
	CParticleEmitterTypePtr type = Type("<constant name='emissionrate' value='2.5'/>");
	CParticleEmitter emitter(type);
	std::vector<size_t> counts;
	// 2.5 per second times 0.2 s is 0.5, and the remainder is carried to the next step. A new
	// particle is also moved and aged in the step that makes it.
	for (int step = 0; step < 4; ++step)
	{
		type->UpdateEmitterStep(emitter, 0.2f);
		counts.push_back(emitter.GetParticles().size());
	}
	EXPECT_EQ(std::vector<size_t>({ 0, 1, 1, 2 }), counts) << "half a particle per step: none, one, none, one";
	// The first particle came in the second step: 0.6 s of its 3 s, alpha
	// 255 * min(5 * 0.2, 1 - 0.2); the second, of the last step, 0.2 s old.
	EXPECT_EQ(204, emitter.GetParticles()[0].color.A);
	// About 85, but computed in float and truncated, since a rounding error just below 85 would
	// break a literal.
	EXPECT_EQ((u8)std::trunc(255.f * 5.f * 0.2f / 3.f), emitter.GetParticles()[1].color.A) << "faded already at emission";
	ExpectNear(CVector3D(0, 0.6f, 0), emitter.GetParticles()[0].pos, "rises at 1 unit per second");
}

TEST_F(ParticlesTest, VariablesForcesAndBounds)
{
	CParticleEmitterTypePtr forced = Type("<constant name='velocity.y' value='5'/><force y='-10'/>");
	// With a lifetime of 3 the height is 5t - 5t^2. It ends at 15 - 45 = -30, but peaks at t = 0.5
	// with 2.5 - 1.25, so looking at both ends alone would miss the top.
	EXPECT_NEAR(-30.f, forced->m_MaxBounds[0].Y, 1e-4f);
	EXPECT_NEAR(1.25f, forced->m_MaxBounds[1].Y, 1e-4f) << "the top of the arc";

	// The last copy would close the chain red, blue, green, red. It is dropped and red keeps its
	// uniform, so all three channels share one drawn value.
	CParticleEmitterTypePtr grey = Type("<uniform name='color.r' min='0' max='1'/><copy name='color.g' from='color.r'/>"
		"<copy name='color.b' from='color.g'/><uniform name='size' min='2' max='2'/><uniform name='angle' min='3' max='1'/>"
		"<expr name='velocity.x' from='health' mul='-2' max='4'/><constant name='bogus' value='1'/>"
		"<copy name='color.r' from='color.b'/>");
	EXPECT_NE(std::string::npos, Log().find("Particle sets unknown variable 'bogus'"));
	EXPECT_NE(std::string::npos, Log().find("copies itself")) << "a copy chain back to itself is refused";
	EXPECT_EQ(2.f, grey->m_Variables[CParticleEmitterType::VAR_SIZE]->Max(*grey)) << "min = max is a constant";
	EXPECT_EQ(3.f, grey->m_Variables[CParticleEmitterType::VAR_ANGLE]->Max(*grey)) << "max below min is the constant min";
	EXPECT_EQ(0.f, grey->m_Variables[CParticleEmitterType::VAR_VELOCITY_X]->Min(*grey)) << "an expression's min is 0";
	CParticleEmitter emitter(grey);
	grey->UpdateEmitterStep(emitter, 1.f);
	ASSERT_FALSE(emitter.GetParticles().empty());
	for (const SParticle& particle : emitter.GetParticles())
	{
		EXPECT_EQ(particle.color.R, particle.color.G);
		EXPECT_EQ(particle.color.R, particle.color.B);
		EXPECT_EQ(0.f, particle.velocity.X) << "an entity variable never set is 0";
	}
	emitter.SetEntityVariable("health", -3.f);
	grey->UpdateEmitterStep(emitter, 1.f);
	EXPECT_EQ(4.f, emitter.GetParticles().back().velocity.X) << "6 capped at 4";
}

TEST_F(ParticlesTest, BlendModesAndTheMultipliedColour)
{
	struct Case
	{
		const char* mode;
		int equation, source, destination;
	};
	const Case cases[] = {
		{ "add", GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE },
		{ "subtract", GL_FUNC_REVERSE_SUBTRACT, GL_SRC_ALPHA, GL_ONE },
		{ "over", GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA },
		{ "multiply", GL_FUNC_ADD, GL_ZERO, GL_ONE_MINUS_SRC_COLOR },
		{ "unknown", GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA },
	};
	for (const Case& c : cases)
	{
		CParticleEmitterTypePtr type = Type(std::string("<blend mode='") + c.mode + "'/>");
		EXPECT_EQ(c.equation, type->m_BlendEquation) << c.mode;
		EXPECT_EQ(c.source, type->m_BlendFuncSrc) << c.mode;
		EXPECT_EQ(c.destination, type->m_BlendFuncDst) << c.mode;
	}

	CParticleEmitterTypePtr multiply = Type("<blend mode='multiply'/>");
	CParticleEmitter emitter(multiply);
	// An inactive emitter adds no particles of its own, so the one added here owns vertices 0 to
	// 3.
	emitter.m_Active = false;
	SParticle particle = SParticle();
	particle.color = SColor4ub(200, 100, 50, 128);
	particle.maxAge = -1.f;	// dead: neither moved nor faded
	particle.size = 2.f;
	emitter.AddParticle(particle);
	emitter.UpdateArrayData();
	ASSERT_EQ(4 * multiply->m_MaxParticles, emitter.GetVertexArray().GetNumVertices()) << "sized for the type at construction";
	// The multiply mode's blend factors do not use source alpha, so the colour is scaled by it
	// beforehand: 200 * 128 / 255 is about 100. Alpha itself stays.
	EXPECT_EQ(SColor4ub(100, 50, 25, 128), emitter.GetVertex(0).m_Color);
	EXPECT_FLOAT_EQ(1.f, emitter.GetVertex(0).m_Axis[0]) << "half the size along the rotated axis";
	EXPECT_FLOAT_EQ(-1.f, emitter.GetVertex(1).m_Axis[1]);
	EXPECT_FLOAT_EQ(1.f, emitter.GetVertex(3).m_UV[1]);
}

TEST_F(ParticlesTest, AnUnattachedEmitterPlaysOutAndIsDropped)
{
	struct Collector
	{
		void Submit(CParticleEmitter* emitter) { submitted.push_back(emitter); }
		std::vector<CParticleEmitter*> submitted;
	};
	CParticleEmitterTypePtr type = Type("<constant name='lifetime' value='1'/>");
	// A plain pointer that is used after the model is gone. It stays valid because the manager
	// keeps the emitter while its particles live, and must not be used after the last RenderSubmit
	// has dropped it.
	CParticleEmitter* emitter;
	{
		CModelParticleEmitter model(type);
		emitter = model.m_Emitter.get();
		CMatrix3D m;
		m.SetYRotation(1.f);
		m.Translate(3, 0, 4);
		model.SetTransform(m);
		ExpectNear(CVector3D(3, 0, 4), emitter->GetPosition(), "only the translation");
		m_Particles->Interpolate(0.5f);
		emitter->UpdateArrayData();
		ASSERT_FALSE(emitter->GetParticles().empty());
		std::unique_ptr<CModelAbstract> clone(model.Clone());
		EXPECT_TRUE(clone->ToCModelParticleEmitter()->m_Emitter->GetParticles().empty());
	}
	Collector collector;
	m_Particles->RenderSubmit(collector, CFrustum());
	ASSERT_EQ(1u, collector.submitted.size()) << "its particles still show (the clone's empty one is dropped)";
	EXPECT_EQ(emitter, collector.submitted[0]);
	EXPECT_FALSE(emitter->m_Active);

	// The particles are now at least 2 s old with a lifetime of 1, and the inactive emitter makes
	// no new ones.
	m_Particles->Interpolate(2.f);
	emitter->UpdateArrayData();
	collector.submitted.clear();
	m_Particles->RenderSubmit(collector, CFrustum());
	EXPECT_TRUE(collector.submitted.empty()) << "every particle has died";
}

TEST_F(ParticlesTest, ADecalCoversTheVerticesUnderItsCorners)
{
	CTerrain terrain;
	std::vector<u16> heights((16 + 1) * (16 + 1), 732);
	terrain.Initialize(1, heights.data());
	struct Case
	{
		const char* name;
		float size, angle, x, z;
		ssize_t i0, j0, i1, j1;
	};
	// Vertices lie 4 units apart and run from 0 to 16; low edges round down, high edges up, and
	// both are clamped. The first decal spans 8 to 12, so 2 to 3. Turned, its corners reach 2.83
	// from the centre: 7.17 to 12.83 gives 1 to 4. The third spans -3 to 5, so 0 to 2.
	const Case cases[] = {
		{ "4 x 4 at (10, 10)", 4, 0, 10, 10, 2, 2, 3, 3 },
		{ "turned by 45 degrees: the square around its corners", 4, 0.7853982f, 10, 10, 1, 1, 4, 4 },
		{ "partly off the map", 8, 0, 1, 1, 0, 0, 2, 2 },
		{ "wholly off the map", 4, 0, -50, 100, 0, 16, 0, 16 },
	};
	for (const Case& c : cases)
	{
		CModelDecal decal(&terrain, SDecal(CTexturePtr(), c.size, c.size, c.angle, 0, 0, false));
		CMatrix3D m;
		m.SetTranslation(c.x, 0, c.z);
		decal.SetTransform(m);
		ssize_t i0, j0, i1, j1;
		decal.CalcVertexExtents(i0, j0, i1, j1);
		EXPECT_EQ(c.i0, i0) << c.name;
		EXPECT_EQ(c.j0, j0) << c.name;
		EXPECT_EQ(c.i1, i1) << c.name;
		EXPECT_EQ(c.j1, j1) << c.name;
	}

	CModelDecal decal(&terrain, SDecal(CTexturePtr(), 4, 4, 0, 0, 0, false));
	CMatrix3D m;
	m.SetTranslation(10, 0, 10);
	decal.SetTransform(m);
	// Attached after the first SetTransform, so the flags read below cannot come from that call.
	decal.SetRenderData(new CRenderData());
	decal.ValidatePosition();
	decal.SetTransform(m);
	EXPECT_EQ(0, decal.GetRenderData()->m_UpdateFlags) << "the same transform flags nothing";
	EXPECT_FALSE(decal.m_PositionValid);
	// The decal covers vertices 2 to 3 both ways and the changed range starts at 3, so they meet
	// only in (3, 3).
	decal.SetTerrainDirty(3, 3, 5, 5);
	EXPECT_EQ(DIRTY_VERTICES, decal.GetRenderData()->m_UpdateFlags) << "one shared vertex is enough";
	EXPECT_NEAR(1.f, decal.GetWorldBounds()[1].Y, 1e-4f) << "the terrain's height under it";
}

}	// namespace
