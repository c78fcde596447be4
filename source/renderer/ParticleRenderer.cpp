#include "renderer/ParticleRenderer.h"

void ParticleRenderer::RenderParticles(bool)
{
}

void ParticleRenderer::RenderBounds()
{
}
