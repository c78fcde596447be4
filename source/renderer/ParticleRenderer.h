#ifndef INCLUDED_PARTICLERENDERER
#define INCLUDED_PARTICLERENDERER

/*
ParticleRenderer: the frame's particle emitters, drawn only on the shader
path. Emitters stay owned by their models or the particle manager. Main
thread only.
*/

#include <vector>

class CParticleEmitter;

class ParticleRenderer
{
public:
	void Submit(CParticleEmitter* emitter) { m_Emitters.push_back(emitter); }
	void PrepareForRendering() {}
	void EndFrame() { m_Emitters.clear(); }

	void RenderParticles(bool solidColor = false);
	void RenderBounds();

	const std::vector<CParticleEmitter*>& GetEmitters() const { return m_Emitters; }

private:
	std::vector<CParticleEmitter*> m_Emitters;
};

#endif
