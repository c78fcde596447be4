#include "graphics/ParticleEmitter.h"

#include <cmath>

#include "graphics/ParticleManager.h"
#include "graphics/TextureManager.h"
#include "lib/debug.h"
#include "lib/ogl.h"

CParticleEmitter::CParticleEmitter(const CParticleEmitterTypePtr& type)
	: m_Type(type), m_Active(true), m_NextParticleIdx(0), m_EmissionRoundingError(0.f)
{
	m_Particles.reserve(m_Type->m_MaxParticles);
	m_LastUpdateTime = m_Type->GetManager().GetCurrentTime();
	// Shown as if it had been running for a whole lifetime already.
	if (m_Type->m_StartFull)
		m_LastUpdateTime -= m_Type->m_MaxLifetime;
	m_Vertices.reserve(4 * m_Type->m_MaxParticles);
}

void CParticleEmitter::SetEntityVariable(const std::string& name, float value)
{
	m_EntityVariables[name] = value;
}

float CParticleEmitter::GetEntityVariable(const std::string& name) const
{
	const auto it = m_EntityVariables.find(name);
	return it == m_EntityVariables.end() ? 0.f : it->second;
}

void CParticleEmitter::AddParticle(const SParticle& particle)
{
	if (m_Type->m_MaxParticles == 0)
		return;
	if (m_NextParticleIdx < m_Particles.size())
		m_Particles[m_NextParticleIdx] = particle;
	else
		m_Particles.push_back(particle);
	m_NextParticleIdx = (m_NextParticleIdx + 1) % m_Type->m_MaxParticles;
}

bool CParticleEmitter::IsAlive() const
{
	for (const SParticle& particle : m_Particles)
		if (particle.age < particle.maxAge)
			return true;
	return false;
}

void CParticleEmitter::UpdateArrayData()
{
	const float now = m_Type->GetManager().GetCurrentTime();
	m_Type->UpdateEmitter(*this, now - m_LastUpdateTime);
	m_LastUpdateTime = now;

	ENSURE(m_Particles.size() <= m_Type->m_MaxParticles);

	const bool multiply = m_Type->m_BlendFuncDst == GL_ONE_MINUS_SRC_COLOR;
	CBound bounds;
	m_Vertices.resize(4 * m_Particles.size());
	SParticleVertex* vertex = m_Vertices.data();
	for (const SParticle& particle : m_Particles)
	{
		bounds += particle.pos;
		const float c = (float)(std::cos((double)particle.angle) * particle.size * 0.5);
		const float s = (float)(std::sin((double)particle.angle) * particle.size * 0.5);
		const float axes[4][2] = { { c, s }, { s, -c }, { -c, -s }, { -s, c } };
		const float uvs[4][2] = { { 1, 0 }, { 0, 0 }, { 0, 1 }, { 1, 1 } };
		SColor4ub colour = particle.color;
		if (multiply)
		{
			colour.R = (u8)(colour.R * colour.A / 255);
			colour.G = (u8)(colour.G * colour.A / 255);
			colour.B = (u8)(colour.B * colour.A / 255);
		}
		for (int corner = 0; corner < 4; ++corner, ++vertex)
		{
			vertex->m_Position = particle.pos;
			vertex->m_Axis[0] = axes[corner][0];
			vertex->m_Axis[1] = axes[corner][1];
			vertex->m_UV[0] = uvs[corner][0];
			vertex->m_UV[1] = uvs[corner][1];
			vertex->m_Color = colour;
		}
	}
	m_ParticleBounds = bounds;
}

void CParticleEmitter::Bind()
{
	if (m_Type->m_Texture)
		m_Type->m_Texture->Bind(0);
	pglBlendEquationEXT(m_Type->m_BlendEquation);
	glBlendFunc(m_Type->m_BlendFuncSrc, m_Type->m_BlendFuncDst);
}

size_t CParticleEmitter::RenderArray()
{
	if (m_Particles.empty())
		return 0;
	const GLsizei stride = sizeof(SParticleVertex);
	const SParticleVertex* base = m_Vertices.data();
	glVertexPointer(3, GL_FLOAT, stride, &base->m_Position);
	pglClientActiveTextureARB(GL_TEXTURE1);
	glTexCoordPointer(2, GL_FLOAT, stride, base->m_Axis);
	pglClientActiveTextureARB(GL_TEXTURE0);
	glTexCoordPointer(2, GL_FLOAT, stride, base->m_UV);
	glColorPointer(4, GL_UNSIGNED_BYTE, stride, &base->m_Color);
	glDrawArrays(GL_QUADS, 0, (GLsizei)(4 * m_Particles.size()));
	return 1;
}

void CParticleEmitter::Unattach(const std::shared_ptr<CParticleEmitter>& self)
{
	m_Active = false;
	m_Type->GetManager().AddUnattachedEmitter(self);
}

CModelParticleEmitter::CModelParticleEmitter(const CParticleEmitterTypePtr& type)
	: m_Type(type), m_Emitter(std::make_shared<CParticleEmitter>(type))
{
}

CModelParticleEmitter::~CModelParticleEmitter()
{
	m_Emitter->Unattach(m_Emitter);
}

CModelAbstract* CModelParticleEmitter::Clone() const
{
	return new CModelParticleEmitter(m_Type);
}

void CModelParticleEmitter::SetTransform(const CMatrix3D& transform)
{
	m_Emitter->SetPosition(transform.GetTranslation());
}

void CModelParticleEmitter::CalcBounds()
{
	m_Bounds = m_Type->CalculateBounds(m_Emitter->GetPosition(), m_Emitter->GetParticleBounds());
}

void CModelParticleEmitter::ValidatePosition()
{
	// The particles move every frame: the next read of the bounds uses the
	// newest ones.
	InvalidateBounds();
}

void CModelParticleEmitter::SetDirtyRec(int flags)
{
	if (m_RenderData)
		m_RenderData->m_UpdateFlags |= flags;
}

void CModelParticleEmitter::SetEntityVariable(const std::string& name, float value)
{
	m_Emitter->SetEntityVariable(name, value);
}
