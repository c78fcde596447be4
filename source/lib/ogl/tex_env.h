#ifndef INCLUDED_OGL_TEX_ENV
#define INCLUDED_OGL_TEX_ENV

// The texture combiner of the active texture unit in one call: the RGB
// function over one or two sources (src1 ignored for GL_REPLACE) and the alpha
// function over one source. Leaves the constant colour as it is.

#include "lib/ogl.h"

inline void ogl_tex_env_combine(GLenum rgbFunc, GLenum src0, GLenum op0, GLenum src1, GLenum op1,
	GLenum alphaFunc, GLenum alphaSrc, GLenum alphaOp)
{
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
	glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, rgbFunc);
	glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, src0);
	glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, op0);
	if (rgbFunc != GL_REPLACE)
	{
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, src1);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, op1);
	}
	glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, alphaFunc);
	glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, alphaSrc);
	glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, alphaOp);
}

#endif
