/*
 * Moves an entity over the terrain once for each MT_Update message. HandleMessage hands the turn's
 * length to Move, which reads the position, adds to the two speeds from the ground's normal, damps
 * them and writes the new position back. The speeds are the only state kept between turns, so they
 * are all that is saved and loaded.
 */
#include "simulation2/components/ICmpMotion.h"

#include <cmath>

#include "graphics/Terrain.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

// A test of the component framework: the entity rolls downhill like a ball,
// speeding up along the terrain's slope and losing half its speed a second.
// Its floats make it unfit for synchronised games.
class CCmpMotionBall : public ICmpMotion
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Update);
	}

	DEFAULT_COMPONENT_ALLOCATOR(MotionBall)

	static std::string GetSchema()
	{
		return "<a:component type='test'/><ref name='anything'/>";
	}

	float m_SpeedX;
	float m_SpeedZ;

	CCmpMotionBall() : m_SpeedX(0.f), m_SpeedZ(0.f) {}

	void Init(const CParamNode&) override
	{
		m_SpeedX = 0.f;
		m_SpeedZ = 0.f;
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer& serialize) override
	{
		serialize.NumberFloat_Unbounded("speed x", m_SpeedX);
		serialize.NumberFloat_Unbounded("speed z", m_SpeedZ);
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		Init(paramNode);
		deserialize.NumberFloat_Unbounded("speed x", m_SpeedX);
		deserialize.NumberFloat_Unbounded("speed z", m_SpeedZ);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		if (msg.GetType() == MT_Update)
			Move(static_cast<const CMessageUpdate&>(msg).turnLength.ToFloat());
	}

	void Move(float dt)
	{
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition)
			return;

		const CFixedVector3D pos = cmpPosition->GetPosition();
		const float x = pos.X.ToFloat(), z = pos.Z.ToFloat();

		// Without a loaded heightmap the ground is flat.
		CVector3D normal(0.f, 1.f, 0.f);
		const CTerrain* terrain = GetSimContext().m_Terrain;
		if (terrain && terrain->GetVerticesPerSide() != 0)
			normal = terrain->CalcExactNormal(x, z);

		// The normal leans towards the downhill side, so its horizontal parts give the direction
		// to roll; on level ground both are zero and only the drag below acts.
		m_SpeedX += 10.f * normal.X;
		m_SpeedZ += 10.f * normal.Z;

		// Raising a half to the power of dt makes the loss independent of how time is cut into
		// turns: a dt of 0.5 gives about 0.707, and two such turns multiply to 0.5, as one turn of
		// a whole second does.
		const float drag = powf(0.5f, dt);
		m_SpeedX *= drag;
		m_SpeedZ *= drag;

		cmpPosition->MoveTo(CFixed::FromFloat(x + dt * m_SpeedX), CFixed::FromFloat(z + dt * m_SpeedZ));
	}
};

REGISTER_COMPONENT_TYPE(MotionBall)
