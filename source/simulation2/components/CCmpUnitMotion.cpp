// Unit motion: plans a unit's route with the pathfinder and walks it every
// turn at the speed the terrain under it allows.
//
// All planning is asynchronous: a request returns a ticket at once and the
// path arrives later as MT_PathResult, so the component keeps a path state
// saying which answer it waits for (and ignores any other ticket). Long paths
// are consumed in pieces: the next long waypoint skips every waypoint within
// WAYPOINT_ADVANCE_MAX, and a short-range search plans the way to it; the next
// piece is asked for when less than four turns of walking are left.
//
// Formation controllers move in MT_Update_MotionFormation, every other unit
// in MT_Update_MotionUnit, so formation members follow a controller that has
// already moved this turn.
//
// Determinism: fixed-point arithmetic only (with atan2_approx and isqrt64),
// the pathfinder's ordered answering of tickets, and everything that matters
// between turns is in the serialized state, so a saved game resumes a move
// mid-way, an awaited ticket included.

#include "simulation2/components/ICmpUnitMotion.h"

#include "kt/CLogger.h"
#include "kt/Profile.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/CCmpPathfinder_Common.h"
#include "simulation2/components/ICmpObstruction.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/helpers/Geometry.h"
#include "graphics/Overlay.h"
#include "simulation2/helpers/Render.h"
#include "simulation2/helpers/SceneCollector.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

namespace
{
	// PickNextLongWaypoint merges long waypoints up to this distance into one short search. A
	// merged waypoint plus the goal circle around it reaches 32 + 6 = 38, which stays below the
	// search range of 40.
	const CFixed WAYPOINT_ADVANCE_MAX = CFixed::FromInt(32);
	const CFixed SHORT_PATH_SEARCH_RANGE = CFixed::FromInt(40);
	const CFixed SHORT_PATH_GOAL_RADIUS = CFixed::FromInt(6);
	const CFixed DIRECT_PATH_RANGE = CFixed::FromInt(16);
	// How far the target must drift from the planned goal before CheckTargetMovement asks for a
	// new route. Formation members use the smaller value below, so they correct their place after
	// 4 units rather than 16.
	const CFixed CHECK_TARGET_MOVEMENT_MIN_DELTA = CFixed::FromInt(16);
	const CFixed CHECK_TARGET_MOVEMENT_MIN_DELTA_FORMATION = CFixed::FromInt(4);
	// While more than this length of long path remains, a moving target causes no new request; the
	// route is corrected once the unit is nearer.
	const CFixed CHECK_TARGET_MOVEMENT_AT_MAX_DIST = CFixed::FromInt(64);
	// Slack that puts goals a little past a minimum range or a little inside a maximum one, so
	// that a unit reaching its goal does not stand exactly on the limit.
	const CFixed g_GoalDelta = CFixed::FromInt(1);
	// 0.25 in fixed point, since 65536 is one unit.
	const CFixed MINIMUM_CLEARANCE = CFixed::FromInternalValue(16384);

	const CColor OVERLAY_COLOUR_LONG_PATH(1, 1, 1, 1);
	const CColor OVERLAY_COLOUR_SHORT_PATH(1, 0, 0, 1);

	// Distances are compared as squares of raw values, which needs no square root. The result is
	// 64 bits wide because a square soon outgrows a CFixed: 16 units are 2^20 raw, and their
	// square is 2^40. Both overloads use the same scale, so their results compare directly.
	u64 SquaredRaw(CFixedVector2D d) { return SquaredRawLength(d); }

	u64 SquaredRaw(CFixed d)
	{
		const i64 v = d.GetInternalValue();
		return (u64)(v * v);
	}

	void SerializePath(ISerializer& serialize, const ICmpPathfinder::Path& path)
	{
		serialize.NumberU32_Unbounded("length", (u32)path.m_Waypoints.size());
		for (const ICmpPathfinder::Waypoint& w : path.m_Waypoints)
		{
			serialize.NumberFixed_Unbounded("waypoint x", w.x);
			serialize.NumberFixed_Unbounded("waypoint z", w.z);
		}
	}

	// Reads exactly what SerializePath wrote: the length, then x and z for each waypoint. The
	// stored order matters, as the last waypoint is the next one to walk to.
	void DeserializePath(IDeserializer& deserialize, ICmpPathfinder::Path& path)
	{
		u32 length;
		deserialize.NumberU32_Unbounded("length", length);
		path.m_Waypoints.clear();
		for (u32 n = 0; n < length; ++n)
		{
			ICmpPathfinder::Waypoint w;
			deserialize.NumberFixed_Unbounded("waypoint x", w.x);
			deserialize.NumberFixed_Unbounded("waypoint z", w.z);
			path.m_Waypoints.push_back(w);
		}
	}

	CFixed Larger(CFixed a, CFixed b) { return a < b ? b : a; }
}

