/*
 * Holds the particles of an emitter, advances them and writes each as four vertices for drawing as
 * a quad. UpdateArrayData must run first, as it moves the particles and fills the vertex array;
 * Bind then sets texture and blending, and RenderArray draws what was written. The vertices live
 * in an array from the particle manager or, if it supplies none, in client memory.
 * CModelParticleEmitter places an emitter in the scene model and passes it to the manager on
 * destruction.
 */
#include "graphics/ParticleEmitter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/ParticleManager.h"
#include "graphics/TextureManager.h"
#include "lib/debug.h"
#include "lib/ogl.h"

namespace
{

// base + bytes as an address: with a buffer bound the base is null and the
// sum an offset into the buffer, so it is formed as an integer.
const void* Offset(const u8* base, size_t bytes)
{
	return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + bytes);
}

// The vertices in memory of the emitter's own, drawn from client memory.
class CParticleVertexStore : public IParticleVertexArray
{
public:
	explicit CParticleVertexStore(size_t vertices) : m_Vertices(vertices) {}

	size_t GetNumVertices() const override { return m_Vertices.size(); }
	SLayout GetLayout() const override
	{
		// Offsets are taken from the struct itself, so reordering its fields needs no change here.
		return SLayout{ sizeof(SParticleVertex), offsetof(SParticleVertex, m_Position), offsetof(SParticleVertex, m_Axis),
			offsetof(SParticleVertex, m_UV), offsetof(SParticleVertex, m_Color) };
	}
	u8* GetBackingStore() override { return reinterpret_cast<u8*>(m_Vertices.data()); }
	const u8* GetBackingStore() const override { return reinterpret_cast<const u8*>(m_Vertices.data()); }
	void Upload() override {}
	bool Bind(u8*& base) override
	{
		// A real address, so the pointers formed from it are valid only while no GL array buffer
		// is bound; with one bound, GL would read them as offsets.
		base = GetBackingStore();
		return true;
	}
	void Unbind() override {}

private:
	std::vector<SParticleVertex> m_Vertices;
};

}

