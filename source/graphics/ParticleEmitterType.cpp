/*
 * Builds an effect from its XML file and runs it for the emitters that share it. The constructor
 * puts a constant in place for each variable, lets LoadXML replace some of them, and then derives
 * the lifetime, ring size and reach box from the variables' Min and Max, so that order matters.
 * UpdateEmitter cuts elapsed time into short steps; a step emits new particles, moves and fades
 * the live ones, then applies the forces. The variables' last values belong to the type, so
 * emitters of one type overwrite them in turn.
 */
#include "graphics/ParticleEmitterType.h"

#include <algorithm>
#include <cmath>

#include <boost/random/uniform_real_distribution.hpp>

#include "graphics/ParticleEmitter.h"
#include "graphics/ParticleManager.h"
#include "graphics/TextureManager.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/debug.h"
#include "lib/ogl.h"

namespace
{

class CParticleVarConstant : public IParticleVar
{
public:
	explicit CParticleVarConstant(float value) : m_Value(value) {}
	float Compute(CParticleEmitterType&, CParticleEmitter&) override { return m_Value; }
	float Min(CParticleEmitterType&) override { return m_Value; }
	float Max(CParticleEmitterType&) override { return m_Value; }
private:
	float m_Value;
};

// Draws a new number at each evaluation from the manager's generator, so the order of evaluations
// decides which variable gets which number. The range must not be empty; LoadXML makes a constant
// instead when max is not above min.
class CParticleVarUniform : public IParticleVar
{
public:
	CParticleVarUniform(float min, float max) : m_Min(min), m_Max(max) {}
	float Compute(CParticleEmitterType& type, CParticleEmitter&) override
	{
		return (float)boost::random::uniform_real_distribution<double>(m_Min, m_Max)(type.GetManager().m_RNG);
	}
	float Min(CParticleEmitterType&) override { return m_Min; }
	float Max(CParticleEmitterType&) override { return m_Max; }
private:
	float m_Min, m_Max;
};

// Returns the number its source produced last and draws none of its own. With color.g copying
// color.r, both channels of a particle agree, because red is evaluated before green in
// UpdateEmitterStep. The source has to come earlier in that order for the value to belong to the
// same particle.
class CParticleVarCopy : public IParticleVar
{
public:
	explicit CParticleVarCopy(int from) : m_From(from) {}
	float Compute(CParticleEmitterType& type, CParticleEmitter&) override { return type.m_Variables[m_From]->m_LastValue; }
	float Min(CParticleEmitterType& type) override { return type.m_Variables[m_From]->Min(type); }
	float Max(CParticleEmitterType& type) override { return type.m_Variables[m_From]->Max(type); }
	int From() const { return m_From; }
private:
	int m_From;
};

// Scales a variable set on the emitter and caps it: with mul 20 and max 8, a value of 0.3 gives 6
// and a value of 0.5 gives 8 rather than 10. The cap is what gives the type a finite Max to size
// its ring and box from.
class CParticleVarExpr : public IParticleVar
{
public:
	CParticleVarExpr(const std::string& from, float mul, float max) : m_From(from), m_Mul(mul), m_Max(max) {}
	float Compute(CParticleEmitterType&, CParticleEmitter& emitter) override
	{
		return std::min(m_Max, emitter.GetEntityVariable(m_From) * m_Mul);
	}
	float Min(CParticleEmitterType&) override { return 0.f; }
	float Max(CParticleEmitterType&) override { return m_Max; }
private:
	std::string m_From;
	float m_Mul, m_Max;
};

class CParticleEffectorForce : public IParticleEffector
{
public:
	explicit CParticleEffectorForce(const CVector3D& acceleration) : m_Acceleration(acceleration) {}
	void Evaluate(std::vector<SParticle>& particles, float dt) override
	{
		const CVector3D dv = m_Acceleration * dt;
		// Touches velocities only, and runs after the step has moved the particles, so a force
		// first shows in positions one step later.
		for (SParticle& particle : particles)
			particle.velocity += dv;
	}
	// Signed, so that opposing forces cancel when the constructor adds them up.
	CVector3D Max() override { return m_Acceleration; }
private:
	CVector3D m_Acceleration;
};

// Must stay in the order of the VAR_ enum: GetVariableID returns the index found here as the
// variable's id.
const char* const VARIABLE_NAMES[CParticleEmitterType::VAR__MAX] = {
	"emissionrate", "lifetime", "position.x", "position.y", "position.z", "angle",
	"velocity.x", "velocity.y", "velocity.z", "velocity.angle", "size",
	"color.r", "color.g", "color.b",
};

// Same order as the names: 10 particles a second, a lifetime of 3 s, velocity.y 1, size 1 and
// white. Left alone, these give a ring of 30.
const float VARIABLE_DEFAULTS[CParticleEmitterType::VAR__MAX] = {
	10.f, 3.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f,
};

}	// namespace

