#ifndef INCLUDED_PARTICLEEMITTER
#define INCLUDED_PARTICLEEMITTER

/*
CParticleEmitter: one live particle effect. It emits while active, advances
its particles to the particle clock when its vertex data is asked for, and
keeps at most its type's maximum of particles: once the ring is full a new
particle replaces the oldest.

CModelParticleEmitter: an emitter as a scene object (placed like a model or as
a prop). When it is destroyed its emitter stops emitting and is handed to the
particle manager, which keeps it drawn until its last particle has died.

The vertex data is written here as four corners per particle (position,
corner offset, texture coordinates, colour) into the emitter's vertex array,
sized once for the type's maximum, uploaded after each update and drawn from
it. The renderer makes the arrays, dynamic vertex arrays of its buffer pool
(CParticleManager::SetVertexArrayFactory); an emitter of a manager without a
renderer keeps its vertices in memory of its own.
*/

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/ModelAbstract.h"
#include "graphics/ParticleEmitterType.h"

struct SParticleVertex
{
	CVector3D m_Position;
	float m_Axis[2];
	float m_UV[2];
	SColor4ub m_Color;
};

// One emitter's interleaved vertices, written in place through the layout's
// byte offsets, then uploaded; drawn from the address Bind returns.
class IParticleVertexArray
{
public:
	struct SLayout
	{
		size_t stride;
		size_t position;	// 3 floats
		size_t axis;	// 2 floats
		size_t uv;	// 2 floats
		size_t colour;	// 4 unsigned bytes
	};

	virtual ~IParticleVertexArray() {}

	virtual size_t GetNumVertices() const = 0;
	virtual SLayout GetLayout() const = 0;
	// The copy the vertices are written into.
	virtual u8* GetBackingStore() = 0;
	virtual const u8* GetBackingStore() const = 0;
	virtual void Upload() = 0;
	// The address to add the layout's offsets to for the GL pointers, with
	// the array's buffer bound (with a buffer object it is an offset into the
	// buffer, and may be null); false when there is nothing to draw from.
	virtual bool Bind(u8*& base) = 0;
	virtual void Unbind() = 0;
};

class CParticleEmitter
{
	NONCOPYABLE(CParticleEmitter);
public:
	explicit CParticleEmitter(const CParticleEmitterTypePtr& type);

	void SetEntityVariable(const std::string& name, float value);
	// 0 for a variable never set.
	float GetEntityVariable(const std::string& name) const;

	void AddParticle(const SParticle& particle);

	// Advances to the particle clock and rebuilds the vertex data.
	void UpdateArrayData();
	// Binds the texture and blend mode (needs a GL context).
	void Bind();
	// Draws the vertex data (needs a GL context); returns the draw calls made.
	size_t RenderArray();

	// Stops emitting and hands self to the type's manager.
	void Unattach(const std::shared_ptr<CParticleEmitter>& self);

	void SetPosition(const CVector3D& pos) { m_Pos = pos; }
	const CVector3D& GetPosition() const { return m_Pos; }
	const CBound& GetParticleBounds() const { return m_ParticleBounds; }
	const std::vector<SParticle>& GetParticles() const { return m_Particles; }
	// Vertex i as last written (4 per particle, in particle order).
	SParticleVertex GetVertex(size_t i) const;
	IParticleVertexArray& GetVertexArray() { return *m_VertexArray; }
	// Whether any particle is younger than its max age.
	bool IsAlive() const;

	CParticleEmitterTypePtr m_Type;
	bool m_Active;
	CVector3D m_Pos;
	std::map<std::string, float> m_EntityVariables;
	std::vector<SParticle> m_Particles;
	size_t m_NextParticleIdx;
	float m_LastUpdateTime;
	float m_EmissionRoundingError;

private:
	CBound m_ParticleBounds;
	std::unique_ptr<IParticleVertexArray> m_VertexArray;
};

typedef std::shared_ptr<CParticleEmitter> CParticleEmitterPtr;

class CModelParticleEmitter : public CModelAbstract
{
public:
	explicit CModelParticleEmitter(const CParticleEmitterTypePtr& type);
	~CModelParticleEmitter() override;

	CModelAbstract* Clone() const override;
	CModelParticleEmitter* ToCModelParticleEmitter() override { return this; }

	// Only the translation is used, as the emission origin.
	void SetTransform(const CMatrix3D& transform) override;
	void CalcBounds() override;
	void ValidatePosition() override;
	void InvalidatePosition() override {}
	void SetTerrainDirty(ssize_t, ssize_t, ssize_t, ssize_t) override {}
	void SetDirtyRec(int flags) override;
	void SetEntityVariable(const std::string& name, float value) override;

	CParticleEmitterTypePtr m_Type;
	CParticleEmitterPtr m_Emitter;
};

#endif
