/*
 * Tracks where an entity stands, how high it is and which way it faces, and turns that into a
 * smoothly moving transform for drawing. At the start of a turn the current x and z are copied
 * into the last ones, so moves made during the turn leave two points to blend between. Heading
 * goes its own way: interpolate messages swing a separate drawn angle towards the one that was
 * set. Terrain and water are looked up each time a height is asked for. Position queries need the
 * entity to be in the world, which MoveTo or JumpTo brings about.
 */
#include "simulation2/components/ICmpPosition.h"

#include <cmath>

#include "kt/CLogger.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

// The synchronised state is fixed point; the drawn heading and the
// interpolated positions are floats that never feed back into it.
class CCmpPosition : public ICmpPosition
{
public:
	// Each message type with a case in HandleMessage needs a subscription here.
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_TurnStart);
		componentManager.SubscribeToMessageType(MT_Interpolate);
	}

	DEFAULT_COMPONENT_ALLOCATOR(Position)

	enum AnchorType
	{
		UPRIGHT = 0,
		PITCH = 1,
		PITCH_ROLL = 2
	};

	AnchorType m_AnchorType;
	bool m_Floating;
	// Radians per second; limits the drawn heading, while m_RotY itself changes at once.
	float m_RotYSpeed;

	// While this is false the x and z fields carry no meaning: the getters refuse to use them and
	// Serialize leaves them out.
	bool m_InWorld;
	CFixed m_X, m_Z, m_LastX, m_LastZ;
	// Height above the ground or water base while m_RelativeToGround is true, otherwise the
	// absolute height.
	CFixed m_YOffset;
	bool m_RelativeToGround;
	CFixed m_RotX, m_RotY, m_RotZ;
	// Kept near m_RotY by TurnDrawnHeading, and may differ from it by up to half a turn.
	float m_InterpolatedRotY;

	static std::string GetSchema()
	{
		return
			"<a:help>Allows this entity to exist at a location (and orientation) in the world, and defines some details of the positioning.</a:help>"
			"<a:example>"
				"<Anchor>upright</Anchor>"
				"<Altitude>0.0</Altitude>"
				"<Floating>false</Floating>"
				"<TurnRate>6.0</TurnRate>"
			"</a:example>"
			"<element name='Anchor' a:help='Automatic rotation to follow the slope of terrain'>"
				"<choice>"
					"<value a:help='Always stand straight up'>upright</value>"
					"<value a:help='Rotate backwards and forwards to follow the terrain'>pitch</value>"
					"<value a:help='Rotate in all direction to follow the terrain'>pitch-roll</value>"
				"</choice>"
			"</element>"
			"<element name='Altitude' a:help='Height above terrain in metres'>"
				"<data type='decimal'/>"
			"</element>"
			"<element name='Floating' a:help='Whether the entity floats on water'>"
				"<data type='boolean'/>"
			"</element>"
			"<element name='TurnRate' a:help='Maximum graphical rotation speed around Y axis, in radians per second'>"
				"<ref name='positiveDecimal'/>"
			"</element>";
	}

	CCmpPosition()
		: m_AnchorType(UPRIGHT), m_Floating(false), m_RotYSpeed(0.f), m_InWorld(false), m_RelativeToGround(true),
		  m_InterpolatedRotY(0.f)
	{
	}

	void Init(const CParamNode& paramNode) override
	{
		// An anchor string that matches neither name falls back to UPRIGHT.
		const std::wstring anchor = paramNode.GetChild("Anchor").ToString();
		if (anchor == L"pitch")
			m_AnchorType = PITCH;
		else if (anchor == L"pitch-roll")
			m_AnchorType = PITCH_ROLL;
		else
			m_AnchorType = UPRIGHT;

		m_InWorld = false;
		m_YOffset = paramNode.GetChild("Altitude").ToFixed();
		m_RelativeToGround = true;
		m_Floating = paramNode.GetChild("Floating").ToBool();
		m_RotYSpeed = paramNode.GetChild("TurnRate").ToFixed().ToFloat();
		m_RotX = m_RotY = m_RotZ = CFixed();
		m_InterpolatedRotY = 0.f;
	}

	void Deinit() override
	{
	}

	void Serialize(ISerializer& serialize) override
	{
		serialize.Bool("in world", m_InWorld);
		// The flag is written first because the reader needs it to know whether four coordinates
		// follow.
		if (m_InWorld)
		{
			serialize.NumberFixed_Unbounded("x", m_X);
			serialize.NumberFixed_Unbounded("z", m_Z);
			serialize.NumberFixed_Unbounded("last x", m_LastX);
			serialize.NumberFixed_Unbounded("last z", m_LastZ);
		}
		serialize.NumberFixed_Unbounded("rot x", m_RotX);
		serialize.NumberFixed_Unbounded("rot y", m_RotY);
		serialize.NumberFixed_Unbounded("rot z", m_RotZ);
		serialize.NumberFixed_Unbounded("altitude", m_YOffset);
		serialize.Bool("relative", m_RelativeToGround);

		// Debug output only. Deserialize doesn't read these two values, since Init takes them from
		// the template again.
		if (serialize.IsDebug())
		{
			const char* anchor = "???";
			switch (m_AnchorType)
			{
			case UPRIGHT: anchor = "upright"; break;
			case PITCH: anchor = "pitch"; break;
			case PITCH_ROLL: anchor = "pitch-roll"; break;
			}
			serialize.StringASCII("anchor", anchor, 0, 16);
			serialize.Bool("floating", m_Floating);
		}
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		// Restores the template values, which are not in the stream; it must run first because it
		// also resets the fields read below.
		Init(paramNode);

		// The reads must keep the same order and the same condition as the writes in Serialize.
		deserialize.Bool("in world", m_InWorld);
		if (m_InWorld)
		{
			deserialize.NumberFixed_Unbounded("x", m_X);
			deserialize.NumberFixed_Unbounded("z", m_Z);
			deserialize.NumberFixed_Unbounded("last x", m_LastX);
			deserialize.NumberFixed_Unbounded("last z", m_LastZ);
		}
		deserialize.NumberFixed_Unbounded("rot x", m_RotX);
		deserialize.NumberFixed_Unbounded("rot y", m_RotY);
		deserialize.NumberFixed_Unbounded("rot z", m_RotZ);
		deserialize.NumberFixed_Unbounded("altitude", m_YOffset);
		deserialize.Bool("relative", m_RelativeToGround);

		// The drawn heading isn't serialized, so it starts out already facing the restored
		// heading.
		m_InterpolatedRotY = m_RotY.ToFloat();
	}

	bool IsInWorld() override
	{
		return m_InWorld;
	}

	void MoveOutOfWorld() override
	{
		m_InWorld = false;
		AdvertisePositionChanges();
	}

	// Leaves the last position alone when already in the world, so the entity glides from its turn
	// start point. Several calls in one turn still blend from that same point to the newest
	// target.
	void MoveTo(const CFixed& x, const CFixed& z) override
	{
		m_X = x;
		m_Z = z;
		if (!m_InWorld)
		{
			// Show up at the point at once instead of sliding in from wherever
			// the entity last was.
			m_InWorld = true;
			m_LastX = x;
			m_LastZ = z;
		}
		AdvertisePositionChanges();
	}

	// Setting both pairs to the same point leaves nothing to blend, and GetDistanceTravelled gives
	// zero until the next move.
	void JumpTo(const CFixed& x, const CFixed& z) override
	{
		m_LastX = m_X = x;
		m_LastZ = m_Z = z;
		m_InWorld = true;
		AdvertisePositionChanges();
	}

	void SetHeightOffset(const CFixed& dy) override
	{
		m_YOffset = dy;
		m_RelativeToGround = true;
		AdvertisePositionChanges();
	}

	CFixed GetHeightOffset() override
	{
		return m_YOffset;
	}

	void SetHeightFixed(const CFixed& y) override
	{
		m_YOffset = y;
		m_RelativeToGround = false;
	}

	bool IsFloating() override
	{
		return m_Floating;
	}

	CFixedVector3D GetPosition() override
	{
		if (!m_InWorld)
		{
			LOGERROR(L"CCmpPosition::GetPosition called on entity when IsInWorld is false");
			return CFixedVector3D();
		}

		// Stays zero for a fixed height, so m_YOffset alone decides y; it is also zero if there is
		// no terrain component.
		CFixed baseY;
		if (m_RelativeToGround)
		{
			CmpPtr<ICmpTerrain> cmpTerrain(GetSimContext(), SYSTEM_ENTITY);
			if (cmpTerrain)
				baseY = cmpTerrain->GetGroundLevel(m_X, m_Z);

			// The higher surface wins: with ground 3, water 5 and offset 1 the result is 6, but
			// with ground 8 it is 9.
			if (m_Floating)
			{
				CmpPtr<ICmpWaterManager> cmpWaterManager(GetSimContext(), SYSTEM_ENTITY);
				if (cmpWaterManager)
					baseY = std::max(baseY, cmpWaterManager->GetWaterLevel(m_X, m_Z));
			}
		}

		return CFixedVector3D(m_X, baseY + m_YOffset, m_Z);
	}

	CFixedVector2D GetPosition2D() override
	{
		if (!m_InWorld)
		{
			LOGERROR(L"CCmpPosition::GetPosition2D called on entity when IsInWorld is false");
			return CFixedVector2D();
		}
		return CFixedVector2D(m_X, m_Z);
	}

	// Changes the heading at once for the simulation, while the drawn one catches up over later
	// frames. SetYRotation snaps both.
	void TurnTo(const CFixed& y) override
	{
		m_RotY = y;
		AdvertisePositionChanges();
	}

	void SetYRotation(const CFixed& y) override
	{
		m_RotY = y;
		m_InterpolatedRotY = m_RotY.ToFloat();
		AdvertisePositionChanges();
	}

	void SetXZRotation(const CFixed& x, const CFixed& z) override
	{
		m_RotX = x;
		m_RotZ = z;
		AdvertisePositionChanges();
	}

	CFixedVector3D GetRotation() override
	{
		return CFixedVector3D(m_RotX, m_RotY, m_RotZ);
	}

	// Straight-line distance between the last and current points, not the length of the path taken
	// between them.
	CFixed GetDistanceTravelled() override
	{
		if (!m_InWorld)
		{
			LOGERROR(L"CCmpPosition::GetDistanceTravelled called on entity when IsInWorld is false");
			return CFixed();
		}
		// Subtracting as unsigned wraps instead of hitting signed overflow, and the 64-bit result
		// leaves room for squaring.
		const i64 dx = (i32)((u32)m_X.GetInternalValue() - (u32)m_LastX.GetInternalValue());
		const i64 dz = (i32)((u32)m_Z.GetInternalValue() - (u32)m_LastZ.GetInternalValue());
		// Each square can reach 2^62, so the sum needs the unsigned type. Working on raw values
		// needs no rescaling, as the scale comes back out of the root: differences of 3 and 4
		// units give 5 units.
		return CFixed::FromInternalValue((i32)isqrt64((u64)(dx * dx) + (u64)(dz * dz)));
	}

	// A frameOffset of 0 gives the turn start point and 1 the current one; from x 10 to 14, an
	// offset of 0.25 gives 11. Outside the world the outputs are left unwritten, so callers must
	// check first.
	void GetInterpolatedPosition2D(float frameOffset, float& x, float& z, float& rotY) override
	{
		if (!m_InWorld)
		{
			LOGERROR(L"CCmpPosition::GetInterpolatedPosition2D called on entity when IsInWorld is false");
			return;
		}
		const float lastX = m_LastX.ToFloat(), lastZ = m_LastZ.ToFloat();
		x = lastX + (m_X.ToFloat() - lastX) * frameOffset;
		z = lastZ + (m_Z.ToFloat() - lastZ) * frameOffset;
		rotY = m_InterpolatedRotY;
	}

	CMatrix3D GetInterpolatedTransform(float frameOffset, bool forceFloating) override
	{
		// Checked here as well because the call below would otherwise leave x, z and rotY
		// uninitialised.
		if (!m_InWorld)
		{
			LOGERROR(L"CCmpPosition::GetInterpolatedTransform called on entity when IsInWorld is false");
			CMatrix3D m;
			m.SetIdentity();
			return m;
		}

		float x, z, rotY;
		GetInterpolatedPosition2D(frameOffset, x, z, rotY);

		float baseY = 0.f;
		if (m_RelativeToGround)
		{
			// Height is sampled at the blended point, so the entity follows the ground between its
			// two turn positions.
			CmpPtr<ICmpTerrain> cmpTerrain(GetSimContext(), SYSTEM_ENTITY);
			if (cmpTerrain)
				baseY = cmpTerrain->GetExactGroundLevel(x, z);

			if (m_Floating || forceFloating)
			{
				CmpPtr<ICmpWaterManager> cmpWaterManager(GetSimContext(), SYSTEM_ENTITY);
				if (cmpWaterManager)
					baseY = std::max(baseY, cmpWaterManager->GetExactWaterLevel(x, z));
			}
		}

		const float y = m_YOffset.ToFloat() + baseY;

		// Heading: a rotation about Y by rotY + pi, which turns the models'
		// forward axis to face +z at heading 0.
		const float s = sinf(rotY), c = cosf(rotY);
		CMatrix3D heading(
			-c, 0.f, -s, 0.f,
			0.f, 1.f, 0.f, 0.f,
			s, 0.f, -c, 0.f,
			0.f, 0.f, 0.f, 1.f);

		CMatrix3D tilt;
		tilt.SetXRotation(m_RotX.ToFloat());
		tilt.RotateZ(m_RotZ.ToFloat());

		// Tilt applies before heading, so it stays relative to the entity's own axes whichever way
		// it faces. Translation comes last so that the rotations don't swing the position around
		// the origin.
		CMatrix3D m = heading * tilt;
		m.Translate(x, y, z);
		return m;
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		switch (msg.GetType())
		{
		case MT_TurnStart:
			// Has to happen before this turn's moves, or their starting point would be lost. An
			// entity that then stays put has equal pairs and is drawn still.
			m_LastX = m_X;
			m_LastZ = m_Z;
			break;
		case MT_Interpolate:
			TurnDrawnHeading(static_cast<const CMessageInterpolate&>(msg).frameTime);
			break;
		}
	}

