/*
 * Builds and drives GPU programs written in ARB assembly, and holds the helpers shared by other
 * kinds of program. Reload reads the two files, runs both through one preprocessor and loads each
 * text into a GL program object made in the constructor, so a recompile keeps the same GL names.
 * Drawing code calls Bind first, then sets uniforms and textures, then calls Unbind. The
 * convenience Uniform overloads resolve a name through GetUniformBinding, widen their value to
 * four floats where needed, and end in one of the two virtual Uniform methods.
 */
#include "graphics/ShaderProgram.h"

#include <cstdlib>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Overlay.h"
#include "kt/Preprocessor.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "maths/Matrix3D.h"
#include "maths/Vector3D.h"

namespace {

class CShaderProgramARB : public CShaderProgram
{
public:
	CShaderProgramARB(const Path& vertexFile, const Path& fragmentFile, const CShaderDefines& defines,
		const std::map<CStr8, int>& vertexIndexes, const std::map<CStr8, int>& fragmentIndexes, int streamflags)
		: CShaderProgram(streamflags), m_VertexFile(vertexFile), m_FragmentFile(fragmentFile), m_Defines(defines),
		  m_VertexIndexes(vertexIndexes), m_FragmentIndexes(fragmentIndexes), m_VertexProgram(0), m_FragmentProgram(0)
	{
		// Only reserves the names; they hold no program text until Reload.
		pglGenProgramsARB(1, &m_VertexProgram);
		pglGenProgramsARB(1, &m_FragmentProgram);
	}

	~CShaderProgramARB() override
	{
		pglDeleteProgramsARB(1, &m_VertexProgram);
		pglDeleteProgramsARB(1, &m_FragmentProgram);
	}

	// Loads one text into its program object and reports whether GL accepted it. GL signals a bad
	// program string with GL_INVALID_OPERATION, so that error is the test.
	bool Compile(GLenum target, const char* targetName, GLuint program, const Path& file, const CStr8& code)
	{
		// Clears an error left by earlier GL calls, which would otherwise be taken for a compile
		// failure below.
		ogl_SquelchError(GL_INVALID_OPERATION);

		pglBindProgramARB(target, program);
		pglProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(code.length()), code.c_str());

		if (!ogl_SquelchError(GL_INVALID_OPERATION))
		{
			pglBindProgramARB(target, 0);
			return true;
		}

		GLint errorPosition = -1;
		glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
		// The preprocessor keeps lines, so a line of the text is a line of the file.
		int line = 0;
		if (errorPosition >= 0)
		{
			const size_t end = std::min(size_t(errorPosition) + 1, code.length());
			for (size_t i = 0; i < end; ++i)
				if (code[i] == '\n')
					++line;
		}
		const char* error = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
		LOGERROR(L"Failed to compile %hs program '%ls' (line %d):\n%hs", targetName, file.string().c_str(), line + 1,
			error ? error : "");
		return false;
	}

	// Expands macros and conditionals in one text. A failure is logged and gives an empty string,
	// which Compile then rejects because an ARB program must start with its header.
	CStr8 Preprocess(CPreprocessor& preprocessor, const CStr8& source, const Path& file)
	{
		size_t length = 0;
		char* output = preprocessor.Parse(source.data(), source.size(), length);
		if (!output)
		{
			LOGERROR(L"Shader preprocessing failed: '%ls'", file.string().c_str());
			return CStr8();
		}
		// Parse may return a pointer into the source itself or a separately allocated buffer. The
		// text is copied out first, and only a buffer outside the source is freed.
		CStr8 result(output, length);
		if (!(output >= source.data() && output < source.data() + source.size()))
			free(output);
		return result;
	}