class CCmpUnitMotion : public ICmpUnitMotion
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Update_MotionFormation);
		componentManager.SubscribeToMessageType(MT_Update_MotionUnit);
		componentManager.SubscribeToMessageType(MT_RenderSubmit);
		componentManager.SubscribeToMessageType(MT_PathResult);
	}

	DEFAULT_COMPONENT_ALLOCATOR(UnitMotion)

	enum EState
	{
		STATE_IDLE,
		// Lasts until the next Move, which turns it into STATE_IDLE and posts the message that the
		// motion ended.
		STATE_STOPPING,
		// Follows a place relative to m_TargetEntity. Such a unit moves at run speed, and running
		// out of waypoints does not end its move, because its place may move on.
		STATE_FORMATIONMEMBER,
		STATE_ACTIVE,
		STATE_MAX = STATE_ACTIVE
	};

	// A usual move goes from NONE through WAITING_REQUESTING_LONG and WAITING_REQUESTING_SHORT to
	// FOLLOWING, then between FOLLOWING and FOLLOWING_REQUESTING_SHORT_APPEND until the route
	// ends. The order matters: Move lets a unit walk from PATHSTATE_FOLLOWING onwards, so a new
	// waiting state belongs above it and a new walking state below. The numbers are also written
	// to saved games, so renumbering changes what an old save means.
	enum EPathState
	{
		PATHSTATE_NONE,
		PATHSTATE_WAITING_REQUESTING_LONG,
		PATHSTATE_WAITING_REQUESTING_SHORT,
		PATHSTATE_FOLLOWING,
		PATHSTATE_FOLLOWING_REQUESTING_LONG,
		PATHSTATE_FOLLOWING_REQUESTING_SHORT,
		PATHSTATE_FOLLOWING_REQUESTING_SHORT_APPEND,
		PATHSTATE_MAX = PATHSTATE_FOLLOWING_REQUESTING_SHORT_APPEND
	};

	bool m_DebugOverlayEnabled;
	// Members rather than locals because RenderSubmit hands the collector pointers to these lines.
	std::vector<SOverlayLine> m_DebugOverlayLongPathLines;
	std::vector<SOverlayLine> m_DebugOverlayShortPathLines;

	bool m_FormationController;
	CFixed m_WalkSpeed;
	CFixed m_RunSpeed;
	u16 m_PassClass;
	u8 m_CostClass;

	CFixed m_Radius;
	u8 m_State;
	u8 m_PathState;
	// The request whose answer is awaited, or 0 for none. PathResult drops an answer with another
	// ticket.
	u32 m_ExpectedPathTicket;
	entity_id_t m_TargetEntity;
	CFixed m_TargetPosX, m_TargetPosZ;
	CFixed m_TargetOffsetX, m_TargetOffsetZ;
	CFixed m_TargetMinRange, m_TargetMaxRange;
	CFixed m_Speed;
	// Both paths are stored far end first: back() is the next waypoint and is popped when taken,
	// while front() is the end of the route.
	ICmpPathfinder::Path m_LongPath;
	ICmpPathfinder::Path m_ShortPath;
	// Where the whole move ends. The last short search aims at this goal, shape included, and its
	// centre is shifted when a followed target moves.
	ICmpPathfinder::Goal m_FinalGoal;

	static std::string GetSchema()
	{
		return
			"<a:help>Provides the unit with the ability to move around the world by itself.</a:help>"
			"<a:example>"
				"<WalkSpeed>7.0</WalkSpeed>"
				"<PassabilityClass>default</PassabilityClass>"
				"<CostClass>infantry</CostClass>"
			"</a:example>"
			"<element name='FormationController'>"
				"<data type='boolean'/>"
			"</element>"
			"<element name='WalkSpeed' a:help='Basic movement speed (in metres per second)'>"
				"<ref name='positiveDecimal'/>"
			"</element>"
			"<optional>"
				"<element name='Run'>"
					"<interleave>"
						"<element name='Speed'><ref name='positiveDecimal'/></element>"
						"<element name='Range'><ref name='positiveDecimal'/></element>"
						"<element name='RangeMin'><ref name='nonNegativeDecimal'/></element>"
						"<element name='RegenTime'><ref name='positiveDecimal'/></element>"
						"<element name='DecayTime'><ref name='positiveDecimal'/></element>"
					"</interleave>"
				"</element>"
			"</optional>"
			"<element name='PassabilityClass' a:help='Identifies the terrain passability class (values are defined in special/pathfinder.xml)'>"
				"<text/>"
			"</element>"
			"<element name='CostClass' a:help='Identifies the movement speed/cost class (values are defined in special/pathfinder.xml)'>"
				"<text/>"
			"</element>";
	}

	void Init(const CParamNode& paramNode) override
	{
		m_FormationController = paramNode.GetChild("FormationController").ToBool();
		m_WalkSpeed = paramNode.GetChild("WalkSpeed").ToFixed();
		m_Speed = m_WalkSpeed;
		// A template without a Run element runs at walking speed, which is then also the pace of
		// the unit as a formation member.
		m_RunSpeed = m_WalkSpeed;
		if (paramNode.GetChild("Run").IsOk())
			m_RunSpeed = paramNode.GetChild("Run").GetChild("Speed").ToFixed();

		// Without a pathfinder the unit has no class: it can be asked for
		// nothing that needs one, and its class masks test nothing.
		m_PassClass = 0;
		m_CostClass = 0;
		CmpPtr<ICmpPathfinder> cmpPathfinder(GetSimContext(), SYSTEM_ENTITY);
		if (cmpPathfinder)
		{
			m_PassClass = cmpPathfinder->GetPassabilityClass(paramNode.GetChild("PassabilityClass").ToUTF8());
			m_CostClass = cmpPathfinder->GetCostClass(paramNode.GetChild("CostClass").ToUTF8());
		}

		// Without an obstruction the radius stays 0, so movement checks treat the unit as a point
		// until SetUnitRadius gives it a size.
		m_Radius = CFixed();
		CmpPtr<ICmpObstruction> cmpObstruction(GetSimContext(), GetEntityId());
		if (cmpObstruction)
			m_Radius = cmpObstruction->GetUnitRadius();

		m_State = STATE_IDLE;
		m_PathState = PATHSTATE_NONE;
		m_ExpectedPathTicket = 0;
		m_TargetEntity = INVALID_ENTITY;
		m_TargetPosX = m_TargetPosZ = CFixed();
		m_TargetOffsetX = m_TargetOffsetZ = CFixed();
		m_TargetMinRange = m_TargetMaxRange = CFixed();
		m_LongPath.m_Waypoints.clear();
		m_ShortPath.m_Waypoints.clear();
		m_FinalGoal = ICmpPathfinder::Goal();
		m_DebugOverlayEnabled = false;
	}

	void Deinit() override {}

	// One field list for writing and reading: ISerializer and IDeserializer
	// share the method names, taking values and references respectively.
	template<typename S>
	void TransferCommon(S& s)
	{
		// The order of these calls is the saved format. A new field must be added here once, which
		// covers both directions, and must also get a starting value in Init. The radius is
		// included because SetUnitRadius may have changed it since Init.
		s.NumberFixed_Unbounded("radius", m_Radius);
		s.NumberU8("state", m_State, 0, STATE_MAX);
		s.NumberU8("path state", m_PathState, 0, PATHSTATE_MAX);
		s.NumberU32_Unbounded("ticket", m_ExpectedPathTicket);
		s.NumberU32_Unbounded("target entity", m_TargetEntity);
		s.NumberFixed_Unbounded("target pos x", m_TargetPosX);
		s.NumberFixed_Unbounded("target pos y", m_TargetPosZ);
		s.NumberFixed_Unbounded("target offset x", m_TargetOffsetX);
		s.NumberFixed_Unbounded("target offset y", m_TargetOffsetZ);
		s.NumberFixed_Unbounded("target min range", m_TargetMinRange);
		s.NumberFixed_Unbounded("target max range", m_TargetMaxRange);
		s.NumberFixed_Unbounded("speed", m_Speed);
	}

	void Serialize(ISerializer& serialize) override
	{
		TransferCommon(serialize);
		SerializePath(serialize, m_LongPath);
		SerializePath(serialize, m_ShortPath);
		SerializeGoal(serialize, m_FinalGoal);
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		// Init has to come first: it restores the speeds and classes that are not saved, and it
		// also resets the state, ticket and paths that the following reads fill in.
		Init(paramNode);
		TransferCommon(deserialize);
		DeserializePath(deserialize, m_LongPath);
		DeserializePath(deserialize, m_ShortPath);
		DeserializeGoal(deserialize, m_FinalGoal);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		switch (msg.GetType())
		{
		case MT_Update_MotionFormation:
			// Both update messages reach every unit that has this component, and the flag picks
			// one of them, so a unit moves in one of the two phases and not in both.
			if (m_FormationController)
				Move(static_cast<const CMessageUpdate_MotionFormation&>(msg).turnLength);
			break;
		case MT_Update_MotionUnit:
			if (!m_FormationController)
				Move(static_cast<const CMessageUpdate_MotionUnit&>(msg).turnLength);
			break;
		case MT_RenderSubmit:
			RenderSubmit(static_cast<const CMessageRenderSubmit&>(msg).collector);
			break;
		case MT_PathResult:
		{
			const CMessagePathResult& msgData = static_cast<const CMessagePathResult&>(msg);
			PathResult(msgData.ticket, msgData.path);
			break;
		}
		}
	}

	CFixed GetWalkSpeed() override { return m_WalkSpeed; }
	CFixed GetRunSpeed() override { return m_RunSpeed; }
	// Applies from the next Move on, also to a move under way. A formation member is not affected,
	// as Move takes m_RunSpeed for it.
	void SetSpeed(const CFixed& speed) override { m_Speed = speed; }
	u16 GetPassabilityClass() override { return m_PassClass; }
	void SetUnitRadius(const CFixed& radius) override { m_Radius = radius; }
	void SetDebugOverlay(bool enabled) override { m_DebugOverlayEnabled = enabled; }

	bool MoveToPointRange(const CFixed& x, const CFixed& z, const CFixed& minRange, const CFixed& maxRange) override;
	bool IsInTargetRange(entity_id_t target, const CFixed& minRange, const CFixed& maxRange) override;
	bool MoveToTargetRange(entity_id_t target, const CFixed& minRange, const CFixed& maxRange) override;
	void MoveToFormationOffset(entity_id_t target, const CFixed& x, const CFixed& z) override;
	void FaceTowardsPoint(const CFixed& x, const CFixed& z) override;

	void StopMoving() override
	{
		// Forgetting the ticket makes PathResult ignore an answer that is still on its way;
		// otherwise a stopped unit would be handed a path.
		m_ExpectedPathTicket = 0;
		m_State = STATE_STOPPING;
		m_PathState = PATHSTATE_NONE;
		m_LongPath.m_Waypoints.clear();
		m_ShortPath.m_Waypoints.clear();
	}

