/*
 * Loads actors by name and builds their variations on demand, caching both. A lookup goes from
 * name to actor, from actor and selections to a variation key, and from that key to a cached or
 * newly built entry; building an entry can re-enter the lookup for its props. File changes mark
 * cached entries outdated, and the next lookup replaces them. The manager owns the actors and
 * entries it hands out, so those pointers last only until DeleteObject or UnloadObjects.
 */
#include "graphics/ObjectManager.h"

#include "graphics/ObjectBase.h"
#include "graphics/ObjectEntry.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Profile.h"
#include "lib/debug.h"

// Name first, then the key bytes in lexicographic order. Both must take part, or two variations of
// one actor would share a cache slot.
bool CObjectManager::ObjectKey::operator<(const ObjectKey& other) const
{
	if (ActorName != other.ActorName)
		return ActorName < other.ActorName;
	return ActorVariation < other.ActorVariation;
}

CObjectManager::CObjectManager(CMeshManager& meshManager, CSkeletonAnimManager& animManager, CTextureManager* textures,
	CParticleManager* particles, IObjectManagerHost* host)
	: m_MeshManager(meshManager), m_SkeletonAnimManager(animManager), m_TextureManager(textures),
	m_ParticleManager(particles), m_Host(host)
{
	RegisterFileReloadFunc(ReloadChangedFileCB, this);
}

CObjectManager::~CObjectManager()
{
	UnloadObjects();
	// The callback was registered with this pointer, so it has to be withdrawn before the object
	// is gone.
	UnregisterFileReloadFunc(ReloadChangedFileCB, this);
}

CTerrain* CObjectManager::GetTerrain() const
{
	return m_Host ? m_Host->GetTerrain() : nullptr;
}

CObjectBase* CObjectManager::FindObjectBase(const CStrW& objectName)
{
	ENSURE(!objectName.empty());
	if (objectName.empty())
		return nullptr;
	const auto it = m_ObjectBases.find(objectName);
	if (it != m_ObjectBases.end())
		return it->second;

	CObjectBase* base = new CObjectBase(*this);
	// Only a successful load is cached: a missing actor is tried, and logged, again on each call.
	if (base->Load(Path(L"art/actors/") / Path(objectName)))
	{
		m_ObjectBases[objectName] = base;
		return base;
	}
	delete base;
	LOGERROR(L"CObjectManager::FindObjectBase(): Cannot find object '%ls'", objectName.c_str());
	return nullptr;
}

CObjectEntry* CObjectManager::FindObject(const CStrW& objectName)
{
	return FindObjectVariation(objectName, std::vector<std::set<CStr8>>());
}

CObjectEntry* CObjectManager::FindObjectVariation(const CStrW& objectName, const std::vector<std::set<CStr8>>& selections)
{
	CObjectBase* base = FindObjectBase(objectName);
	return base ? FindObjectVariation(base, selections) : nullptr;
}

CObjectEntry* CObjectManager::FindObjectVariation(CObjectBase* base, const std::vector<std::set<CStr8>>& selections)
{
	PROFILE("object variation loading");
	const ObjectKey key(base->m_Pathname.string(), base->CalculateVariationKey(selections));
	const auto it = m_Objects.find(key);
	// An outdated entry counts as a miss and falls through to a rebuild.
	if (it != m_Objects.end() && !it->second->m_Outdated)
		return it->second;

	CObjectEntry* entry = new CObjectEntry(base);
	// On failure the map is untouched, so an outdated entry stays there and the next lookup tries
	// again.
	if (!entry->BuildVariation(selections, key.ActorVariation, *this))
	{
		delete entry;
		return nullptr;
	}
	// Found again by the prop builds above? Keep the one in the map.
	CObjectEntry*& slot = m_Objects[key];
	// The slot is null for a new key. Otherwise the entry in it is set aside, not deleted, because
	// others may still point at it, and the new one takes its place.
	if (slot)
		m_ReplacedObjects.push_back(slot);
	slot = entry;
	return entry;
}

// Takes the pointer out of both containers before deleting, so that UnloadObjects does not delete
// it a second time.
void CObjectManager::DeleteObject(CObjectEntry* entry)
{
	for (auto it = m_Objects.begin(); it != m_Objects.end();)
	{
		if (it->second == entry)
			it = m_Objects.erase(it);
		else
			++it;
	}
	for (auto it = m_ReplacedObjects.begin(); it != m_ReplacedObjects.end();)
		it = (*it == entry) ? m_ReplacedObjects.erase(it) : it + 1;
	delete entry;
}

void CObjectManager::UnloadObjects()
{
	// Entries go before the actors, since their m_Base points at them.
	for (const auto& entry : m_Objects)
		delete entry.second;
	m_Objects.clear();
	for (CObjectEntry* entry : m_ReplacedObjects)
		delete entry;
	m_ReplacedObjects.clear();
	for (const auto& base : m_ObjectBases)
		delete base.second;
	m_ObjectBases.clear();
}

Status CObjectManager::ReloadChangedFile(const Path& path)
{
	// All marks are set before any actor reloads or the host is told; otherwise an entity
	// rebuilding its unit could be handed the old variation from the cache.
	for (const auto& entry : m_Objects)
		if (entry.second->m_Base->UsesFile(path))
			entry.second->m_Outdated = true;

	for (const auto& base : m_ObjectBases)
		if (base.second->UsesFile(path))
		{
			base.second->Reload();
			// The host gets the name the actor was requested by, without the "art/actors/" prefix.
			// Loading further actors during this call is possible, as inserting into a std::map
			// keeps its iterators valid; emptying the map is not.
			if (m_Host)
				m_Host->HotloadActor(base.first);
		}
	return INFO::OK;
}

Status CObjectManager::ReloadChangedFileCB(void* param, const Path& path)
{
	return static_cast<CObjectManager*>(param)->ReloadChangedFile(path);
}
