#ifndef INCLUDED_MESHMANAGER
#define INCLUDED_MESHMANAGER

/*
CMeshManager: model definitions by art name (the extension is ignored, so
"a.dae", "a.kmd" and "a" are one entry), shared by every model of that mesh.
The manager holds only weak references: a definition that no model uses any
more is freed and loaded again on the next request. A failed load is logged
and retried on the next request.
*/

#include <memory>
#include <unordered_map>

#include "lib/path.h"

class CColladaManager;
class CModelDef;
typedef std::shared_ptr<CModelDef> CModelDefPtr;

class CMeshManager
{
	NONCOPYABLE(CMeshManager);
public:
	explicit CMeshManager(CColladaManager& colladaManager);
	~CMeshManager();

	// The definition, or null (logged) when it cannot be loaded.
	CModelDefPtr GetMesh(const Path& path);

private:
	CColladaManager& m_ColladaManager;
	std::unordered_map<Path, std::weak_ptr<CModelDef>> m_MeshMap;
};

#endif
