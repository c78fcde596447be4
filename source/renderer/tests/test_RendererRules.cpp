/*
 * Checks three decisions the renderer makes from plain inputs: which capabilities follow from the
 * driver's extensions and texture units, which slot a model is drawn from, and which defines the
 * shaders get. The first two tests run a table of cases through one call each. The last changes a
 * single pair of options and capabilities step by step, so its checks depend on their order.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "graphics/LightEnv.h"
#include "renderer/Renderer.h"

namespace {

ExtensionQuery AllBut(std::set<std::string> missing)
{
	// The set is captured by value, so the query stays valid after the call that made it. An empty
	// set means that every extension is reported as present.
	return [missing](const char* ext) { return missing.count(ext) == 0; };
}

TEST(RendererCaps, ProbeTable)
{
	struct SCase
	{
		const char* name;
		std::set<std::string> missing;
		int units;
		bool noVBO;
		SRendererCaps expected;
	};
	// The arguments are all bools in the order of the fields below, so two swapped values would
	// still compile.
	auto caps = [](bool vbo, bool arb, bool arbShadow, bool vs, bool fs, bool shadows) {
		SRendererCaps c;
		c.m_VBO = vbo; c.m_ARBProgram = arb; c.m_ARBProgramShadow = arbShadow;
		c.m_VertexShader = vs; c.m_FragmentShader = fs; c.m_Shadows = shadows;
		return c;
	};
	// Each row takes one thing away from a full set, so the flags that turn false show what
	// depends on it. Losing GL_ARB_fragment_program, for example, also costs the program shadows,
	// and three texture units switch shadows off with every extension present.
	const SCase cases[] = {
		{ "everything", {}, 8, false, caps(true, true, true, true, true, true) },
		{ "the novbo option", {}, 8, true, caps(false, true, true, true, true, true) },
		{ "no VBO extension", { "GL_ARB_vertex_buffer_object" }, 8, false, caps(false, true, true, true, true, true) },
		{ "no fragment programs", { "GL_ARB_fragment_program" }, 8, false, caps(true, false, false, true, true, true) },
		{ "no program shadows", { "GL_ARB_fragment_program_shadow" }, 8, false, caps(true, true, false, true, true, true) },
		{ "no GLSL language", { "GL_ARB_shading_language_100" }, 8, false, caps(true, true, true, false, false, true) },
		{ "no fragment shader", { "GL_ARB_fragment_shader" }, 8, false, caps(true, true, true, true, false, true) },
		{ "no framebuffer objects", { "GL_EXT_framebuffer_object" }, 8, false, caps(true, true, true, true, true, false) },
		{ "three texture units", {}, 3, false, caps(true, true, true, true, true, false) },
	};
	for (const SCase& c : cases)
	{
		const SRendererCaps got = ProbeRendererCaps(AllBut(c.missing), c.units, c.noVBO);
		// Compared field by field so that a failure points at the flag; a new capability needs its
		// own line here.
		EXPECT_EQ(c.expected.m_VBO, got.m_VBO) << c.name;
		EXPECT_EQ(c.expected.m_ARBProgram, got.m_ARBProgram) << c.name;
		EXPECT_EQ(c.expected.m_ARBProgramShadow, got.m_ARBProgramShadow) << c.name;
		EXPECT_EQ(c.expected.m_VertexShader, got.m_VertexShader) << c.name;
		EXPECT_EQ(c.expected.m_FragmentShader, got.m_FragmentShader) << c.name;
		EXPECT_EQ(c.expected.m_Shadows, got.m_Shadows) << c.name;
	}
}

TEST(RendererRouting, ModelSlotTable)
{
	struct SCase
	{
		bool colour, alpha, bones;
		EModelSlot slot;
	};
	// All eight combinations are listed. Bones choose between the plain and the instancing slot,
	// except for transparent models, which share one slot.
	const SCase cases[] = {
		{ false, false, true, MODELSLOT_NORMAL },
		{ false, false, false, MODELSLOT_NORMAL_INSTANCING },
		{ true, false, true, MODELSLOT_PLAYER },
		{ true, false, false, MODELSLOT_PLAYER_INSTANCING },
		// Player colour wins over alpha.
		{ true, true, true, MODELSLOT_PLAYER },
		{ true, true, false, MODELSLOT_PLAYER_INSTANCING },
		{ false, true, true, MODELSLOT_TRANSPARENT },
		{ false, true, false, MODELSLOT_TRANSPARENT },
	};
	for (const SCase& c : cases)
		EXPECT_EQ(c.slot, ChooseModelSlot(c.colour, c.alpha, c.bones))
			<< "colour " << c.colour << ", alpha " << c.alpha << ", bones " << c.bones;
}

TEST(RendererShaders, DefineSets)
{
	CRenderer::Options options;
	SRendererCaps caps;
	caps.m_ARBProgramShadow = true;
	CLightEnv light;

	// PCF without shadows adds nothing.
	options.m_ShadowPCF = true;
	CRenderer::SShaderDefines defines = CRenderer::BuildShaderDefines(options, caps, nullptr);
	EXPECT_TRUE(defines.empty.empty());
	EXPECT_TRUE(defines.basic.empty());
	// The extra parentheses keep the commas inside the braces from splitting the macro's
	// arguments.
	EXPECT_EQ((CShaderDefines{ { "USE_OBJECTCOLOR", "1" } }), defines.colored);
	EXPECT_EQ((CShaderDefines{ { "USE_TRANSPARENT", "1" } }), defines.transparent);

	options.m_Shadows = true;
	defines = CRenderer::BuildShaderDefines(options, caps, &light);
	EXPECT_EQ((CShaderDefines{ { "USE_SHADOW", "1" }, { "USE_FP_SHADOW", "1" }, { "USE_SHADOW_PCF", "1" },
		{ "LIGHTING_MODEL_standard", "1" } }), defines.basic);
	// The four defines of the basic set plus USE_OBJECTCOLOR.
	EXPECT_EQ(5u, defines.colored.size());

	// Without program shadows neither the program-shadow nor the PCF define.
	caps.m_ARBProgramShadow = false;
	// PCF is still switched on from above; the light is null again, so the lighting model's define
	// goes too.
	defines = CRenderer::BuildShaderDefines(options, caps, nullptr);
	EXPECT_EQ((CShaderDefines{ { "USE_SHADOW", "1" } }), defines.basic);
}

}
