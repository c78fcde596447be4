/*
 * Emulates the overlay line shader with three chained fixed-function texture units. Bind sets up
 * the chain, in which each unit works on the result of the one before, and Unbind switches the
 * units off again. The two uniforms are not kept in the object: Uniform writes them straight into
 * GL state, the colour into unit 1 and the line-of-sight transform into unit 2. ConstructFFP picks
 * the program by its id.
 */
#include "graphics/ShaderProgram.h"

#include "kt/CLogger.h"
#include "lib/debug.h"
#include "lib/ogl.h"

namespace {

// A shader emulated with fixed-function state, for drivers without
// programmable shading. One index map holds both uniform ids and texture units.
class CShaderProgramFFP : public CShaderProgram
{
public:
	explicit CShaderProgramFFP(int streamflags) : CShaderProgram(streamflags) {}

	// There is nothing to compile, but the base class starts out invalid, so this call is still
	// needed before use.
	void Reload() override
	{
		m_IsValid = true;
	}

	int GetUniformIndex(const char* id) const
	{
		return FindIndex(m_UniformIndexes, id);
	}

	bool HasTexture(const char* id) override
	{
		return GetUniformIndex(id) != -1;
	}

	void BindTexture(const char* id, Handle tex) override
	{
		BindTextureToUnit(GetUniformIndex(id), tex);
	}

	void BindTexture(const char* id, GLuint tex) override
	{
		BindTextureToUnit(GetUniformIndex(id), tex);
	}

	// The vertex half is always -1; ids travel in the fragment half, where Uniform reads them.
	Binding GetUniformBinding(const char* id) override
	{
		return Binding(-1, GetUniformIndex(id));
	}

	using CShaderProgram::Uniform;

protected:
	// Filled by the derived class's constructor.
	std::map<CStr8, int> m_UniformIndexes;
};

// Textured overlay lines: the base texture, the player's colour mixed in
// where the mask says, darkened by the line-of-sight texture.
class CShaderProgramFFP_OverlayLine : public CShaderProgramFFP
{
	// These ids overlap the texture units: losTransform and baseTex are both 0, objectColor and
	// maskTex both 1. The method called decides the meaning, since Uniform reads the number as an
	// id and BindTexture as a unit.
	enum
	{
		ID_losTransform = 0,
		ID_objectColor = 1
	};

public:
	// Unit 2 needs no UV stream, because its coordinates are generated from the position.
	CShaderProgramFFP_OverlayLine() : CShaderProgramFFP(STREAM_POS | STREAM_UV0 | STREAM_UV1)
	{
		m_UniformIndexes["losTransform"] = ID_losTransform;
		m_UniformIndexes["objectColor"] = ID_objectColor;
		m_UniformIndexes["baseTex"] = 0;
		m_UniformIndexes["maskTex"] = 1;
		m_UniformIndexes["losTex"] = 2;
	}

	// Leaves the unit it wrote to active. With v0 = 0.01 and v1 = 0.5, a vertex at x = 20, z = 30
	// gets s = 0.7 and t = 0.8. The planes apply to object coordinates, so vertices must be
	// submitted in world space. An unknown name arrives as -1 and ends in the warning.
	void Uniform(Binding id, float v0, float v1, float v2, float v3) override
	{
		// s = v0 * x + v1 and t = v0 * z + v1 over world coordinates.
		if (id.Fragment() == ID_losTransform)
		{
			pglActiveTextureARB(GL_TEXTURE2);
			const GLfloat s[4] = { v0, 0.f, 0.f, v1 };
			const GLfloat t[4] = { 0.f, 0.f, v0, v1 };
			glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
			glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
		}
		else if (id.Fragment() == ID_objectColor)
		{
			pglActiveTextureARB(GL_TEXTURE1);
			const GLfloat color[4] = { v0, v1, v2, v3 };
			glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
		}
		else
			debug_warn(L"Invalid id");
	}

	// Neither uniform here is a matrix; the override exists because the base method is pure
	// virtual.
	void Uniform(Binding /*id*/, const CMatrix3D& /*v*/) override
	{
		debug_warn(L"Not implemented");
	}

	using CShaderProgramFFP::Uniform;

	// Sets neither the object colour nor the line-of-sight planes; those come from Uniform.
	void Bind() override
	{
		// RGB and alpha of the base texture.
		pglActiveTextureARB(GL_TEXTURE0);
		glEnable(GL_TEXTURE_2D);
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);

		// The mask mixes the object colour over the base.
		pglActiveTextureARB(GL_TEXTURE1);
		glEnable(GL_TEXTURE_2D);
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
		// Interpolation gives source0 * source2 + source1 * (1 - source2), per channel. With
		// colour 1.0, base 0.2 and mask 0.25 the result is 0.25 + 0.15 = 0.4.
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_TEXTURE);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
		// Alpha is the object colour's alpha times the base's, so that colour can fade the whole
		// line; the mask's alpha is unused.
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);

		// Darkened by the line-of-sight texture, its coordinates from world x and z.
		pglActiveTextureARB(GL_TEXTURE2);
		glEnable(GL_TEXTURE_2D);
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
		glEnable(GL_TEXTURE_GEN_S);
		glEnable(GL_TEXTURE_GEN_T);
		glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
		glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
		// The factor is the texture's alpha, not its colour: 0.4 with alpha 0.5 becomes 0.2.
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_ALPHA);
		// Alpha passes through, so darkening does not change transparency.
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
		glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
		glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
	}

	// Coordinate generation must go off too, or the next user of unit 2 would get generated
	// coordinates. Working downwards leaves unit 0 active.
	void Unbind() override
	{
		pglActiveTextureARB(GL_TEXTURE2);
		glDisable(GL_TEXTURE_2D);
		glDisable(GL_TEXTURE_GEN_S);
		glDisable(GL_TEXTURE_GEN_T);

		pglActiveTextureARB(GL_TEXTURE1);
		glDisable(GL_TEXTURE_2D);

		pglActiveTextureARB(GL_TEXTURE0);
		glDisable(GL_TEXTURE_2D);
	}
};

} // namespace

// The id must match exactly, including case.
CShaderProgram* CShaderProgram::ConstructFFP(const std::string& id)
{
	if (id == "overlayline")
		return new CShaderProgramFFP_OverlayLine();

	LOGERROR(L"CShaderProgram::ConstructFFP: Invalid id '%hs'", id.c_str());
	return nullptr;
}