private:
	ControlGroupMovementObstructionFilter GetObstructionFilter(bool forceAvoidMovingUnits = false) const
	{
		// A formation member passes its controller as the control group and any other unit passes
		// itself, so the members of one formation share a group. Formation controllers do not ask
		// to avoid moving units unless the caller forces it.
		const entity_id_t group = m_State == STATE_FORMATIONMEMBER ? m_TargetEntity : GetEntityId();
		return ControlGroupMovementObstructionFilter(forceAvoidMovingUnits || !m_FormationController, group);
	}

	void SetMovingFlag(bool moving)
	{
		CmpPtr<ICmpObstruction> cmpObstruction(GetSimContext(), GetEntityId());
		if (cmpObstruction)
			cmpObstruction->SetMovingFlag(moving);
	}

	void PostMotionChanged(bool starting, bool error)
	{
		CMessageMotionChanged msg(starting, error);
		GetSimContext().GetComponentManager().PostMessage(GetEntityId(), msg);
	}

	void StartSucceeded() { PostMotionChanged(true, false); }

	void MoveSucceeded()
	{
		SetMovingFlag(false);
		PostMotionChanged(false, false);
	}

	void StartFailed()
	{
		StopMoving();
		// Overrides the STATE_STOPPING set by StopMoving; otherwise the next Move would also
		// report a motion that ended successfully.
		m_State = STATE_IDLE;
		SetMovingFlag(false);
		PostMotionChanged(true, true);
	}

	void MoveFailed()
	{
		StopMoving();
		SetMovingFlag(false);
		PostMotionChanged(false, true);
	}

	bool GetPosition(CFixedVector2D& pos)
	{
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition || !cmpPosition->IsInWorld())
			return false;
		pos = cmpPosition->GetPosition2D();
		return true;
	}

	void FaceTowardsPointFromPos(CFixedVector2D pos, CFixed x, CFixed z)
	{
		const CFixedVector2D target(x, z);
		const CFixedVector2D offset = target - pos;
		// A zero offset has no direction, so the unit keeps its present rotation.
		if (offset.X.IsZero() && offset.Y.IsZero())
			return;
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		// X comes first, so the angle is measured from the z axis: an offset of (0, 5) gives 0 and
		// (5, 0) gives a quarter turn.
		if (cmpPosition)
			cmpPosition->TurnTo(atan2_approx(offset.X, offset.Y));
	}

	bool ComputeTargetPosition(CFixedVector2D& out)
	{
		if (m_TargetEntity == INVALID_ENTITY)
			return false;
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), m_TargetEntity);
		if (!cmpPosition || !cmpPosition->IsInWorld())
			return false;
		// The offset is relative to the way the target faces, so a place in a formation swings
		// round as the controller turns. Without an offset the rotation is not needed.
		if (m_TargetOffsetX.IsZero() && m_TargetOffsetZ.IsZero())
			out = cmpPosition->GetPosition2D();
		else
			out = cmpPosition->GetPosition2D() +
				CFixedVector2D(m_TargetOffsetX, m_TargetOffsetZ).Rotate(cmpPosition->GetRotation().Y);
		return true;
	}

	bool TryGoingStraightToTargetEntity(CFixedVector2D from)
	{
		CFixedVector2D targetPos;
		if (!ComputeTargetPosition(targetPos))
			return false;
		// Beyond 16 units no straight line is tried; exactly 16 still passes.
		if (SquaredRaw(targetPos - from) > SquaredRaw(DIRECT_PATH_RANGE))
			return false;

		CmpPtr<ICmpPathfinder> cmpPathfinder(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpPathfinder)
			return false;

		// Works on a copy that keeps the shape and size of the goal but centres it on the target's
		// present position. If the way is blocked, m_FinalGoal and both paths stay as they were,
		// which lets Move ignore the result.
		ICmpPathfinder::Goal goal = m_FinalGoal;
		goal.x = targetPos.X;
		goal.z = targetPos.Y;
		const CFixedVector2D p = cmpPathfinder->GetNearestPointOnGoal(from, goal);
		if (!cmpPathfinder->CheckMovement(GetObstructionFilter(), from.X, from.Y, p.X, p.Y, m_Radius, m_PassClass))
			return false;

		m_FinalGoal = goal;
		m_LongPath.m_Waypoints.clear();
		m_ShortPath.m_Waypoints.clear();
		// One waypoint replaces the whole route. With the long path empty as well, Move finds no
		// further piece to ask for once it is reached.
		m_ShortPath.m_Waypoints.push_back({ p.X, p.Y });
		return true;
	}

	void RequestLongPath(CFixedVector2D from, const ICmpPathfinder::Goal& goal)
	{
		CmpPtr<ICmpPathfinder> cmpPathfinder(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpPathfinder)
			return;
		cmpPathfinder->SetDebugPath(from.X, from.Y, goal, m_PassClass, m_CostClass);
		// The new ticket replaces the one awaited before, so a late answer to an earlier request
		// is dropped. The caller must set the path state that fits the answer.
		m_ExpectedPathTicket = cmpPathfinder->ComputePathAsync(from.X, from.Y, goal, m_PassClass, m_CostClass, GetEntityId());
	}

	void BeginPathing(CFixedVector2D from, const ICmpPathfinder::Goal& goal)
	{
		// m_State, the target fields and m_FinalGoal must be set before this call: the
		// straight-line attempt reads the target and the goal, and its obstruction filter depends
		// on m_State.
		m_ExpectedPathTicket = 0;
		SetMovingFlag(true);
		if (TryGoingStraightToTargetEntity(from))
		{
			m_PathState = PATHSTATE_FOLLOWING;
			return;
		}
		m_PathState = PATHSTATE_WAITING_REQUESTING_LONG;
		RequestLongPath(from, goal);
	}

	bool PickNextLongWaypoint(CFixedVector2D from, bool avoidMovingUnits)
	{
		// False tells the caller that the long path holds no further piece.
		if (m_LongPath.m_Waypoints.empty())
			return false;

		// The first waypoint is taken however far away it is, so every call makes progress. Later
		// ones replace it while they lie within 32 units of the start: with waypoints at 10, 25,
		// 31 and 50 units, the first three are popped and the search aims at 31.
		ICmpPathfinder::Waypoint w = m_LongPath.m_Waypoints.back();
		m_LongPath.m_Waypoints.pop_back();
		while (!m_LongPath.m_Waypoints.empty())
		{
			const ICmpPathfinder::Waypoint& next = m_LongPath.m_Waypoints.back();
			if (SquaredRaw(CFixedVector2D(next.x, next.z) - from) > SquaredRaw(WAYPOINT_ADVANCE_MAX))
				break;
			// The copy must come before the pop, which destroys the element that next refers to.
			w = next;
			m_LongPath.m_Waypoints.pop_back();
		}

		// After the last long waypoint the search aims at the real goal with its exact shape.
		// Before that, coming within 6 units of the waypoint is enough, so a waypoint that is
		// itself blocked need not hold the unit up.
		ICmpPathfinder::Goal goal;
		if (m_LongPath.m_Waypoints.empty())
			goal = m_FinalGoal;
		else
		{
			goal.type = ICmpPathfinder::Goal::CIRCLE;
			goal.x = w.x;
			goal.z = w.z;
			goal.hw = SHORT_PATH_GOAL_RADIUS;
		}

		CmpPtr<ICmpPathfinder> cmpPathfinder(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpPathfinder)
			return false;
		m_ExpectedPathTicket = cmpPathfinder->ComputeShortPathAsync(from.X, from.Y, m_Radius, SHORT_PATH_SEARCH_RANGE,
			goal, m_PassClass, avoidMovingUnits, GetEntityId(), GetEntityId());
		return true;
	}

	static bool PathIsShort(const ICmpPathfinder::Path& path, CFixedVector2D from, CFixed minDistance)
	{
		CFixedVector2D prev = from;
		CFixed distLeft = minDistance;
		// Walks from the next waypoint to the far end and uses up the allowance leg by leg. With
		// 10 units allowed and a first leg of 4, a second leg of 5 fits into the remaining 6 and
		// the path is short; a second leg of 7 does not. An empty path counts as short.
		for (ssize_t n = (ssize_t)path.m_Waypoints.size() - 1; n >= 0; --n)
		{
			const CFixedVector2D w(path.m_Waypoints[n].x, path.m_Waypoints[n].z);
			const CFixedVector2D delta = w - prev;
			if (SquaredRaw(delta) > SquaredRaw(distLeft))
				return false;
			distLeft = distLeft - FastLength(delta);
			prev = w;
		}
		return true;
	}

	bool CheckTargetMovement(CFixedVector2D from, CFixed minDelta)
	{
		CFixedVector2D targetPos;
		if (!ComputeTargetPosition(targetPos))
			return false;
		// Compares with the goal planned for, not with the target's last position, so many small
		// movements add up until they reach minDelta.
		if (SquaredRaw(targetPos - CFixedVector2D(m_FinalGoal.x, m_FinalGoal.z)) < SquaredRaw(minDelta))
			return false;
		if (!PathIsShort(m_LongPath, from, CHECK_TARGET_MOVEMENT_AT_MAX_DIST))
			return false;

		// A hidden target may not give its movements away.
		CmpPtr<ICmpOwnership> cmpOwnership(GetSimContext(), GetEntityId());
		if (cmpOwnership)
		{
			CmpPtr<ICmpRangeManager> cmpRangeManager(GetSimContext(), SYSTEM_ENTITY);
			if (cmpRangeManager &&
				cmpRangeManager->GetLosVisibility(m_TargetEntity, cmpOwnership->GetOwner()) == ICmpRangeManager::VIS_HIDDEN)
				return false;
		}

		m_FinalGoal.x = targetPos.X;
		m_FinalGoal.z = targetPos.Y;
		RequestLongPath(from, m_FinalGoal);
		// The unit keeps walking its present short path in this state until the new long path
		// arrives.
		m_PathState = PATHSTATE_FOLLOWING_REQUESTING_LONG;
		return true;
	}

	// The target's obstruction square, its half sizes and centre, and the
	// distance from pos to its outline; false when it has none.
	bool GetTargetSquare(entity_id_t target, CFixedVector2D pos, ICmpObstructionManager::ObstructionSquare& square,
		CFixedVector2D& halfSize, CFixedVector2D& centre, CFixed& distance)
	{
		CmpPtr<ICmpObstruction> cmpObstruction(GetSimContext(), target);
		if (!cmpObstruction || !cmpObstruction->GetObstructionSquare(square))
			return false;
		halfSize = CFixedVector2D(square.hw, square.hh);
		centre = CFixedVector2D(square.x, square.z);
		// The point is passed relative to the centre of the square, as are the axes and half
		// sizes.
		distance = Geometry::DistanceToSquare(pos - centre, square.u, square.v, halfSize);
		return true;
	}

	static bool ShouldTreatTargetAsCircle(CFixed range, CFixed hw, CFixed hh, CFixed circleRadius)
	{
		const CFixed sqrt2minus1 = CFixed::FromInternalValue(27145);
		// Compares the errors of two approximations. A circle around the corners stands off the
		// nearest side by circleRadius minus the smaller half size; a square widened by the range
		// has corners about 0.414 times the range too far out. For half sizes of 10 the circle's
		// error is about 4.14: a range of 20 allows 8.28 and picks the circle, a range of 5 allows
		// 2.07 and picks the square.
		const CFixed errCircle = circleRadius - std::min(hw, hh);
		return errCircle < range.Mul(sqrt2minus1);
	}

	void PathResult(u32 ticket, const ICmpPathfinder::Path& path)
	{
		if (ticket != m_ExpectedPathTicket)
			return;
		// Cleared before the switch, because several cases send a new request that stores its own
		// ticket.
		m_ExpectedPathTicket = 0;

		CFixedVector2D pos;
		switch (m_PathState)
		{
		case PATHSTATE_WAITING_REQUESTING_LONG:
			m_LongPath = path;
			m_ShortPath.m_Waypoints.clear();
			// With no long path the route becomes a single waypoint at the goal, so the short
			// search still gets a chance to find a way.
			if (m_LongPath.m_Waypoints.empty())
				m_LongPath.m_Waypoints.push_back({ m_FinalGoal.x, m_FinalGoal.z });
			if (GetPosition(pos) && PickNextLongWaypoint(pos, !m_FormationController))
				m_PathState = PATHSTATE_WAITING_REQUESTING_SHORT;
			else
				StartFailed();
			break;

		case PATHSTATE_WAITING_REQUESTING_SHORT:
			m_ShortPath = path;
			if (!m_ShortPath.m_Waypoints.empty() && GetPosition(pos))
			{
				m_PathState = PATHSTATE_FOLLOWING;
				// The start is reported here, when the first short piece exists, and not when the
				// long path arrives, since the short search can still fail.
				StartSucceeded();
			}
			else
				StartFailed();
			break;

		case PATHSTATE_FOLLOWING_REQUESTING_LONG:
			m_LongPath = path;
			if (m_LongPath.m_Waypoints.empty())
				m_LongPath.m_Waypoints.push_back({ m_FinalGoal.x, m_FinalGoal.z });
			if (GetPosition(pos) && PickNextLongWaypoint(pos, !m_FormationController))
				m_PathState = PATHSTATE_FOLLOWING_REQUESTING_SHORT;
			else
				StopMoving();
			break;

		case PATHSTATE_FOLLOWING_REQUESTING_SHORT:
			m_ShortPath = path;
			// A formation member stays in PATHSTATE_FOLLOWING even without waypoints, so that
			// CheckTargetMovement can send it on when its place moves.
			if (m_ShortPath.m_Waypoints.empty() && m_State != STATE_FORMATIONMEMBER)
				MoveFailed();
			else
				m_PathState = PATHSTATE_FOLLOWING;
			break;

		case PATHSTATE_FOLLOWING_REQUESTING_SHORT_APPEND:
			// The new piece continues the route beyond the far end of the
			// current one, which is the front of the reversed list.
			m_ShortPath.m_Waypoints.insert(m_ShortPath.m_Waypoints.begin(), path.m_Waypoints.begin(), path.m_Waypoints.end());
			// An empty answer means that no way on was found. Dropping the long path lets the unit
			// finish the waypoints it has, after which Move finds no further piece.
			if (path.m_Waypoints.empty())
				m_LongPath.m_Waypoints.clear();
			m_PathState = PATHSTATE_FOLLOWING;
			break;

		default:
			LOGWARNING(L"unexpected PathResult (%d %d %d)", (int)GetEntityId(), (int)m_State, (int)m_PathState);
			break;
		}
	}

	void Move(CFixed dt);
	void RenderPath(const ICmpPathfinder::Path& path, std::vector<SOverlayLine>& lines, const CColor& color);
	void RenderSubmit(SceneCollector& collector);
};

