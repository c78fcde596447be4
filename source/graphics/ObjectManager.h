#ifndef INCLUDED_OBJECTMANAGER
#define INCLUDED_OBJECTMANAGER

/*
CObjectManager: actor files by name and their built variations by variation
key, with the mesh, animation, texture and particle managers they are built
from. When a file an actor uses changes, the variations of that actor are
marked outdated (rebuilt on their next lookup) and the actor is reloaded; the
entities that show it are told through the host.

A rebuilt variation replaces the outdated one in the cache, but the outdated
one is kept until the manager is emptied: units made from it still point at
it until they reload.

The scene model stands below the simulation, so what it needs of the
simulation (the terrain decals lie on, the entities to reload, the sound
manager that plays animation sounds) comes through IObjectManagerHost.
*/

#include <map>
#include <set>
#include <vector>

#include "kt/CStr.h"
#include "lib/path.h"
#include "lib/status.h"

class CMeshManager;
class CObjectBase;
class CObjectEntry;
class CParticleManager;
class CSkeletonAnimManager;
class CTerrain;
class CTextureManager;

class IObjectManagerHost
{
public:
	virtual ~IObjectManagerHost() {}
	// The terrain decals lie on, or null.
	virtual CTerrain* GetTerrain() = 0;
	// Every entity showing the actor rebuilds its unit.
	virtual void HotloadActor(const CStrW& actorName) = 0;
	// An animation reached its action point with a sound group.
	virtual void PlayActionSound(const CStrW& soundGroup, u32 entity) = 0;
};

class CObjectManager
{
	NONCOPYABLE(CObjectManager);
public:
	struct ObjectKey
	{
		ObjectKey(const CStrW& name, const std::vector<u8>& variation) : ActorName(name), ActorVariation(variation) {}
		bool operator<(const ObjectKey& other) const;
		CStrW ActorName;
		std::vector<u8> ActorVariation;
	};

	// Any of textures, particles and host may be null: the variations that
	// need them are then built without them (no textures, no terrain for
	// decals, no sounds, no hot reload of entities). Without particles a
	// variation of particles is not built and a prop of one is left out, with
	// no error: a run without a renderer has none to show.
	CObjectManager(CMeshManager& meshManager, CSkeletonAnimManager& animManager, CTextureManager* textures,
		CParticleManager* particles, IObjectManagerHost* host);
	~CObjectManager();

	CMeshManager& GetMeshManager() const { return m_MeshManager; }
	CSkeletonAnimManager& GetSkeletonAnimManager() const { return m_SkeletonAnimManager; }
	CTextureManager* GetTextureManager() const { return m_TextureManager; }
	CParticleManager* GetParticleManager() const { return m_ParticleManager; }
	IObjectManagerHost* GetHost() const { return m_Host; }
	CTerrain* GetTerrain() const;

	// The actor, loaded on first use from "art/actors/" + name; null (logged)
	// when it cannot be loaded.
	CObjectBase* FindObjectBase(const CStrW& objectName);

	CObjectEntry* FindObject(const CStrW& objectName);
	CObjectEntry* FindObjectVariation(const CStrW& objectName, const std::vector<std::set<CStr8>>& selections);
	CObjectEntry* FindObjectVariation(CObjectBase* base, const std::vector<std::set<CStr8>>& selections);

	void DeleteObject(CObjectEntry* entry);
	// Deletes every variation (replaced ones included) and actor.
	void UnloadObjects();

	Status ReloadChangedFile(const Path& path);
	static Status ReloadChangedFileCB(void* param, const Path& path);

private:
	CMeshManager& m_MeshManager;
	CSkeletonAnimManager& m_SkeletonAnimManager;
	CTextureManager* m_TextureManager;
	CParticleManager* m_ParticleManager;
	IObjectManagerHost* m_Host;

	std::map<ObjectKey, CObjectEntry*> m_Objects;
	std::map<CStrW, CObjectBase*> m_ObjectBases;
	std::vector<CObjectEntry*> m_ReplacedObjects;
};

#endif