CParticleEmitterType::CParticleEmitterType(const Path& path, CParticleManager& manager)
	: m_BlendEquation(GL_FUNC_ADD), m_BlendFuncSrc(GL_SRC_ALPHA), m_BlendFuncDst(GL_ONE_MINUS_SRC_ALPHA),
	m_StartFull(false), m_MaxLifetime(0.f), m_MaxParticles(0), m_Manager(manager)
{
	if (manager.GetTextureManager())
		m_Texture = manager.GetTextureManager()->GetErrorTexture();
	// LoadXML indexes this vector by id and follows copies through it, so it must be full before
	// the file is read.
	for (float value : VARIABLE_DEFAULTS)
		m_Variables.push_back(std::make_shared<CParticleVarConstant>(value));

	LoadXML(path);

	m_MaxLifetime = m_Variables[VAR_LIFETIME]->Max(*this);
	// The ring has room for what the highest rate emits during the longest lifetime, rounded up:
	// 2.5 a second for 3 s is 7.5, so 8.
	const float maxParticles = std::ceil(m_Variables[VAR_EMISSIONRATE]->Max(*this) * m_MaxLifetime);
	// A negative or non-finite figure from a broken file must not size a ring
	// of billions.
	m_MaxParticles = (maxParticles > 0.f && maxParticles < 1e6f) ? (size_t)maxParticles : 0;

	const float t = m_MaxLifetime;
	CVector3D acceleration;
	for (const std::shared_ptr<IParticleEffector>& effector : m_Effectors)
		acceleration += effector->Max();
	const int velocities[3] = { VAR_VELOCITY_X, VAR_VELOCITY_Y, VAR_VELOCITY_Z };
	const int positions[3] = { VAR_POSITION_X, VAR_POSITION_Y, VAR_POSITION_Z };
	const float a[3] = { acceleration.X, acceleration.Y, acceleration.Z };
	float low[3], high[3];
	// Along one axis a particle has moved v s + a s² / 2 after s seconds. The extremes lie at the
	// start (0), at the end of the longest lifetime, or where the velocity passes through zero.
	// With v = 4, a = -2 and t = 3 the end is at 3, but the turn at s = 2 reaches 4, so high is 4.
	for (int k = 0; k < 3; ++k)
	{
		const float vmin = m_Variables[velocities[k]]->Min(*this);
		const float vmax = m_Variables[velocities[k]]->Max(*this);
		low[k] = std::min(0.f, vmin * t + 0.5f * a[k] * t * t);
		high[k] = std::max(0.f, vmax * t + 0.5f * a[k] * t * t);
		if (a[k] != 0.f)
		{
			// The turn is at s = -v / a and counts only when it falls within the lifetime; the
			// distance there is -v² / (2a).
			if (-vmin / a[k] > 0.f && -vmin / a[k] < t)
				low[k] = std::min(low[k], -0.5f * vmin * vmin / a[k]);
			if (-vmax / a[k] > 0.f && -vmax / a[k] < t)
				high[k] = std::max(high[k], -0.5f * vmax * vmax / a[k]);
		}
		// The figures so far are distances from the starting point, so the range of starting
		// offsets is added last. The box stays relative to the emitter.
		low[k] += m_Variables[positions[k]]->Min(*this);
		high[k] += m_Variables[positions[k]]->Max(*this);
	}
	m_MaxBounds = CBound(CVector3D(low[0], low[1], low[2]), CVector3D(high[0], high[1], high[2]));
}

int CParticleEmitterType::GetVariableID(const std::string& name)
{
	for (int i = 0; i < VAR__MAX; ++i)
		if (name == VARIABLE_NAMES[i])
			return i;
	LOGWARNING(L"Particle sets unknown variable '%hs'", name.c_str());
	return -1;
}