REGISTER_COMPONENT_TYPE(UnitMotion)

bool CCmpUnitMotion::MoveToPointRange(const CFixed& x, const CFixed& z, const CFixed& minRange, const CFixed& maxRange)
{
	PROFILE("MoveToPointRange");

	CFixedVector2D pos;
	if (!GetPosition(pos))
		return false;

	ICmpPathfinder::Goal goal;
	// Two zero ranges ask for the point itself. If something stands there, the goal becomes its
	// outline instead, as the point could not be reached.
	if (minRange.IsZero() && maxRange.IsZero())
	{
		CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpObstructionManager)
			return false;

		ICmpObstructionManager::ObstructionSquare obstruction;
		// The forced filter makes a formation controller take moving units into account here too.
		if (cmpObstructionManager->FindMostImportantObstruction(GetObstructionFilter(true), x, z, m_Radius, obstruction))
		{
			goal.type = ICmpPathfinder::Goal::SQUARE;
			goal.x = obstruction.x;
			goal.z = obstruction.z;
			goal.u = obstruction.u;
			goal.v = obstruction.v;
			// The goal outline lies outside the obstruction by the unit's radius plus the slack: a
			// half width of 5 and a radius of 1 give 5 + 1 + 1 = 7.
			goal.hw = obstruction.hw + m_Radius + g_GoalDelta;
			goal.hh = obstruction.hh + m_Radius + g_GoalDelta;
		}
		else
		{
			goal.type = ICmpPathfinder::Goal::POINT;
			goal.x = x;
			goal.z = z;
		}
	}
	else
	{
		const CFixed distance = FastLength(pos - CFixedVector2D(x, z));
		goal.x = x;
		goal.z = z;
		if (distance < minRange)
		{
			goal.type = ICmpPathfinder::Goal::CIRCLE;
			goal.hw = minRange + g_GoalDelta + m_Radius;
		}
		else if (maxRange >= CFixed() && distance > maxRange)
		{
			goal.type = ICmpPathfinder::Goal::CIRCLE;
			goal.hw = maxRange - g_GoalDelta + m_Radius;
		}
		else
		{
			// Already within range, where a negative maxRange means no upper limit: the unit just
			// turns, and false says that no move began.
			FaceTowardsPointFromPos(pos, x, z);
			return false;
		}
	}

	m_State = STATE_ACTIVE;
	// Without a target entity ComputeTargetPosition fails, so neither the straight-line shortcut
	// nor CheckTargetMovement alters this goal during the move.
	m_TargetEntity = INVALID_ENTITY;
	m_TargetOffsetX = m_TargetOffsetZ = CFixed();
	m_TargetMinRange = minRange;
	m_TargetMaxRange = maxRange;
	m_FinalGoal = goal;
	BeginPathing(pos, goal);
	return true;
}

