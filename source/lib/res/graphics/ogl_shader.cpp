/*
 * Builds GLSL programs from program files and shader sources, keeping the GL objects in handle
 * slots. ogl_program_load leads to Ogl_Program_reload, which has the installed reader parse the
 * file, lets do_load_shader compile and attach each listed shader, and links last. In both slot
 * types an id of 0 means that there is no GL object: the reload functions return early when it is
 * nonzero, and the destructors set it back to 0. A reader must be installed before the first
 * program load, while shaders on their own load without one.
 */
#include "lib/res/graphics/ogl_shader.h"

#include <cstring>
#include <strings.h>

#include "lib/debug.h"
#include "lib/timer.h"
#include "lib/utf8.h"

static const StatusDefinition oglShaderStatusDefinitions[] = {
	{ ERR::SHADER_CREATE_FAILED, L"Shader creation failed", 0 },
	{ ERR::SHADER_COMPILE_FAILED, L"Shader compile failed", 0 },
	{ ERR::SHADER_INVALID_REFERENCE, L"Invalid shader reference", 0 },
	{ ERR::SHADER_LINK_FAILED, L"Shader linking failed", 0 },
	{ ERR::SHADER_INVALID_PROGRAM, L"Invalid shader program reference", 0 },
};
STATUS_ADD_DEFINITIONS(STATUS_MODULE_SHADERS, oglShaderStatusDefinitions);

TIMER_ADD_CLIENT(tc_compileShader);
TIMER_ADD_CLIENT(tc_linkProgram);

namespace {

// Not owned, so it must outlive its use here. Besides parsing, it receives the messages of
// LogError and LogWarning, which go to the debug output while this is null.
IOglProgramFileReader* s_Reader = nullptr;

std::wstring Wide(const std::string& utf8)
{
	return wstring_from_utf8(utf8);
}

void LogError(const std::wstring& message)
{
	if (s_Reader)
		s_Reader->LogError(message);
	else
		debug_printf(L"%ls\n", message.c_str());
}

void LogWarning(const std::wstring& message)
{
	if (s_Reader)
		s_Reader->LogWarning(message);
	else
		debug_printf(L"%ls\n", message.c_str());
}

} // namespace

//-----------------------------------------------------------------------------
// Shaders

struct Ogl_Shader
{
	// Comes from the load call and stays in the slot, so a recompile uses the same type.
	GLenum type;
	u64 id;
};

H_TYPE_DEFINE(Ogl_Shader);

static void Ogl_Shader_init(Ogl_Shader* shdr, va_list args)
{
	// Must match the extra argument that ogl_shader_load passes to h_alloc in type and position;
	// va_arg cannot check either.
	shdr->type = va_arg(args, GLenum);
}

// Compiles the source file into a new shader object. When the compile fails the object is deleted
// and id returns to 0, so a nonzero id after this call stands for a compiled shader.
static Status Ogl_Shader_reload(Ogl_Shader* shdr, const PIVFS& vfs, const Path& pathname, Handle /*h*/)
{
	if (shdr->id)
		return INFO::OK;

	std::shared_ptr<u8> file;
	size_t fileSize = 0;
	RETURN_STATUS_IF_ERR(vfs->LoadFile(pathname, file, fileSize));

	const GLuint id = pglCreateShaderObjectARB(shdr->type);
	if (!id)
		WARN_RETURN(ERR::SHADER_CREATE_FAILED);
	shdr->id = id;

	{
		// The block limits the timing to handing over the source and compiling, without the file
		// access before it or the log output after it.
		TIMER_ACCRUE(tc_compileShader);
		const GLchar* source = reinterpret_cast<const GLchar*>(file.get());
		// GL gets an explicit length because the file's bytes need not end in a zero.
		const GLint length = GLint(fileSize);
		pglShaderSourceARB(id, 1, &source, &length);
		pglCompileShaderARB(id);
	}

	// A type the driver does not know: nothing was made worth a report.
	if (ogl_SquelchError(GL_INVALID_ENUM))
	{
		pglDeleteShader(id);
		shdr->id = 0;
		return ERR::FUNCTION_FAILED;
	}

	std::wstring typeName;
	if (shdr->type == GL_FRAGMENT_SHADER)
		typeName = L"FRAGMENT_SHADER";
	else if (shdr->type == GL_VERTEX_SHADER)
		typeName = L"VERTEX_SHADER";
	else
		typeName = std::to_wstring(unsigned(shdr->type));

	GLint compiled = 0, logLength = 0;
	pglGetShaderiv(id, GL_COMPILE_STATUS, &compiled);
	pglGetShaderiv(id, GL_INFO_LOG_LENGTH, &logLength);
	// GL counts the terminating zero in the length, so 1 means an empty log.
	if (logLength > 1)
	{
		std::string log(size_t(logLength), '\0');
		pglGetShaderInfoLog(id, logLength, nullptr, &log[0]);
		debug_printf(L"Compile log for shader %ls (type %ls):\n%hs", pathname.string().c_str(), typeName.c_str(), log.c_str());
	}

	// Tested after the log is printed, so a driver's warnings show up for shaders that did compile
	// too.
	if (compiled)
		return INFO::OK;

	debug_printf(L"Failed to compile shader %ls (type %ls)\n", pathname.string().c_str(), typeName.c_str());
	pglDeleteShader(id);
	shdr->id = 0;
	return ERR::SHADER_COMPILE_FAILED;
}