bool CParticleEmitterType::LoadXML(const Path& path)
{
	CZezodoziz xmb;
	// Returns before changing a member, so the constructor goes on with the defaults.
	if (xmb.Load(g_VFS, path) != KTRETURN_OK)
		return false;

#define EL(x) const int el_##x = xmb.GetElementID(#x)
#define AT(x) const int at_##x = xmb.GetAttributeID(#x)
	EL(texture); EL(blend); EL(start_full); EL(constant); EL(uniform); EL(copy); EL(expr); EL(force);
	AT(mode); AT(name); AT(value); AT(min); AT(max); AT(mul); AT(from); AT(x); AT(y); AT(z);
#undef AT
#undef EL

	XMBElementList children = xmb.GetRoot().GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		const int name = child.GetNodeName();
		XMBAttributeList attributes = child.GetAttributes();
		auto number = [&](int attribute) { return attributes.GetNamedItem(attribute).ToFloat(); };
		if (name == el_texture)
		{
			if (m_Manager.GetTextureManager())
			{
				CTextureProperties properties(Path(child.GetText().FromUTF8()));
				// Clamping keeps filtering at the quad's border from mixing in texels of the
				// opposite edge.
				properties.SetWrap(GL_CLAMP_TO_EDGE);
				m_Texture = m_Manager.GetTextureManager()->CreateTexture(properties);
			}
		}
		else if (name == el_blend)
		{
			// An unknown mode leaves the blend state as it was.
			const CStr8 mode = attributes.GetNamedItem(at_mode);
			if (mode == "add")
			{
				m_BlendEquation = GL_FUNC_ADD; m_BlendFuncSrc = GL_SRC_ALPHA; m_BlendFuncDst = GL_ONE;
			}
			else if (mode == "subtract")
			{
				// Reverse subtract takes the source, scaled by its alpha, away from what is
				// already in the framebuffer.
				m_BlendEquation = GL_FUNC_REVERSE_SUBTRACT; m_BlendFuncSrc = GL_SRC_ALPHA; m_BlendFuncDst = GL_ONE;
			}
			else if (mode == "over")
			{
				m_BlendEquation = GL_FUNC_ADD; m_BlendFuncSrc = GL_SRC_ALPHA; m_BlendFuncDst = GL_ONE_MINUS_SRC_ALPHA;
			}
			else if (mode == "multiply")
			{
				// Scales the framebuffer by one minus the source colour: a white source blackens
				// it and a black one leaves it unchanged.
				m_BlendEquation = GL_FUNC_ADD; m_BlendFuncSrc = GL_ZERO; m_BlendFuncDst = GL_ONE_MINUS_SRC_COLOR;
			}
		}
		else if (name == el_start_full)
			m_StartFull = true;
		else if (name == el_constant || name == el_uniform || name == el_copy || name == el_expr)
		{
			const int id = GetVariableID(attributes.GetNamedItem(at_name));
			if (id == -1)
				continue;
			if (name == el_constant)
				m_Variables[id] = std::make_shared<CParticleVarConstant>(number(at_value));
			else if (name == el_uniform)
			{
				const float min = number(at_min), max = number(at_max);
				if (max > min)
					m_Variables[id] = std::make_shared<CParticleVarUniform>(min, max);
				else
					m_Variables[id] = std::make_shared<CParticleVarConstant>(min);
			}
			else if (name == el_copy)
			{
				const int from = GetVariableID(attributes.GetNamedItem(at_from));
				if (from == -1)
					continue;
				// A chain of copies that comes back to this variable would
				// recurse through Min and Max for ever.
				bool loops = false;
				// Follows the chain from the source. If angle already copies size, a request for
				// size to copy angle goes from angle to size, which is the variable being set, and
				// is refused. The walk ends because the copies accepted so far contain no loop.
				for (int step = from; !loops;)
				{
					loops = step == id;
					const CParticleVarCopy* copy = dynamic_cast<const CParticleVarCopy*>(m_Variables[step].get());
					if (!copy)
						break;
					step = copy->From();
				}
				if (loops)
				{
					LOGWARNING(L"Particle file '%ls': variable '%hs' copies itself", path.string().c_str(), VARIABLE_NAMES[id]);
					// The refused variable keeps its previous definition.
					continue;
				}
				m_Variables[id] = std::make_shared<CParticleVarCopy>(from);
			}
			else
				m_Variables[id] = std::make_shared<CParticleVarExpr>(attributes.GetNamedItem(at_from), number(at_mul), number(at_max));
		}
		else if (name == el_force)
			m_Effectors.push_back(std::make_shared<CParticleEffectorForce>(CVector3D(number(at_x), number(at_y), number(at_z))));
	}
	return true;
}

void CParticleEmitterType::UpdateEmitter(CParticleEmitter& emitter, float dt)
{
	// A lifetime of hours (from a broken file) would take that many steps,
	// and one so large that subtracting 0.2 changes nothing would never end.
	dt = std::min(dt, std::min(m_MaxLifetime, 600.f));
	// Half a second becomes steps of 0.2, 0.2 and 0.1. The remainder runs after the loop, also
	// when dt was short from the start.
	while (dt > 0.2f)
	{
		UpdateEmitterStep(emitter, 0.2f);
		dt -= 0.2f;
	}
	UpdateEmitterStep(emitter, dt);
}

