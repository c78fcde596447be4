#ifndef INCLUDED_OGL_SHADER
#define INCLUDED_OGL_SHADER

// GLSL shaders and linked programs as resource handles.
//
// Ogl_Shader is one compiled vertex or fragment shader made from a source
// file; Ogl_Program is one linked program described by a small XML file:
//
//   <Program>
//     <Shaders>
//       <Shader type="VERTEX_SHADER">shaders/water.vs</Shader>
//       <Shader type="FRAGMENT_SHADER">shaders/water.fs</Shader>
//     </Shaders>
//   </Program>
//
// Both are cached by path in the handle manager and rebuilt when their file
// changes. A program leaves its shaders compiled in the cache without a
// reference, so programs naming the same file attach the same shader object.
// A changed shader file recompiles that shader but does not relink the
// programs using it; a changed program file rebuilds the program.
//
// The XML is read through the engine's binary XML cache, which stands above
// this library: the engine installs an IOglProgramFileReader at start-up.
// Without one, programs fail to load (reported).
//
// Compile and link logs go to the debug output. Main thread only (GL context).

#include <map>
#include <string>
#include <vector>

#include "lib/file/vfs/vfs.h"
#include "lib/ogl.h"
#include "lib/res/h_mgr.h"

namespace ERR {
const Status SHADER_CREATE_FAILED = -120200;
const Status SHADER_COMPILE_FAILED = -120201;
const Status SHADER_INVALID_REFERENCE = -120202;
const Status SHADER_LINK_FAILED = -120203;
const Status SHADER_INVALID_PROGRAM = -120204;
}

// One element of a program file as the reader hands it over: its name in
// lower case (names match without regard to case), its attributes (values
// UTF-8) and its text (UTF-8).
struct OglProgramFileElement
{
	std::string name;
	std::map<std::string, std::string> attributes;
	std::string text;
	std::vector<OglProgramFileElement> children;
};

// What the program handles need from the layers above: the XML of a program
// file and the log.
class IOglProgramFileReader
{
public:
	virtual ~IOglProgramFileReader() {}
	// The document's root; false when the file is missing or not XML (the
	// reader logs why).
	virtual bool Read(const PIVFS& vfs, const Path& pathname, OglProgramFileElement& root) = 0;
	virtual void LogError(const std::wstring& message) = 0;
	virtual void LogWarning(const std::wstring& message) = 0;
};

// The reader of every later program load; null removes it. Not owned.
void ogl_program_set_file_reader(IOglProgramFileReader* reader);

// A program built from the XML file at path (cached by path, reloadable), or
// the failure of building it.
Handle ogl_program_load(const PIVFS& vfs, const Path& pathname);
Status ogl_program_free(Handle& h);

// Makes the program current. 0 selects none (fixed function) and succeeds; a
// handle that does not resolve selects none too and is ERR::INVALID_HANDLE.
Status ogl_program_use(Handle h);

// GL's location of a uniform or vertex attribute of the program (-1 when it
// has none). A negative handle is reported and returned; one that does not
// resolve is ERR::INVALID_HANDLE (both cut to 32 bits).
i32 ogl_program_get_uniform_location(Handle h, const char* name);
i32 ogl_program_get_attrib_location(Handle h, const char* name);

// A shader of type (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) compiled from the
// source file at path.
Handle ogl_shader_load(const PIVFS& vfs, const Path& pathname, GLenum type);
Status ogl_shader_free(Handle& h);

// Attaches the shader's GL object to the program object.
Status ogl_shader_attach(GLuint program, Handle shader);

#endif // INCLUDED_OGL_SHADER