	void Reload() override
	{
		// Cleared first, so that each early return below leaves the program invalid. Both files
		// are read before anything is compiled, so a file that fails to load leaves the GL
		// programs as they were.
		m_IsValid = false;

		CVFSFile vertexFile;
		if (vertexFile.Load(g_VFS, m_VertexFile) != KTRETURN_OK)
			return;
		CVFSFile fragmentFile;
		if (fragmentFile.Load(g_VFS, m_FragmentFile) != KTRETURN_OK)
			return;

		// One preprocessor for both texts: a macro the vertex text defines
		// stays defined for the fragment text. It borrows the define
		// strings, which m_Defines keeps for its whole life.
		CPreprocessor preprocessor;
		for (const auto& define : m_Defines)
			preprocessor.Define(define.first.c_str(), define.first.length(), define.second.c_str(), define.second.length());

		const CStr8 vertexSource = vertexFile.GetAsString();
		const CStr8 fragmentSource = fragmentFile.GetAsString();
		// The vertex text must go first, since its macros carry over to the fragment text.
		const CStr8 vertexCode = Preprocess(preprocessor, vertexSource, m_VertexFile);
		const CStr8 fragmentCode = Preprocess(preprocessor, fragmentSource, m_FragmentFile);

		if (!Compile(GL_VERTEX_PROGRAM_ARB, "vertex", m_VertexProgram, m_VertexFile, vertexCode))
			return;
		if (!Compile(GL_FRAGMENT_PROGRAM_ARB, "fragment", m_FragmentProgram, m_FragmentFile, fragmentCode))
			return;
		m_IsValid = true;
	}

	// Must precede Uniform, which writes to whatever programs are bound to the two targets.
	void Bind() override
	{
		glEnable(GL_VERTEX_PROGRAM_ARB);
		glEnable(GL_FRAGMENT_PROGRAM_ARB);
		pglBindProgramARB(GL_VERTEX_PROGRAM_ARB, m_VertexProgram);
		pglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, m_FragmentProgram);
	}

	void Unbind() override
	{
		glDisable(GL_VERTEX_PROGRAM_ARB);
		glDisable(GL_FRAGMENT_PROGRAM_ARB);
		pglBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
		pglBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
	}

	int GetUniformVertexIndex(const char* id) const
	{
		return FindIndex(m_VertexIndexes, id);
	}

	int GetUniformFragmentIndex(const char* id) const
	{
		return FindIndex(m_FragmentIndexes, id);
	}

	// Samplers and fragment parameters share one map, so a sampler's index is its texture unit.
	bool HasTexture(const char* id) override
	{
		return GetUniformFragmentIndex(id) != -1;
	}

	void BindTexture(const char* id, Handle tex) override
	{
		BindTextureToUnit(GetUniformFragmentIndex(id), tex);
	}

	void BindTexture(const char* id, GLuint tex) override
	{
		BindTextureToUnit(GetUniformFragmentIndex(id), tex);
	}

	// A name may exist in one stage only: vertex index 3 with no fragment index packs to
	// 0xFFFF0003, which reads back as 3 and -1.
	Binding GetUniformBinding(const char* id) override
	{
		return Binding(GetUniformVertexIndex(id), GetUniformFragmentIndex(id));
	}

	// Sets the parameter in each stage that has it; a name in both maps is written twice, and an
	// inactive binding does nothing.
	void Uniform(Binding id, float v0, float v1, float v2, float v3) override
	{
		if (id.Vertex() != -1)
			pglProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, GLuint(id.Vertex()), v0, v1, v2, v3);
		if (id.Fragment() != -1)
			pglProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, GLuint(id.Fragment()), v0, v1, v2, v3);
	}

	// A matrix fills four consecutive parameters from its index on, so the index maps must leave
	// the next three free. At index 5, row 2 goes to parameter 7 as v[2], v[6], v[10], v[14].
	void Uniform(Binding id, const CMatrix3D& v) override
	{
		// Row r is the elements r, 4 + r, 8 + r, 12 + r of the column-major storage.
		for (GLenum target : { GLenum(GL_VERTEX_PROGRAM_ARB), GLenum(GL_FRAGMENT_PROGRAM_ARB) })
		{
			const int index = target == GL_VERTEX_PROGRAM_ARB ? id.Vertex() : id.Fragment();
			if (index == -1)
				continue;
			for (int row = 0; row < 4; ++row)
				pglProgramLocalParameter4fARB(target, GLuint(index + row), v[row], v[4 + row], v[8 + row], v[12 + row]);
		}
	}

	using CShaderProgram::Uniform;