bool CCmpUnitMotion::IsInTargetRange(entity_id_t target, const CFixed& minRange, const CFixed& maxRange)
{
	CFixedVector2D pos;
	if (!GetPosition(pos))
		return false;
	CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
	if (!cmpObstructionManager)
		return false;

	ICmpObstructionManager::ObstructionSquare obstruction;
	CFixedVector2D halfSize, centre;
	CFixed distance;
	if (GetTargetSquare(target, pos, obstruction, halfSize, centre, distance))
	{
		if (distance < minRange)
			return false;
		if (maxRange < CFixed())
			return true;
		if (distance <= maxRange)
			return true;
		// Out of range by the outline, the unit may still count as in range by the circle, which
		// is what MoveToTargetRange can aim for. With half sizes 3 and 4 the circle has radius 5.
		// At range 10, a unit 14 from the centre, straight out from the long side, is 11 from the
		// outline but 14 - 5 = 9 from the circle.
		const CFixed circleRadius = FastLength(halfSize);
		if (ShouldTreatTargetAsCircle(maxRange, obstruction.hw, obstruction.hh, circleRadius))
			return FastLength(pos - centre) - circleRadius <= maxRange;
		return false;
	}

	CmpPtr<ICmpPosition> cmpTargetPosition(GetSimContext(), target);
	if (!cmpTargetPosition || !cmpTargetPosition->IsInWorld())
		return false;
	const CFixed pointDistance = FastLength(pos - cmpTargetPosition->GetPosition2D());
	if (pointDistance < minRange)
		return false;
	if (maxRange < CFixed())
		return true;
	return pointDistance <= maxRange;
}

