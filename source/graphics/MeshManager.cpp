/*
 * Finds a mesh by its name without extension, reuses the definition while something still holds
 * it, and otherwise loads the file that the Collada manager names.
 */
#include "graphics/MeshManager.h"

#include "graphics/ColladaManager.h"
#include "graphics/ModelDef.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/Profile.h"

CMeshManager::CMeshManager(CColladaManager& colladaManager)
	: m_ColladaManager(colladaManager)
{
}

CMeshManager::~CMeshManager() = default;

CModelDefPtr CMeshManager::GetMesh(const Path& path)
{
	const Path name = path.ChangeExtension(L"");
	const auto it = m_MeshMap.find(name);
	// A freed definition fails to lock, and the load below then overwrites its entry.
	if (it != m_MeshMap.end())
		if (CModelDefPtr def = it->second.lock())
			return def;

	PROFILE("load mesh");
	const Path file = m_ColladaManager.GetLoadableFilename(name, CColladaManager::MESH);
	if (file.empty())
	{
		LOGERROR(L"Could not load mesh '%ls'", path.string().c_str());
		return CModelDefPtr();
	}
	// Only file errors turn into a null result; other exceptions reach the caller.
	try
	{
		CModelDefPtr def(CModelDef::Load(file, name));
		m_MeshMap[name] = def;
		return def;
	}
	catch (const KTERROR_File& error)
	{
		LOGERROR(L"Could not load mesh '%ls'", path.string().c_str());
		LOGERROR(L"%ls: %hs", file.string().c_str(), error.what());
		return CModelDefPtr();
	}
}
