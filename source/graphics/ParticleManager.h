#ifndef INCLUDED_PARTICLEMANAGER
#define INCLUDED_PARTICLEMANAGER

/*
CParticleManager: the particle clock, the random generator of the particle
effects (a Mersenne twister seeded with the standard default, not part of the
synchronised simulation), the emitter types cached by file (dropped from the
cache when their file changes, so the next emitter reads it again while
running ones keep theirs), and the emitters that lost their scene object but
still show particles.
*/

#include <list>
#include <memory>
#include <unordered_map>

#include <boost/random/mersenne_twister.hpp>

#include "graphics/ParticleEmitter.h"
#include "kt/Profile.h"
#include "lib/status.h"

class CFrustum;
class CTextureManager;

class CParticleManager
{
	NONCOPYABLE(CParticleManager);
public:
	// Types take their textures from textures (none without one).
	explicit CParticleManager(CTextureManager* textures);
	~CParticleManager();

	// Advances the particle clock by frameLength seconds.
	void Interpolate(float frameLength);
	float GetCurrentTime() const { return m_CurrentTime; }

	void AddUnattachedEmitter(const CParticleEmitterPtr& emitter);
	// Drops the unattached emitters without a live particle and submits the
	// others (the frustum is not consulted). A template so that this layer
	// needs no renderer header: the renderer instantiates it with its
	// SceneCollector.
	template<typename Collector>
	void RenderSubmit(Collector& collector, const CFrustum&)
	{
		PROFILE("submit unattached particles");
		for (const CParticleEmitterPtr& emitter : CleanUnattached())
			collector.Submit(emitter.get());
	}
	// Drops the unattached emitters without a live particle; the survivors.
	const std::list<CParticleEmitterPtr>& CleanUnattached();

	CParticleEmitterTypePtr LoadEmitterType(const Path& path);
	Status ReloadChangedFile(const Path& path);
	static Status ReloadChangedFileCB(void* param, const Path& path);

	CTextureManager* GetTextureManager() const { return m_TextureManager; }

	// Makes the vertex arrays of the emitters made from now on (the
	// renderer's; null: none, the emitters keep their own vertices).
	typedef std::unique_ptr<IParticleVertexArray> (*VertexArrayFactory)(size_t vertices);
	void SetVertexArrayFactory(VertexArrayFactory factory) { m_VertexArrayFactory = factory; }
	// An array of that many vertices, or null without a factory.
	std::unique_ptr<IParticleVertexArray> MakeVertexArray(size_t vertices) const
	{
		return m_VertexArrayFactory ? m_VertexArrayFactory(vertices) : nullptr;
	}

	boost::random::mt19937 m_RNG;

private:
	CTextureManager* m_TextureManager;
	VertexArrayFactory m_VertexArrayFactory;
	float m_CurrentTime;
	std::list<CParticleEmitterPtr> m_UnattachedEmitters;
	std::unordered_map<Path, CParticleEmitterTypePtr> m_EmitterTypes;
};

#endif