bool CCmpUnitMotion::MoveToTargetRange(entity_id_t target, const CFixed& minRange, const CFixed& maxRange)
{
	PROFILE("MoveToTargetRange");

	CFixedVector2D pos;
	if (!GetPosition(pos))
		return false;
	CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
	if (!cmpObstructionManager)
		return false;

	ICmpObstructionManager::ObstructionSquare obstruction;
	CFixedVector2D halfSize, centre;
	CFixed distance;
	if (GetTargetSquare(target, pos, obstruction, halfSize, centre, distance))
	{

		ICmpPathfinder::Goal goal;
		goal.x = obstruction.x;
		goal.z = obstruction.z;
		goal.u = obstruction.u;
		goal.v = obstruction.v;

		if (distance < minRange)
		{
			// Too close: the goal is a larger square around the target. Its margin is never below
			// the unit's radius plus 0.25, so a small minRange does not put the goal where the
			// unit would overlap the target.
			const CFixed delta = Larger(minRange + g_GoalDelta, m_Radius + MINIMUM_CLEARANCE);
			goal.type = ICmpPathfinder::Goal::SQUARE;
			goal.hw = obstruction.hw + delta;
			goal.hh = obstruction.hh + delta;
		}
		else if (maxRange < CFixed() || distance < maxRange)
		{
			FaceTowardsPointFromPos(pos, centre.X, centre.Y);
			return false;
		}
		else
		{
			const CFixed circleRadius = FastLength(halfSize);
			if (ShouldTreatTargetAsCircle(maxRange, obstruction.hw, obstruction.hh, circleRadius))
			{
				if (FastLength(pos - centre) - circleRadius < maxRange)
				{
					FaceTowardsPointFromPos(pos, centre.X, centre.Y);
					return false;
				}
				goal.type = ICmpPathfinder::Goal::CIRCLE;
				goal.hw = maxRange - g_GoalDelta + circleRadius;
			}
			else
			{
				// Two thirds of the range, because the corners of a widened square lie 1.41 times
				// the margin from the target's corners. For maxRange 4 the margin is (4 - 1) * 2 /
				// 3 = 2, which puts the corners about 2.83 away and still in range. The lower
				// bound takes over at short ranges.
				const CFixed delta = Larger((maxRange - g_GoalDelta) * 2 / 3, m_Radius + MINIMUM_CLEARANCE);
				goal.type = ICmpPathfinder::Goal::SQUARE;
				goal.hw = obstruction.hw + delta;
				goal.hh = obstruction.hh + delta;
			}
		}

		m_State = STATE_ACTIVE;
		m_TargetEntity = target;
		m_TargetOffsetX = m_TargetOffsetZ = CFixed();
		m_TargetMinRange = minRange;
		m_TargetMaxRange = maxRange;
		m_FinalGoal = goal;
		BeginPathing(pos, goal);
		return true;
	}

	// A target without an obstruction square is treated as a point at its present position.
	CmpPtr<ICmpPosition> cmpTargetPosition(GetSimContext(), target);
	if (!cmpTargetPosition || !cmpTargetPosition->IsInWorld())
		return false;
	const CFixedVector2D targetPos = cmpTargetPosition->GetPosition2D();
	return MoveToPointRange(targetPos.X, targetPos.Y, minRange, maxRange);
}

