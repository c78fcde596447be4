#ifndef INCLUDED_RENDERERCAPS
#define INCLUDED_RENDERERCAPS

/*
What the graphics card offers the renderer, probed by extension name when the
renderer opens. Kept apart from the GL so that the rules can be checked for
drivers other than this machine's: the probe asks a query function, which is
ogl_HaveExtension in the game and anything in tests.
*/

#include <functional>

struct SRendererCaps
{
	// Buffer objects for the vertex pool (off also when the "novbo" option is set).
	bool m_VBO = false;
	// ARB vertex and fragment programs: the shader render path.
	bool m_ARBProgram = false;
	bool m_ARBProgramShadow = false;
	bool m_VertexShader = false;
	// GLSL fragment shaders: fancy water.
	bool m_FragmentShader = false;
	// Depth textures in framebuffer objects with at least 4 texture units.
	bool m_Shadows = false;
};

typedef std::function<bool(const char* extension)> ExtensionQuery;

SRendererCaps ProbeRendererCaps(const ExtensionQuery& haveExtension, int maxTextureUnits, bool noVBO);

#endif
