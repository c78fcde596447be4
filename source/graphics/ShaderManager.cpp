/*
 * Hands out shader programs by name and defines, building each combination at its first request.
 * NewProgram makes either a fixed-function program or an ARB one, whose XML description it
 * validates and reduces to file names, defines, uniform locations and stream flags. ARB programs
 * are also listed under their two source files, so that a change to either reloads them in place
 * and callers can keep their pointers.
 */
#include "graphics/ShaderManager.h"

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/XMLWriter.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/debug.h"
#include "lib/timer.h"

TIMER_ADD_CLIENT(tc_ShaderValidation);

CShaderManager::CShaderManager()
{
	{
		TIMER_ACCRUE(tc_ShaderValidation);
		CVFSFile grammar;
		if (grammar.Load(g_VFS, L"shaders/program.rng") != KTRETURN_OK)
		{
			LOGERROR(L"Failed to read grammar shaders/program.rng");
			// Keeps m_Validator non-null, since NewProgram calls it without a check.
			m_Validator = std::make_shared<RelaxNGValidator>();
		}
		else
		{
			m_Validator = RelaxNGValidator::Shared(grammar.GetAsString());
			if (!m_Validator->HasGrammar())
				LOGERROR(L"Failed to load grammar shaders/program.rng");
		}
	}

	RegisterFileReloadFunc(ReloadChangedFileCB, this);
}

CShaderManager::~CShaderManager()
{
	// Must name the same function and pointer as the registration, or a later file change would
	// call into a destroyed manager.
	UnregisterFileReloadFunc(ReloadChangedFileCB, this);
}

std::shared_ptr<CShaderProgram> CShaderManager::LoadProgram(const char* name, const CShaderDefines& defines)
{
	// The key holds the caller's defines, not those that the description file adds.
	CacheKey key = { name, defines };
	const auto it = m_ProgramCache.find(key);
	if (it != m_ProgramCache.end())
		return it->second;

	std::shared_ptr<CShaderProgram> program;
	if (!NewProgram(name, defines, program))
	{
		LOGERROR(L"Failed to load shader '%hs'", name);
		program.reset();
	}

	// Failures are cached too, as null: a broken program is logged once and not tried again for
	// the same key. Callers must be ready for a null result.
	m_ProgramCache[key] = program;
	return program;
}