void CCmpUnitMotion::MoveToFormationOffset(entity_id_t target, const CFixed& x, const CFixed& z)
{
	CFixedVector2D pos;
	if (!GetPosition(pos))
		return;

	m_State = STATE_FORMATIONMEMBER;
	m_TargetEntity = target;
	m_TargetOffsetX = x;
	m_TargetOffsetZ = z;
	m_TargetMinRange = m_TargetMaxRange = CFixed();
	// The unit's own position serves as a first goal. BeginPathing replaces it if a straight line
	// to the place in the formation is free; otherwise CheckTargetMovement can shift it once the
	// unit is following a path.
	m_FinalGoal = ICmpPathfinder::Goal();
	m_FinalGoal.x = pos.X;
	m_FinalGoal.z = pos.Y;
	BeginPathing(pos, m_FinalGoal);
}

void CCmpUnitMotion::FaceTowardsPoint(const CFixed& x, const CFixed& z)
{
	CFixedVector2D pos;
	if (GetPosition(pos))
		FaceTowardsPointFromPos(pos, x, z);
}

void CCmpUnitMotion::Move(CFixed dt)
{
	PROFILE("Move");

	if (m_State == STATE_STOPPING)
	{
		// The state changes before the message goes out, so a handler that starts a new move does
		// not have its state overwritten here.
		m_State = STATE_IDLE;
		MoveSucceeded();
		return;
	}

	if (m_State == STATE_IDLE || m_PathState < PATHSTATE_FOLLOWING)
		return;

	CmpPtr<ICmpPathfinder> cmpPathfinder(GetSimContext(), SYSTEM_ENTITY);
	if (!cmpPathfinder)
		return;
	CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
	if (!cmpPosition || !cmpPosition->IsInWorld())
		return;

	CFixedVector2D initialPos = cmpPosition->GetPosition2D();
	// Tried just while no answer is awaited. With an append under way, the incoming piece would be
	// joined to a route it does not continue.
	if (m_PathState == PATHSTATE_FOLLOWING)
		TryGoingStraightToTargetEntity(initialPos);

	const CFixed basicSpeed = m_State == STATE_FORMATIONMEMBER ? m_RunSpeed : m_Speed;
	// The terrain is sampled once, where the turn begins, and that speed holds for the whole turn
	// even if the unit crosses onto other ground.
	const CFixed speed = basicSpeed.Mul(cmpPathfinder->GetMovementSpeed(initialPos.X, initialPos.Y, m_CostClass));

	// A unit that cannot move this turn (a speed of 0 on this terrain, or
	// set from script) makes no progress: the time to reach a waypoint would
	// be a division by zero.
	CFixedVector2D pos = initialPos;
	CFixed timeLeft = dt;
	bool wasObstructed = false;
	const ControlGroupMovementObstructionFilter filter = GetObstructionFilter();
	while (timeLeft > CFixed() && !m_ShortPath.m_Waypoints.empty() && speed > CFixed())
	{
		const CFixedVector2D target(m_ShortPath.m_Waypoints.back().x, m_ShortPath.m_Waypoints.back().z);
		CFixedVector2D offset = target - pos;
		if (!offset.X.IsZero() || !offset.Y.IsZero())
			cmpPosition->TurnTo(atan2_approx(offset.X, offset.Y));

		// Several waypoints can be passed in one turn. At speed 8 with 0.2 left the reach is 1.6;
		// a waypoint 1.0 away uses 1.0 / 8 = 0.125 of the time, which leaves 0.075 and so 0.6
		// units towards the next.
		const CFixed maxdist = speed.Mul(timeLeft);
		const CFixed offsetLength = FastLength(offset);
		if (offsetLength <= maxdist)
		{
			if (!cmpPathfinder->CheckMovement(filter, pos.X, pos.Y, target.X, target.Y, m_Radius, m_PassClass))
			{
				wasObstructed = true;
				break;
			}
			pos = target;
			timeLeft = timeLeft - offsetLength / speed;
			m_ShortPath.m_Waypoints.pop_back();
			continue;
		}

		// The waypoint is out of reach, so this step uses all the remaining time and the loop ends
		// whether or not the way is free.
		offset.Normalize(maxdist);
		const CFixedVector2D next = pos + offset;
		if (cmpPathfinder->CheckMovement(filter, pos.X, pos.Y, next.X, next.Y, m_Radius, m_PassClass))
			pos = next;
		else
			wasObstructed = true;
		break;
	}

	// The loop works on a local position, so the position component gets at most one move per
	// turn, and none if the unit stayed put.
	if (pos != initialPos)
		cmpPosition->MoveTo(pos.X, pos.Y);

	if (wasObstructed)
	{
		// Progress made before the obstacle is kept. The waiting state then holds the unit still
		// until a route from the new position has been planned.
		RequestLongPath(pos, m_FinalGoal);
		m_PathState = PATHSTATE_WAITING_REQUESTING_LONG;
		return;
	}

	if (m_PathState == PATHSTATE_FOLLOWING)
	{
		// The next piece is requested early so that it can arrive before the unit runs dry. At a
		// basic speed of 8 and turns of 0.2 the limit is 1.6 * 4 = 6.4 units.
		if (PathIsShort(m_ShortPath, pos, (dt.Mul(basicSpeed)) * 4))
		{
			// The next piece has to start where the current one ends, at the front of the list,
			// because PathResult joins it on there. With no waypoints left it starts at the unit.
			CFixedVector2D from = pos;
			if (!m_ShortPath.m_Waypoints.empty())
				from = CFixedVector2D(m_ShortPath.m_Waypoints.front().x, m_ShortPath.m_Waypoints.front().z);
			if (PickNextLongWaypoint(from, !m_FormationController))
			{
				m_PathState = PATHSTATE_FOLLOWING_REQUESTING_SHORT_APPEND;
				return;
			}
			// No long path and no short waypoints remain, so the route is finished. While short
			// waypoints are left the unit walks on and comes back here in a later turn.
			if (m_ShortPath.m_Waypoints.empty() && m_State != STATE_FORMATIONMEMBER)
			{
				StopMoving();
				FaceTowardsPointFromPos(pos, m_FinalGoal.x, m_FinalGoal.z);
			}
		}

		// Tested again because StopMoving above sets PATHSTATE_NONE, and a unit that has just
		// stopped must not request a new route.
		if (m_PathState == PATHSTATE_FOLLOWING)
			CheckTargetMovement(pos, m_State == STATE_FORMATIONMEMBER ? CHECK_TARGET_MOVEMENT_MIN_DELTA_FORMATION
				: CHECK_TARGET_MOVEMENT_MIN_DELTA);
	}
}

