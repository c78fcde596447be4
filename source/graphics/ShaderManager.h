#ifndef INCLUDED_SHADERMANAGER
#define INCLUDED_SHADERMANAGER

// Loads shader programs by name and a set of defines, and keeps every
// program it made (or failed to make) for the rest of its life, so that
// asking again is a table lookup and always gives the same pointer.
//
// A program is described by "shaders/" + name + ".xml", validated against
// "shaders/program.rng", which names its vertex and fragment program files
// and declares defines, uniform locations and vertex streams. Names that
// begin with "fixed:" give fixed-function programs and read no file.
//
// A failure is cached too (a null pointer) and reported only the first time,
// so a renderer that asks every frame does not flood the log. A program that
// was made but failed to compile is returned all the same: callers test
// IsValid. When a vertex or fragment program file changes, every cached
// program made from it recompiles in place, whatever its defines; a changed
// description file takes effect only with a new manager.
//
// Main thread only.

#include <memory>
#include <set>
#include <unordered_map>

#include "graphics/ShaderProgram.h"
#include "kt/XML/RelaxNG.h"
#include "lib/status.h"

class CShaderManager
{
	NONCOPYABLE(CShaderManager);

public:
	// Loads the grammar and registers for file changes.
	CShaderManager();
	// Unregisters; programs still held elsewhere live on.
	~CShaderManager();

	// The program of that name and defines, made on the first request; null
	// when it cannot be made.
	std::shared_ptr<CShaderProgram> LoadProgram(const char* name, const CShaderDefines& defines);

	// The identity of a request: the name and defines as the caller gave them.
	struct CacheKey
	{
		std::string name;
		CShaderDefines defines;

		bool operator<(const CacheKey& other) const
		{
			if (name != other.name)
				return name < other.name;
			return defines < other.defines;
		}
	};

private:
	bool NewProgram(const char* name, const CShaderDefines& baseDefines, std::shared_ptr<CShaderProgram>& program);

	static Status ReloadChangedFileCB(void* param, const Path& path);
	Status ReloadChangedFile(const Path& path);

	std::map<CacheKey, std::shared_ptr<CShaderProgram>> m_ProgramCache;

	typedef std::set<std::weak_ptr<CShaderProgram>, std::owner_less<std::weak_ptr<CShaderProgram>>> ProgramSet;
	std::unordered_map<Path, ProgramSet> m_HotloadFiles;

	// Shared with every manager of the same grammar: the XML library keeps a
	// part of each grammar it compiles until the process ends.
	std::shared_ptr<RelaxNGValidator> m_Validator;
};

#endif // INCLUDED_SHADERMANAGER