static void Ogl_Shader_dtor(Ogl_Shader* shdr)
{
	if (shdr->id)
	{
		// GL puts off the deletion while the shader is still attached to a program, so programs
		// already built from it keep working.
		pglDeleteShader(GLuint(shdr->id));
		shdr->id = 0;
	}
}

static Status Ogl_Shader_validate(const Ogl_Shader* /*shdr*/)
{
	return INFO::OK;
}

static Status Ogl_Shader_to_string(const Ogl_Shader* shdr, wchar_t* buf)
{
	// The caller's buffer must have room for 256 wide characters.
	swprintf(buf, 256, L"Ogl_Shader %p", static_cast<const void*>(shdr));
	return INFO::OK;
}

Handle ogl_shader_load(const PIVFS& vfs, const Path& pathname, GLenum type)
{
	return h_alloc(H_Ogl_Shader, vfs, pathname, 0, type);
}

Status ogl_shader_free(Handle& h)
{
	return h_free(h, H_Ogl_Shader);
}

Status ogl_shader_attach(GLuint program, Handle h)
{
	// A negative handle is the error code of a failed load and is returned unchanged.
	if (h < 0)
		WARN_RETURN(h);
	Ogl_Shader* shdr = static_cast<Ogl_Shader*>(h_user_data(h, H_Ogl_Shader));
	if (!shdr)
		WARN_RETURN(ERR::INVALID_HANDLE);
	// A slot can resolve and still have no GL object, since a failed compile sets id to 0.
	if (!shdr->id)
		WARN_RETURN(ERR::SHADER_INVALID_REFERENCE);
	pglAttachObjectARB(program, GLuint(shdr->id));
	return INFO::OK;
}

//-----------------------------------------------------------------------------
// Programs

struct Ogl_Program
{
	u64 id;
};

H_TYPE_DEFINE(Ogl_Program);

static void Ogl_Program_init(Ogl_Program* /*p*/, va_list /*args*/)
{
}

// Turns one shader element into an attached shader. p->id must already be a program object, and
// any error returned here ends the load of the whole program.
static Status do_load_shader(Ogl_Program* p, const PIVFS& vfs, const Path& programFile, const OglProgramFileElement& shader)
{
	const auto typeAttribute = shader.attributes.find("type");
	// A missing attribute and an empty one are treated alike.
	const std::string typeName = typeAttribute == shader.attributes.end() ? std::string() : typeAttribute->second;
	if (typeName.empty())
	{
		LogError(programFile.string() + L": Missing attribute \"type\" in element \"Shader\".");
		WARN_RETURN(ERR::CORRUPTED);
	}

	GLenum type;
	// Case does not matter: "vertex_shader" selects GL_VERTEX_SHADER as well.
	if (strcasecmp(typeName.c_str(), "VERTEX_SHADER") == 0)
		type = GL_VERTEX_SHADER;
	else if (strcasecmp(typeName.c_str(), "FRAGMENT_SHADER") == 0)
		type = GL_FRAGMENT_SHADER;
	else
	{
		LogError(programFile.string() + L": Unknown shader type \"" + Wide(typeName)
			+ L"\" (valid are: VERTEX_SHADER, FRAGMENT_SHADER).");
		WARN_RETURN(ERR::CORRUPTED);
	}

	const std::wstring shaderName = Wide(shader.text);
	if (shaderName.empty())
	{
		LogError(programFile.string() + L": Missing shader name.");
		WARN_RETURN(ERR::CORRUPTED);
	}

	// The program's own VFS: this library has no process-wide one, and the
	// engine loads programs through g_VFS anyway.
	Handle hshader = ogl_shader_load(vfs, Path(shaderName), type);
	RETURN_STATUS_IF_ERR(hshader);

	(void)ogl_shader_attach(GLuint(p->id), hshader);

	// The GL object stays attached; the shader stays compiled in the cache
	// for the next program naming the same file.
	ogl_shader_free(hshader);
	return INFO::OK;
}