private:
	// The paths, defines and index maps are kept so that Reload can rebuild the program without
	// its caller.
	Path m_VertexFile;
	Path m_FragmentFile;
	CShaderDefines m_Defines;
	std::map<CStr8, int> m_VertexIndexes;
	std::map<CStr8, int> m_FragmentIndexes;
	GLuint m_VertexProgram;
	GLuint m_FragmentProgram;
};

} // namespace

// The only way to make an ARB program from outside, since its class is local to this file.
CShaderProgram* CShaderProgram::ConstructARB(const Path& vertexFile, const Path& fragmentFile,
	const CShaderDefines& defines, const std::map<CStr8, int>& vertexIndexes,
	const std::map<CStr8, int>& fragmentIndexes, int streamflags)
{
	return new CShaderProgramARB(vertexFile, fragmentFile, defines, vertexIndexes, fragmentIndexes, streamflags);
}

int CShaderProgram::FindIndex(const std::map<CStr8, int>& indexes, const char* id)
{
	// Builds a temporary string for the search, a cost that callers avoid by keeping a Binding.
	const auto it = indexes.find(id);
	return it == indexes.end() ? -1 : it->second;
}

void CShaderProgram::BindTextureToUnit(int unit, GLuint tex)
{
	if (unit == -1)
		return;
	// The GL unit constants are consecutive, so unit 2 is GL_TEXTURE2.
	pglActiveTextureARB(GLenum(GL_TEXTURE0 + unit));
	glBindTexture(GL_TEXTURE_2D, tex);
}

void CShaderProgram::BindTextureToUnit(int unit, Handle tex)
{
	if (unit == -1)
		return;
	(void)ogl_tex_bind(tex, size_t(unit));
}

// The value is repeated in all four components: 3 arrives as (3, 3, 3, 3).
void CShaderProgram::Uniform(Binding id, int v)
{
	Uniform(id, float(v), float(v), float(v), float(v));
}

void CShaderProgram::Uniform(Binding id, float v)
{
	Uniform(id, v, v, v, v);
}

// The fourth component is 0, so a program that needs w = 1 has to supply it itself.
void CShaderProgram::Uniform(Binding id, const CVector3D& v)
{
	Uniform(id, v.X, v.Y, v.Z, 0.0f);
}

void CShaderProgram::Uniform(Binding id, const CColor& v)
{
	Uniform(id, v.r, v.g, v.b, v.a);
}

// The overloads taking a name forward to the Binding ones. An unknown name becomes the binding
// (-1, -1), and what happens then is up to the program's own Uniform.
void CShaderProgram::Uniform(const char* id, int v)
{
	Uniform(GetUniformBinding(id), v);
}

void CShaderProgram::Uniform(const char* id, float v)
{
	Uniform(GetUniformBinding(id), v);
}

void CShaderProgram::Uniform(const char* id, const CVector3D& v)
{
	Uniform(GetUniformBinding(id), v);
}

void CShaderProgram::Uniform(const char* id, const CColor& v)
{
	Uniform(GetUniformBinding(id), v);
}

void CShaderProgram::Uniform(const char* id, float v0, float v1, float v2, float v3)
{
	Uniform(GetUniformBinding(id), v0, v1, v2, v3);
}

void CShaderProgram::Uniform(const char* id, const CMatrix3D& v)
{
	Uniform(GetUniformBinding(id), v);
}
