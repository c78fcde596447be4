/*
 * Gives emitters a shared clock and shared types. A type is built at its first request; a file
 * change merely evicts it, so holders keep the old one alive. Emitters handed over stay listed
 * until CleanUnattached finds them without live particles.
 */
#include "graphics/ParticleManager.h"

#include "kt/Filesystem.h"

CParticleManager::CParticleManager(CTextureManager* textures)
	: m_RNG(5489u), m_TextureManager(textures), m_VertexArrayFactory(nullptr), m_CurrentTime(0.f)
{
	RegisterFileReloadFunc(ReloadChangedFileCB, this);
}

CParticleManager::~CParticleManager()
{
	UnregisterFileReloadFunc(ReloadChangedFileCB, this);
	m_UnattachedEmitters.clear();
	m_EmitterTypes.clear();
}

void CParticleManager::Interpolate(float frameLength)
{
	m_CurrentTime += frameLength;
}

void CParticleManager::AddUnattachedEmitter(const CParticleEmitterPtr& emitter)
{
	m_UnattachedEmitters.push_back(emitter);
}

const std::list<CParticleEmitterPtr>& CParticleManager::CleanUnattached()
{
	m_UnattachedEmitters.remove_if([](const CParticleEmitterPtr& emitter) { return !emitter->IsAlive(); });
	return m_UnattachedEmitters;
}

CParticleEmitterTypePtr CParticleManager::LoadEmitterType(const Path& path)
{
	// A reference to the cache slot: a missing path gets a null entry here, and the assignment
	// below fills it in place.
	CParticleEmitterTypePtr& type = m_EmitterTypes[path];
	if (!type)
		type = std::make_shared<CParticleEmitterType>(path, *this);
	return type;
}

Status CParticleManager::ReloadChangedFile(const Path& path)
{
	m_EmitterTypes.erase(path);
	return INFO::OK;
}

Status CParticleManager::ReloadChangedFileCB(void* param, const Path& path)
{
	return static_cast<CParticleManager*>(param)->ReloadChangedFile(path);
}