// Creates the program object, attaches the shaders in file order and links. The first faulty
// element or failed shader ends the work before the link.
static Status Ogl_Program_reload(Ogl_Program* p, const PIVFS& vfs, const Path& pathname, Handle /*h*/)
{
	if (p->id)
		return INFO::OK;

	// The entry point is a pointer, null where the driver does not offer shader programs, so it is
	// tested before the call.
	ENSURE(pglCreateProgramObjectARB != NULL);
	if (!pglCreateProgramObjectARB)
		WARN_RETURN(ERR::NOT_SUPPORTED);

	const GLuint id = pglCreateProgramObjectARB();
	if (!id)
		WARN_RETURN(ERR::SHADER_CREATE_FAILED);
	// Stored before the file is read: do_load_shader attaches to p->id, and Ogl_Program_dtor needs
	// it to delete the object if a later step fails.
	p->id = id;

	OglProgramFileElement root;
	// Having no reader counts as an unreadable file.
	if (!s_Reader || !s_Reader->Read(vfs, pathname, root))
		WARN_RETURN(ERR::CORRUPTED);

	// The reader hands names over in lower case, so the comparisons use lower case although the
	// messages show the usual spelling.
	if (root.name != "program")
	{
		LogError(pathname.string() + L": XML root was not \"Program\".");
		WARN_RETURN(ERR::CORRUPTED);
	}

	for (const OglProgramFileElement& child : root.children)
	{
		// Strictness differs by level: a foreign element inside "shaders" fails the load, while an
		// unknown child of the root only gives a warning and is skipped.
		if (child.name == "shaders")
		{
			for (const OglProgramFileElement& shader : child.children)
			{
				if (shader.name != "shader")
				{
					LogError(pathname.string() + L": Only \"Shader\" may be child of \"Shaders\".");
					WARN_RETURN(ERR::CORRUPTED);
				}
				RETURN_STATUS_IF_ERR(do_load_shader(p, vfs, pathname, shader));
			}
		}
		else
			LogWarning(pathname.string() + L": Unknown child of \"Program\".");
	}

	{
		TIMER_ACCRUE(tc_linkProgram);
		// Has to follow all attachments, because a link takes in the shaders attached at that
		// moment.
		pglLinkProgramARB(id);
	}

	GLint linked = 0, logLength = 0;
	pglGetProgramiv(id, GL_LINK_STATUS, &linked);
	pglGetProgramiv(id, GL_INFO_LOG_LENGTH, &logLength);
	if (logLength > 1)
	{
		std::string log(size_t(logLength), '\0');
		pglGetProgramInfoLog(id, logLength, nullptr, &log[0]);
		debug_printf(L"Linker log for %ls:\n%hs\n", pathname.string().c_str(), log.c_str());
	}

	if (!linked)
	{
		debug_printf(L"Link failed for %ls\n", pathname.string().c_str());
		WARN_RETURN(ERR::SHADER_LINK_FAILED);
	}
	return INFO::OK;
}

static void Ogl_Program_dtor(Ogl_Program* p)
{
	if (p->id)
	{
		pglDeleteProgram(GLuint(p->id));
		p->id = 0;
	}
}

static Status Ogl_Program_validate(const Ogl_Program* /*p*/)
{
	return INFO::OK;
}

static Status Ogl_Program_to_string(const Ogl_Program* p, wchar_t* buf)
{
	swprintf(buf, 256, L"Ogl_Program %p", static_cast<const void*>(p));
	return INFO::OK;
}

void ogl_program_set_file_reader(IOglProgramFileReader* reader)
{
	s_Reader = reader;
}

Handle ogl_program_load(const PIVFS& vfs, const Path& pathname)
{
	return h_alloc(H_Ogl_Program, vfs, pathname, 0);
}

Status ogl_program_free(Handle& h)
{
	return h_free(h, H_Ogl_Program);
}

Status ogl_program_use(Handle h)
{
	if (!h)
	{
		pglUseProgramObjectARB(0);
		return INFO::OK;
	}

	Ogl_Program* p = static_cast<Ogl_Program*>(h_user_data(h, H_Ogl_Program));
	if (!p || !p->id)
	{
		// Selecting none keeps the previously used program from staying current and shading what
		// is drawn next.
		pglUseProgramObjectARB(0);
		WARN_RETURN(ERR::INVALID_HANDLE);
	}

	pglUseProgramObjectARB(GLuint(p->id));
	return INFO::OK;
}

namespace {

// A location query of the program's GL object, with the handle checks both
// queries share.
template<typename Query>
i32 ProgramLocation(Handle h, const char* name, Query query)
{
	if (h < 0)
	{
		DEBUG_WARN_ERR(h);
		return i32(h);
	}
	// A handle of 0 passes the test above and is left to this lookup, unlike in ogl_program_use,
	// where 0 is a valid choice.
	Ogl_Program* p = static_cast<Ogl_Program*>(h_user_data(h, H_Ogl_Program));
	if (!p)
	{
		DEBUG_WARN_ERR(ERR::INVALID_HANDLE);
		return i32(ERR::INVALID_HANDLE);
	}
	// For a name the program does not use, GL's -1 is passed on without a report.
	return query(GLuint(p->id), name);
}

} // namespace

i32 ogl_program_get_uniform_location(Handle h, const char* name)
{
	return ProgramLocation(h, name, [](GLuint id, const char* n) { return pglGetUniformLocationARB(id, n); });
}

i32 ogl_program_get_attrib_location(Handle h, const char* name)
{
	return ProgramLocation(h, name, [](GLuint id, const char* n) { return pglGetAttribLocationARB(id, n); });
}