void CParticleEmitterType::UpdateEmitterStep(CParticleEmitter& emitter, float dt)
{
	// The ring size and the variables used below are this type's own.
	ENSURE(emitter.m_Type.get() == this);

	if (emitter.m_Active)
	{
		const float rate = m_Variables[VAR_EMISSIONRATE]->Evaluate(*this, emitter);
		// The fraction left over is carried to the next step, or low rates would never emit. At 10
		// a second and steps of 0.016 s, 0.16 is added each time; the seventh step reaches 1.12,
		// emits one particle and keeps 0.12.
		const float wanted = std::floor(dt * rate + emitter.m_EmissionRoundingError);
		emitter.m_EmissionRoundingError += dt * rate - wanted;
		// An infinite rate makes this infinity minus infinity; a non-number left here would spoil
		// the sums of later steps.
		if (!std::isfinite(emitter.m_EmissionRoundingError))
			emitter.m_EmissionRoundingError = 0.f;
		// Compared in floating point before the conversion: a rate of billions
		// or a non-number from a file must not overflow it.
		const size_t count = wanted > 0.f ? (wanted < (float)m_MaxParticles ? (size_t)wanted : m_MaxParticles) : 0;
		for (size_t i = 0; i < count; ++i)
		{
			SParticle particle;
			// The order of these evaluations is part of the file format's behaviour: a copy sees
			// what has been evaluated before it, and lifetime comes last.
			particle.pos.X = m_Variables[VAR_POSITION_X]->Evaluate(*this, emitter);
			particle.pos.Y = m_Variables[VAR_POSITION_Y]->Evaluate(*this, emitter);
			particle.pos.Z = m_Variables[VAR_POSITION_Z]->Evaluate(*this, emitter);
			// Added once at birth, so particles live in world space and do not follow an emitter
			// that moves on.
			particle.pos += emitter.m_Pos;
			particle.velocity.X = m_Variables[VAR_VELOCITY_X]->Evaluate(*this, emitter);
			particle.velocity.Y = m_Variables[VAR_VELOCITY_Y]->Evaluate(*this, emitter);
			particle.velocity.Z = m_Variables[VAR_VELOCITY_Z]->Evaluate(*this, emitter);
			particle.angle = m_Variables[VAR_ANGLE]->Evaluate(*this, emitter);
			particle.angleSpeed = m_Variables[VAR_VELOCITY_ANGLE]->Evaluate(*this, emitter);
			particle.size = m_Variables[VAR_SIZE]->Evaluate(*this, emitter);
			CVector3D colour;
			colour.X = m_Variables[VAR_COLOR_R]->Evaluate(*this, emitter);
			colour.Y = m_Variables[VAR_COLOR_G]->Evaluate(*this, emitter);
			colour.Z = m_Variables[VAR_COLOR_B]->Evaluate(*this, emitter);
			particle.color = ConvertRGBColorTo4ub(colour);
			particle.age = 0.f;
			particle.maxAge = m_Variables[VAR_LIFETIME]->Evaluate(*this, emitter);
			emitter.AddParticle(particle);
		}
	}

	for (SParticle& particle : emitter.m_Particles)
	{
		// A dead particle keeps its slot in the ring, unmoved, until a new one takes it.
		if (particle.age > particle.maxAge)
			continue;
		particle.pos += particle.velocity * dt;
		particle.angle += particle.angleSpeed * dt;
		particle.age += dt;
		const float f = particle.age / particle.maxAge;
		// Fades in quickly and out slowly. The two lines cross at a sixth of the lifetime, where
		// alpha peaks at about 212; at a tenth and at half of it alpha is 127, and at the end 0.
		const float alpha = std::trunc(255.f * std::min(5.f * f, 1.f - f));
		particle.color.A = (u8)std::min(255.f, std::max(0.f, alpha));
	}

	for (const std::shared_ptr<IParticleEffector>& effector : m_Effectors)
		effector->Evaluate(emitter.m_Particles, dt);
}

CBound CParticleEmitterType::CalculateBounds(CVector3D emitterPos, CBound emittedBounds)
{
	// The type's box covers what may still be emitted from here; the emitted bounds add particles
	// that were left behind when the emitter moved.
	CBound bounds(m_MaxBounds[0] + emitterPos, m_MaxBounds[1] + emitterPos);
	bounds += emittedBounds;
	// Half the diagonal of a square with the largest size as its side, enough at whatever angle it
	// is turned: size 2 adds about 1.41.
	bounds.Expand(m_Variables[VAR_SIZE]->Max(*this) * 0.5f * std::sqrt(2.f));
	return bounds;
}