bool CShaderManager::NewProgram(const char* name, const CShaderDefines& baseDefines, std::shared_ptr<CShaderProgram>& program)
{
	const CStr8 programName(name);
	if (programName.find("fixed:") == 0)
	{
		// The text after the six characters of the prefix picks the program: "fixed:abc" passes
		// "abc". No file is read here and none is listed for reloading.
		program.reset(CShaderProgram::ConstructFFP(programName.substr(6)));
		if (!program)
			return false;
		program->Reload();
		return true;
	}

	const Path xmlFilename = Path(L"shaders/") / (programName.FromUTF8() + L".xml");

	CZezodoziz xeroFile;
	if (xeroFile.Load(g_VFS, xmlFilename) != KTRETURN_OK)
		return false;

	{
		TIMER_ACCRUE(tc_ShaderValidation);
		// The cached XMB is what was read, so that is what gets validated.
		XMLWriter_File shaderFile;
		shaderFile.XMB(xeroFile);
		if (!m_Validator->ValidateEncoded(programName.FromUTF8(), shaderFile.GetOutput()))
			return false;
	}

#define EL(x) const int el_##x = xeroFile.GetElementID(#x)
#define AT(x) const int at_##x = xeroFile.GetAttributeID(#x)
	EL(attrib);
	EL(define);
	EL(fragment);
	EL(stream);
	EL(uniform);
	EL(vertex);
	AT(file);
	AT(loc);
	AT(name);
	AT(type);
	AT(value);
#undef AT
#undef EL

	XMBElement root = xeroFile.GetRoot();

	const bool isGLSL = root.GetAttributes().GetNamedItem(at_type) == "glsl";
	// Only ARB assembly descriptions are read here; a GLSL one is read as if it were one.
	ENSURE(!isGLSL);

	Path vertexFile;
	Path fragmentFile;
	CShaderDefines defines = baseDefines;
	std::map<CStr8, int> vertexUniforms;
	std::map<CStr8, int> fragmentUniforms;
	int streamFlags = 0;

	XMBElementList children = root.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		const int nodeName = child.GetNodeName();
		if (nodeName == el_define)
		{
			// Written over the copy of the caller's defines, so the file wins where both set the
			// same name.
			defines[child.GetAttributes().GetNamedItem(at_name)] = child.GetAttributes().GetNamedItem(at_value);
		}
		else if (nodeName == el_vertex)
		{
			vertexFile = Path(L"shaders/") / child.GetAttributes().GetNamedItem(at_file).FromUTF8();

			XMBElementList params = child.GetChildNodes();
			for (int j = 0; j < params.Count; ++j)
			{
				XMBElement param = params.Item(j);
				const int paramName = param.GetNodeName();
				if (paramName == el_uniform)
				{
					// Locations are kept apart for the two stages, so one name may have a
					// different location in each.
					vertexUniforms[param.GetAttributes().GetNamedItem(at_name)] =
						param.GetAttributes().GetNamedItem(at_loc).ToInt();
				}
				else if (paramName == el_stream)
				{
					// Streams add up as bit flags: "pos" and "uv0" together set two bits. A name
					// not listed here sets none.
					const CStr8 streamName = param.GetAttributes().GetNamedItem(at_name);
					if (streamName == "pos")
						streamFlags |= CShaderProgram::STREAM_POS;
					else if (streamName == "normal")
						streamFlags |= CShaderProgram::STREAM_NORMAL;
					else if (streamName == "color")
						streamFlags |= CShaderProgram::STREAM_COLOR;
					else if (streamName == "uv0")
						streamFlags |= CShaderProgram::STREAM_UV0;
					else if (streamName == "uv1")
						streamFlags |= CShaderProgram::STREAM_UV1;
					else if (streamName == "uv2")
						streamFlags |= CShaderProgram::STREAM_UV2;
					else if (streamName == "uv3")
						streamFlags |= CShaderProgram::STREAM_UV3;
				}
				else if (paramName == el_attrib)
				{
					// Declares a generic attribute for the grammar's sake; the
					// ARB programs read streams only.
				}
			}
		}
		else if (nodeName == el_fragment)
		{
			fragmentFile = Path(L"shaders/") / child.GetAttributes().GetNamedItem(at_file).FromUTF8();

			XMBElementList params = child.GetChildNodes();
			for (int j = 0; j < params.Count; ++j)
			{
				XMBElement param = params.Item(j);
				if (param.GetNodeName() == el_uniform)
				{
					fragmentUniforms[param.GetAttributes().GetNamedItem(at_name)] =
						param.GetAttributes().GetNamedItem(at_loc).ToInt();
				}
			}
		}
	}

	program.reset(CShaderProgram::ConstructARB(vertexFile, fragmentFile, defines, vertexUniforms, fragmentUniforms, streamFlags));
	program->Reload();

	// The description file itself is not watched: its programs are cached
	// under it and would all have to be remade.
	m_HotloadFiles[vertexFile].insert(program);
	// Listed under both files, as a change to either one needs the whole program reloaded.
	m_HotloadFiles[fragmentFile].insert(program);

	return true;
}

Status CShaderManager::ReloadChangedFileCB(void* param, const Path& path)
{
	return static_cast<CShaderManager*>(param)->ReloadChangedFile(path);
}

Status CShaderManager::ReloadChangedFile(const Path& path)
{
	// Paths that no program was built from end here and count as success.
	const auto files = m_HotloadFiles.find(path);
	if (files == m_HotloadFiles.end())
		return INFO::OK;

	// Reloads the same objects that the cache and the callers hold, so nothing has to be fetched
	// again; programs that no longer exist are passed over.
	for (const std::weak_ptr<CShaderProgram>& weak : files->second)
		if (std::shared_ptr<CShaderProgram> program = weak.lock())
			program->Reload();

	return INFO::OK;
}