void CCmpUnitMotion::RenderPath(const ICmpPathfinder::Path& path, std::vector<SOverlayLine>& lines, const CColor& color)
{
	bool floating = false;
	CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
	if (cmpPosition)
		floating = cmpPosition->IsFloating();

	lines.clear();
	std::vector<float> waypointCoords;
	// Draws a small square at each waypoint and gathers the coordinates as x, z pairs for the one
	// line that joins them all.
	for (const ICmpPathfinder::Waypoint& w : path.m_Waypoints)
	{
		const float x = w.x.ToFloat(), z = w.z.ToFloat();
		waypointCoords.push_back(x);
		waypointCoords.push_back(z);
		lines.push_back(SOverlayLine());
		lines.back().m_Color = color;
		SimRender::ConstructSquareOnGround(GetSimContext(), x, z, 1.0f, 1.0f, 0.0f, lines.back(), floating, 0.25f);
	}
	lines.push_back(SOverlayLine());
	lines.back().m_Color = color;
	SimRender::ConstructLineOnGround(GetSimContext(), waypointCoords, lines.back(), floating, 0.25f);
}

void CCmpUnitMotion::RenderSubmit(SceneCollector& collector)
{
	if (!m_DebugOverlayEnabled)
		return;
	RenderPath(m_LongPath, m_DebugOverlayLongPathLines, OVERLAY_COLOUR_LONG_PATH);
	RenderPath(m_ShortPath, m_DebugOverlayShortPathLines, OVERLAY_COLOUR_SHORT_PATH);
	// Pointers are handed out after both lists are complete, as adding a line to a vector can move
	// the ones already in it.
	for (SOverlayLine& line : m_DebugOverlayLongPathLines)
		collector.Submit(&line);
	for (SOverlayLine& line : m_DebugOverlayShortPathLines)
		collector.Submit(&line);
}
