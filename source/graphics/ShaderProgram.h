#ifndef INCLUDED_SHADERPROGRAM
#define INCLUDED_SHADERPROGRAM

// The one interface through which the renderer drives a GPU program: bind
// it, set named uniforms, bind textures to named samplers, and learn which
// vertex streams it reads.
//
// Two families implement it. ARB programs are a vertex and a fragment
// assembly program read from files, run through the shader preprocessor with
// the program's defines (one file, many variants) and compiled with the
// GL_ARB_vertex_program and GL_ARB_fragment_program entry points. Fixed-
// function programs emulate a shader with texture environment state; the
// only one is "overlayline".
//
// A program is made by a factory and compiled by Reload, which the shader
// manager calls again whenever one of its files changes: the object stays
// the same, so every technique and cache entry holding it sees the new code.
// A program whose Reload failed is not valid and must not be drawn with.
//
// Main thread only (the thread that owns the GL context).

#include <map>

#include "kt/CStr.h"
#include "lib/path.h"
#include "lib/types.h"

typedef i64 Handle;
typedef unsigned int GLuint;
struct CColor;
class CMatrix3D;
class CVector3D;

typedef std::map<CStr8, CStr8> CShaderDefines;

class CShaderProgram
{
	NONCOPYABLE(CShaderProgram);

public:
	// Vertex streams a program reads (GetStreamFlags).
	enum
	{
		STREAM_POS = 1,
		STREAM_NORMAL = 2,
		STREAM_COLOR = 4,
		STREAM_UV0 = 8,
		STREAM_UV1 = 16,
		STREAM_UV2 = 32,
		STREAM_UV3 = 64
	};

	// Where a named uniform lives: the vertex program's parameter index in
	// the low 16 bits, the fragment program's in the high 16 bits, each a
	// signed 16-bit value, -1 where that stage lacks it. Looked up once with
	// GetUniformBinding and passed to Uniform many times.
	struct Binding
	{
		Binding(int vertex, int fragment) : packed(u32(u16(vertex)) | (u32(u16(fragment)) << 16)) {}
		int Vertex() const { return i16(packed & 0xFFFF); }
		int Fragment() const { return i16(packed >> 16); }
		bool Active() const { return packed != 0xFFFFFFFFu; }

		u32 packed;
	};

	// An ARB program over the two files (VFS paths). vertexIndexes and
	// fragmentIndexes map uniform names to program-local parameter indexes;
	// the fragment indexes also serve as texture units for samplers. The
	// caller owns the result; it is not compiled until Reload.
	static CShaderProgram* ConstructARB(const Path& vertexFile, const Path& fragmentFile, const CShaderDefines& defines,
		const std::map<CStr8, int>& vertexIndexes, const std::map<CStr8, int>& fragmentIndexes, int streamflags);

	// The fixed-function program of that id ("overlayline"); null (and
	// logged) for any other id. The caller owns the result.
	static CShaderProgram* ConstructFFP(const std::string& id);

	virtual ~CShaderProgram() {}

	// (Re)builds the program; IsValid tells whether it succeeded.
	virtual void Reload() = 0;

	virtual void Bind() = 0;
	virtual void Unbind() = 0;

	// Whether the program has a sampler of that name.
	virtual bool HasTexture(const char* id) = 0;
	// Binds a GL texture handle (ogl_tex) to the sampler's unit (nothing
	// when the program has no such sampler).
	virtual void BindTexture(const char* id, Handle tex) = 0;
	// Binds a GL texture name to the sampler's unit (nothing when the
	// program has no such sampler).
	virtual void BindTexture(const char* id, GLuint tex) = 0;

	virtual Binding GetUniformBinding(const char* id) = 0;
	virtual void Uniform(Binding id, float v0, float v1, float v2, float v3) = 0;
	virtual void Uniform(Binding id, const CMatrix3D& v) = 0;

	bool IsValid() const { return m_IsValid; }
	int GetStreamFlags() const { return m_StreamFlags; }

	void Uniform(Binding id, int v);
	void Uniform(Binding id, float v);
	void Uniform(Binding id, const CVector3D& v);
	void Uniform(Binding id, const CColor& v);

	// By name: looks the binding up each time.
	void Uniform(const char* id, int v);
	void Uniform(const char* id, float v);
	void Uniform(const char* id, const CVector3D& v);
	void Uniform(const char* id, const CColor& v);
	void Uniform(const char* id, float v0, float v1, float v2, float v3);
	void Uniform(const char* id, const CMatrix3D& v);

protected:
	explicit CShaderProgram(int streamflags) : m_IsValid(false), m_StreamFlags(streamflags) {}

	// The index of a name, or -1.
	static int FindIndex(const std::map<CStr8, int>& indexes, const char* id);
	// Binds tex as the 2D texture of the unit, which stays active; nothing for unit -1.
	static void BindTextureToUnit(int unit, GLuint tex);
	static void BindTextureToUnit(int unit, Handle tex);

	bool m_IsValid;
	int m_StreamFlags;
};

#endif // INCLUDED_SHADERPROGRAM
