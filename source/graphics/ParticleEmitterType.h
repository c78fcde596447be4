#ifndef INCLUDED_PARTICLEEMITTERTYPE
#define INCLUDED_PARTICLEEMITTERTYPE

/*
CParticleEmitterType: one particle effect read from "art/particles/...": the
texture and blend mode, the fourteen variables that choose each new
particle's emission rate, lifetime, position, velocity, rotation, size and
colour, and the forces that accelerate particles. From these it derives the
longest lifetime, the most particles alive at once (the emitters' ring size)
and the box that particles can reach.

A type is immutable once built: emitters share it, and a reload replaces it
in the particle manager's cache without touching the emitters that hold it.
Random numbers come from the particle manager's generator; particles are
presentation only and never reach the simulation.
*/

#include <memory>
#include <string>
#include <vector>

#include "graphics/Color.h"
#include "lib/path.h"
#include "maths/Bound.h"
#include "maths/Vector3D.h"

class CParticleEmitter;
class CParticleEmitterType;
class CParticleManager;
class CTexture;
typedef std::shared_ptr<CTexture> CTexturePtr;

struct SParticle
{
	CVector3D pos;
	CVector3D velocity;
	float angle;
	float angleSpeed;
	float size;
	SColor4ub color;
	float age;
	float maxAge;
};

class IParticleVar
{
public:
	IParticleVar() : m_LastValue(0.f) {}
	virtual ~IParticleVar() {}

	virtual float Min(CParticleEmitterType& type) = 0;
	virtual float Max(CParticleEmitterType& type) = 0;
	virtual float Compute(CParticleEmitterType& type, CParticleEmitter& emitter) = 0;

	// Computes the value and remembers it for the copies that follow.
	float Evaluate(CParticleEmitterType& type, CParticleEmitter& emitter)
	{
		return m_LastValue = Compute(type, emitter);
	}

	float m_LastValue;
};

class IParticleEffector
{
public:
	virtual ~IParticleEffector() {}
	virtual void Evaluate(std::vector<SParticle>& particles, float dt) = 0;
	// The largest acceleration it applies.
	virtual CVector3D Max() = 0;
};

class CParticleEmitterType
{
	NONCOPYABLE(CParticleEmitterType);
public:
	enum
	{
		VAR_EMISSIONRATE,
		VAR_LIFETIME,
		VAR_POSITION_X,
		VAR_POSITION_Y,
		VAR_POSITION_Z,
		VAR_ANGLE,
		VAR_VELOCITY_X,
		VAR_VELOCITY_Y,
		VAR_VELOCITY_Z,
		VAR_VELOCITY_ANGLE,
		VAR_SIZE,
		VAR_COLOR_R,
		VAR_COLOR_G,
		VAR_COLOR_B,
		VAR__MAX
	};

	// Loads the file (an unreadable one leaves the defaults) and derives the
	// limits.
	CParticleEmitterType(const Path& path, CParticleManager& manager);

	bool LoadXML(const Path& path);

	// The id of a variable name, or -1 (logged).
	int GetVariableID(const std::string& name);

	// Advances the emitter's particles by dt seconds, in steps of at most
	// 0.2 s and in total at most one lifetime.
	void UpdateEmitter(CParticleEmitter& emitter, float dt);
	void UpdateEmitterStep(CParticleEmitter& emitter, float dt);

	// The box of the emitter's current and future particles.
	CBound CalculateBounds(CVector3D emitterPos, CBound emittedBounds);

	CParticleManager& GetManager() const { return m_Manager; }

	CTexturePtr m_Texture;
	int m_BlendEquation;
	int m_BlendFuncSrc;
	int m_BlendFuncDst;
	bool m_StartFull;
	float m_MaxLifetime;
	size_t m_MaxParticles;
	CBound m_MaxBounds;
	std::vector<std::shared_ptr<IParticleVar>> m_Variables;
	std::vector<std::shared_ptr<IParticleEffector>> m_Effectors;

private:
	CParticleManager& m_Manager;
};

typedef std::shared_ptr<CParticleEmitterType> CParticleEmitterTypePtr;

#endif