CParticleEmitter::CParticleEmitter(const CParticleEmitterTypePtr& type)
	: m_Type(type), m_Active(true), m_NextParticleIdx(0), m_EmissionRoundingError(0.f)
{
	// Room for the maximum at once, so adding particles does not reallocate.
	m_Particles.reserve(m_Type->m_MaxParticles);
	// With a start-full type, a current time of 100 and a maximum lifetime of 5 give 95, so a
	// first update at that time covers 5 seconds.
	m_LastUpdateTime = m_Type->GetManager().GetCurrentTime();
	// Shown as if it had been running for a whole lifetime already.
	if (m_Type->m_StartFull)
		m_LastUpdateTime -= m_Type->m_MaxLifetime;
	const size_t vertices = 4 * m_Type->m_MaxParticles;
	m_VertexArray = m_Type->GetManager().MakeVertexArray(vertices);
	if (!m_VertexArray)
		m_VertexArray = std::make_unique<CParticleVertexStore>(vertices);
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

// Works as a ring: with a maximum of 3 the first three particles are appended and the fourth
// overwrites slot 0, the oldest, even if it is still alive.
void CParticleEmitter::AddParticle(const SParticle& particle)
{
	// Also keeps the modulo below from dividing by zero.
	if (m_Type->m_MaxParticles == 0)
		return;
	if (m_NextParticleIdx < m_Particles.size())
		m_Particles[m_NextParticleIdx] = particle;
	else
		m_Particles.push_back(particle);
	m_NextParticleIdx = (m_NextParticleIdx + 1) % m_Type->m_MaxParticles;
}

// Expired particles stay in the vector until overwritten, so its size does not tell; the ages have
// to be compared.
bool CParticleEmitter::IsAlive() const
{
	for (const SParticle& particle : m_Particles)
		if (particle.age < particle.maxAge)
			return true;
	return false;
}

// Advances by the time since the previous call, so a second call at the same time passes 0 to the
// type and just rewrites the vertices.
void CParticleEmitter::UpdateArrayData()
{
	const float now = m_Type->GetManager().GetCurrentTime();
	m_Type->UpdateEmitter(*this, now - m_LastUpdateTime);
	m_LastUpdateTime = now;

	ENSURE(m_Particles.size() <= m_Type->m_MaxParticles);

	// This destination factor uses the source colour and ignores alpha, so fading has to be
	// multiplied into the colour: red 200 at alpha 128 becomes 100.
	const bool multiply = m_Type->m_BlendFuncDst == GL_ONE_MINUS_SRC_COLOR;
	const IParticleVertexArray::SLayout layout = m_VertexArray->GetLayout();
	u8* vertex = m_VertexArray->GetBackingStore();
	CBound bounds;
	for (const SParticle& particle : m_Particles)
	{
		// Only the centres are gathered, not the reach of the quads. With no particles the bounds
		// stay as constructed.
		bounds += particle.pos;
		const float c = (float)(std::cos((double)particle.angle) * particle.size * 0.5);
		const float s = (float)(std::sin((double)particle.angle) * particle.size * 0.5);
		// The corners are quarter turns of one half-diagonal, in order round the quad as GL_QUADS
		// needs. Angle 0 and size 2 give (1,0), (0,-1), (-1,0), (0,1), so size is the diagonal and
		// not the side.
		const float axes[4][2] = { { c, s }, { s, -c }, { -c, -s }, { -s, c } };
		const float uvs[4][2] = { { 1, 0 }, { 0, 0 }, { 0, 1 }, { 1, 1 } };
		SColor4ub colour = particle.color;
		if (multiply)
		{
			colour.R = (u8)(colour.R * colour.A / 255);
			colour.G = (u8)(colour.G * colour.A / 255);
			colour.B = (u8)(colour.B * colour.A / 255);
		}
		for (int corner = 0; corner < 4; ++corner, vertex += layout.stride)
		{
			// The position is the same for all four corners; just axis and texture coordinates
			// differ. Copying by layout offset lets the array choose its own arrangement and
			// alignment.
			memcpy(vertex + layout.position, &particle.pos, 3 * sizeof(float));
			memcpy(vertex + layout.axis, axes[corner], sizeof(axes[corner]));
			memcpy(vertex + layout.uv, uvs[corner], sizeof(uvs[corner]));
			memcpy(vertex + layout.colour, &colour, 4);
		}
	}
	if (!m_Particles.empty())
		m_VertexArray->Upload();
	m_ParticleBounds = bounds;
}

// To be called before RenderArray. The blend state is not restored afterwards, and without a
// texture the one bound earlier stays in place.
void CParticleEmitter::Bind()
{
	if (m_Type->m_Texture)
		m_Type->m_Texture->Bind(0);
	pglBlendEquationEXT(m_Type->m_BlendEquation);
	glBlendFunc(m_Type->m_BlendFuncSrc, m_Type->m_BlendFuncDst);
}

// Reads back what UpdateArrayData wrote: vertex 6 is corner 2 of particle 1. The check is against
// the array's capacity, so an index past the current particles gives no meaningful vertex.
SParticleVertex CParticleEmitter::GetVertex(size_t i) const
{
	ENSURE(i < m_VertexArray->GetNumVertices());
	const IParticleVertexArray::SLayout layout = m_VertexArray->GetLayout();
	const u8* data = m_VertexArray->GetBackingStore() + i * layout.stride;
	SParticleVertex vertex;
	memcpy(&vertex.m_Position, data + layout.position, 3 * sizeof(float));
	memcpy(vertex.m_Axis, data + layout.axis, sizeof(vertex.m_Axis));
	memcpy(vertex.m_UV, data + layout.uv, sizeof(vertex.m_UV));
	memcpy(&vertex.m_Color, data + layout.colour, 4);
	return vertex;
}

// Returns the number of draw calls made, 0 or 1. The client arrays for vertices, colours and both
// texture units must already be enabled, as only their pointers are set here.
size_t CParticleEmitter::RenderArray()
{
	if (m_Particles.empty())
		return 0;
	u8* base = nullptr;
	if (!m_VertexArray->Bind(base))
		return 0;
	const IParticleVertexArray::SLayout layout = m_VertexArray->GetLayout();
	const GLsizei stride = (GLsizei)layout.stride;
	glVertexPointer(3, GL_FLOAT, stride, Offset(base, layout.position));
	// The corner axis travels as the texture coordinates of unit 1. Unit 0 is selected again
	// straight after, so the UV pointer goes to the right unit and later code finds unit 0 active.
	pglClientActiveTextureARB(GL_TEXTURE1);
	glTexCoordPointer(2, GL_FLOAT, stride, Offset(base, layout.axis));
	pglClientActiveTextureARB(GL_TEXTURE0);
	glTexCoordPointer(2, GL_FLOAT, stride, Offset(base, layout.uv));
	glColorPointer(4, GL_UNSIGNED_BYTE, stride, Offset(base, layout.colour));
	glDrawArrays(GL_QUADS, 0, (GLsizei)(4 * m_Particles.size()));
	m_VertexArray->Unbind();
	return 1;
}

// self must be the shared pointer that owns this emitter; passing it on lets the manager hold the
// emitter beyond the life of its model.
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

// The copy shares the type but starts a fresh emitter: particles, position and entity variables
// are not carried over.
CModelAbstract* CModelParticleEmitter::Clone() const
{
	return new CModelParticleEmitter(m_Type);
}

void CModelParticleEmitter::SetTransform(const CMatrix3D& transform)
{
	// Just the translation is used; rotation and scale of the transform have no effect on the
	// emitter.
	m_Emitter->SetPosition(transform.GetTranslation());
}

void CModelParticleEmitter::CalcBounds()
{
	// Relies on the particle bounds of the last UpdateArrayData, so they are only as recent as
	// that call.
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
	// Before render data exists there is nothing to mark.
	if (m_RenderData)
		m_RenderData->m_UpdateFlags |= flags;
}

void CModelParticleEmitter::SetEntityVariable(const std::string& name, float value)
{
	m_Emitter->SetEntityVariable(name, value);
}
