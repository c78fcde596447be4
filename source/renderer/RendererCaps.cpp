/*
 * Turns extension names, the texture unit count and the novbo setting into capability flags; it
 * makes no GL calls of its own and asks everything through the query passed in.
 */
#include "renderer/RendererCaps.h"

SRendererCaps ProbeRendererCaps(const ExtensionQuery& have, int maxTextureUnits, bool noVBO)
{
	SRendererCaps caps;
	caps.m_VBO = !noVBO && have("GL_ARB_vertex_buffer_object");
	caps.m_ARBProgram = have("GL_ARB_vertex_program") && have("GL_ARB_fragment_program");
	caps.m_ARBProgramShadow = caps.m_ARBProgram && have("GL_ARB_fragment_program_shadow");
	const bool glsl = have("GL_ARB_shader_objects") && have("GL_ARB_shading_language_100");
	caps.m_VertexShader = glsl && have("GL_ARB_vertex_shader");
	caps.m_FragmentShader = glsl && have("GL_ARB_fragment_shader");
	// Three texture units are too few and four are enough.
	caps.m_Shadows = have("GL_ARB_shadow") && have("GL_ARB_depth_texture") && have("GL_EXT_framebuffer_object")
		&& maxTextureUnits > 3;
	return caps;
}