private:
	// Moves the drawn heading towards rot y by at most the turn rate times dt,
	// the short way round.
	void TurnDrawnHeading(float dt)
	{
		const float pi = 3.1415927f, twoPi = 6.2831855f;
		const float target = m_RotY.ToFloat();
		// Adding pi before the wrap and taking it off afterwards brings the difference into -pi to
		// pi. With target 3.0 and drawn heading -3.0, the raw difference of 6.0 becomes about
		// -0.283, a short turn the other way.
		float delta = fmodf(target - m_InterpolatedRotY + pi, twoPi);
		// fmodf keeps the sign of its first argument, so negative remainders are shifted up by one
		// turn.
		if (delta < 0.f)
			delta += twoPi;
		delta -= pi;

		const float step = m_RotYSpeed * dt;
		float clamped;
		if (-step >= delta)
			clamped = -step;
		else if (step <= delta)
			clamped = step;
		else
			clamped = delta;

		// Here target - delta is the old drawn heading, shifted by whole turns to lie next to the
		// target. In the example above it is about 3.283, and a step of 0.1 gives 3.183. Once
		// delta is within the step, the result is the target, bar rounding.
		m_InterpolatedRotY = (clamped + target) - delta;
	}

	// Call this after the fields are updated, since the message carries their values at that
	// moment. It sends the set heading rather than the drawn one, and zeros with a false flag when
	// out of the world.
	void AdvertisePositionChanges()
	{
		if (m_InWorld)
		{
			CMessagePositionChanged msg(GetEntityId(), true, m_X, m_Z, m_RotY);
			GetSimContext().GetComponentManager().PostMessage(GetEntityId(), msg);
		}
		else
		{
			CMessagePositionChanged msg(GetEntityId(), false, CFixed(), CFixed(), CFixed());
			GetSimContext().GetComponentManager().PostMessage(GetEntityId(), msg);
		}
	}
};

REGISTER_COMPONENT_TYPE(Position)
