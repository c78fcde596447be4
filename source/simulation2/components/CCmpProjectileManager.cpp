/*
 * Flies missile models through the world frame by frame and hands the visible ones to the
 * renderer. A launch turns a source entity and a target, either a point or an entity, into a unit
 * plus a remaining flight time, kept as one entry of a shared list. The interpolation message
 * steps that list, steers entries after moving targets and drops finished flights; the render
 * message then filters it by line of sight and frustum. An entry owns its unit, so whatever
 * removes the entry has to delete the unit too.
 */
#include "simulation2/components/ICmpProjectileManager.h"

#include <cmath>
#include <vector>

#include "graphics/Model.h"
#include "graphics/Unit.h"
#include "graphics/UnitManager.h"
#include "kt/CLogger.h"
#include "maths/Frustum.h"
#include "maths/Quaternion.h"
#include "renderer/Scene.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpVisual.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"

// Projectiles in flight: purely visual, never saved, reporting nothing back,
// so a flight cannot change the synchronised state.
class CCmpProjectileManager : public ICmpProjectileManager
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Interpolate);
		componentManager.SubscribeToMessageType(MT_RenderSubmit);
	}

	DEFAULT_COMPONENT_ALLOCATOR(ProjectileManager)

	static std::string GetSchema()
	{
		return "<a:component type='system'/><empty/>";
	}

	struct Projectile
	{
		CUnit* unit;
		CVector3D pos;
		CVector3D target;
		// INVALID_ENTITY marks a flight at a fixed point. That choice also decides how long the
		// model stays after its time is up, see Interpolate.
		entity_id_t targetEnt;
		// Fixed at launch and counted down by frame time. It runs on below zero after arrival and
		// then tells how long ago the flight time ended.
		float timeLeft;
		// Stays at 1 during the timed flight and decays once the missile has overshot.
		float speedFactor;
		float gravity;
		bool stopped;
	};

	std::vector<Projectile> m_Projectiles;
	u32 m_ActorSeed = 0;

	void Init(const CParamNode&) override
	{
		m_ActorSeed = 0;
	}

	void Deinit() override
	{
		// Without a unit manager LaunchProjectile adds nothing, so the list is empty there and
		// this loop never asks for one.
		for (Projectile& projectile : m_Projectiles)
			GetSimContext().GetUnitManager().DeleteUnit(projectile.unit);
		m_Projectiles.clear();
	}

	void Serialize(ISerializer&) override {}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		Init(paramNode);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		switch (msg.GetType())
		{
		case MT_Interpolate:
		{
			const CMessageInterpolate& interpolate = static_cast<const CMessageInterpolate&>(msg);
			Interpolate(interpolate.frameTime, interpolate.offset);
			break;
		}
		case MT_RenderSubmit:
		{
			const CMessageRenderSubmit& submit = static_cast<const CMessageRenderSubmit&>(msg);
			RenderSubmit(submit.collector, submit.frustum, submit.culling);
			break;
		}
		default:
			break;
		}
	}

	void LaunchProjectileAtEntity(entity_id_t source, entity_id_t target, const CFixed& speed, const CFixed& gravity) override
	{
		// The zero point is a filler: with a valid target entity the position is read from that
		// entity instead.
		LaunchProjectile(source, CFixedVector3D(), target, speed, gravity);
	}

	void LaunchProjectileAtPoint(entity_id_t source, const CFixedVector3D& target, const CFixed& speed, const CFixed& gravity) override
	{
		LaunchProjectile(source, target, INVALID_ENTITY, speed, gravity);
	}

private:
	void LaunchProjectile(entity_id_t source, const CFixedVector3D& targetPoint, entity_id_t targetEnt, const CFixed& speed, const CFixed& gravity)
	{
		if (!GetSimContext().HasUnitManager())
			return;
		CmpPtr<ICmpVisual> cmpSourceVisual(GetSimContext(), source);
		if (!cmpSourceVisual)
			return;
		const std::wstring actorName = cmpSourceVisual->GetProjectileActor();
		if (actorName.empty())
		{
			const std::wstring shortName = cmpSourceVisual->GetActorShortName();
			if (!shortName.empty())
				LOGERROR(L"Unit with actor '%ls' launched a projectile but has no actor on 'projectile' attachpoint", shortName.c_str());
			return;
		}

		CVector3D start = cmpSourceVisual->GetProjectileLaunchPoint();
		// A launch point of exactly zero is taken as "none given", and the flight starts 3 above
		// the source's position instead.
		if (start.X == 0.f && start.Y == 0.f && start.Z == 0.f)
		{
			CmpPtr<ICmpPosition> cmpSourcePosition(GetSimContext(), source);
			if (!cmpSourcePosition)
				return;
			start = CVector3D(cmpSourcePosition->GetPosition());
			start.Y += 3.f;
		}

		CVector3D target;
		if (targetEnt == INVALID_ENTITY)
			target = CVector3D(targetPoint);
		else
		{
			CmpPtr<ICmpPosition> cmpTargetPosition(GetSimContext(), targetEnt);
			if (!cmpTargetPosition)
				return;
			target = CVector3D(cmpTargetPosition->GetPosition());
		}

		CUnit* unit = GetSimContext().GetUnitManager().CreateUnit(actorName, m_ActorSeed++, std::set<CStr8>());
		if (!unit)
			return;

		Projectile projectile;
		projectile.unit = unit;
		projectile.pos = start;
		projectile.target = target;
		projectile.targetEnt = targetEnt;
		projectile.speedFactor = 1.f;
		projectile.gravity = gravity.ToFloat();
		projectile.stopped = false;
		// The time comes from the horizontal distance alone: 30 across at speed 15 gives 2. Height
		// differences are absorbed by the vertical term in AdvanceProjectile.
		const float horizontal = std::hypot(target.X - start.X, target.Z - start.Z);
		projectile.timeLeft = horizontal / speed.ToFloat();
		// A flight of no distance or no speed has no meaningful time: it lands
		// at once instead of dividing by zero every frame.
		if (!std::isfinite(projectile.timeLeft))
			projectile.timeLeft = 0.f;
		m_Projectiles.push_back(projectile);
	}

	void AdvanceProjectile(Projectile& projectile, float dt, float frameOffset)
	{
		// Homing changes the aim but not timeLeft, so the missile still arrives on schedule and
		// speeds up or slows down to do so. A target that vanished or left the world keeps its
		// last known point.
		if (projectile.timeLeft > 0.f && projectile.targetEnt != INVALID_ENTITY)
		{
			CmpPtr<ICmpPosition> cmpTargetPosition(GetSimContext(), projectile.targetEnt);
			if (cmpTargetPosition && cmpTargetPosition->IsInWorld())
			{
				projectile.target = cmpTargetPosition->GetInterpolatedTransform(frameOffset, false).GetTranslation();
				projectile.target.Y += 2.f;
			}
		}

		if (projectile.timeLeft <= 0.f)
		{
			// A missile stuck in the ground keeps its last transform; its clock still has to run
			// so that Interpolate can expire it.
			if (projectile.stopped)
			{
				projectile.timeLeft -= dt;
				return;
			}
			// Overshooting missiles lose speed: over a dt of 1 the factor goes from 1 to 0.6, then
			// to 0.6 * 0.76 = 0.456.
			projectile.speedFactor *= std::pow(1.f - 0.4f * projectile.speedFactor, dt);
		}

		const float t = projectile.timeLeft;
		CVector3D delta;
		// With no time left at all the direction of travel is kept, not divided
		// out of nothing.
		if (t != 0.f)
		{
			// Remaining distance over remaining time: with 30 to go, t = 2 and dt = 0.1 the step
			// is 1.5, and the next is 28.5 * 0.1 / 1.9 = 1.5 again. Past the target both the
			// distance and t are negative, so the motion goes on the same way. In Y, gravity 10
			// and t = 2 towards a level target start at a climb rate of 10, which reaches zero
			// halfway.
			delta.X = (projectile.target.X - projectile.pos.X) * projectile.speedFactor * dt / t;
			delta.Z = (projectile.target.Z - projectile.pos.Z) * projectile.speedFactor * dt / t;
			delta.Y = (0.5f * projectile.gravity * t + (projectile.target.Y - projectile.pos.Y) * projectile.speedFactor / t) * dt;
		}
		else
			delta.Y = -projectile.gravity * dt * dt;
		projectile.pos += delta;
		projectile.timeLeft -= dt;

		// The ground is tested only after the flight time has run out, so terrain in the way does
		// not stop a missile early.
		if (projectile.timeLeft <= 0.f)
		{
			CmpPtr<ICmpTerrain> cmpTerrain(GetSimContext(), SYSTEM_ENTITY);
			if (cmpTerrain)
			{
				const float ground = cmpTerrain->GetExactGroundLevel(projectile.pos.X, projectile.pos.Z);
				if (ground > projectile.pos.Y)
				{
					projectile.pos.Y = ground;
					projectile.stopped = true;
				}
			}
		}

		const CVector3D up(0, 1, 0);
		CVector3D direction = delta;
		if (direction.LengthSquared() > 0.f)
			direction.Normalize();
		else
			direction = up;
		// Turns the model's Y axis onto the direction of travel. Straight up or down gives no
		// usable cross product, so the X axis stands in; the angle is then 0 or half a turn.
		CVector3D axis = up.Cross(direction);
		if (axis.LengthSquared() < 0.0001f)
			axis = CVector3D(1, 0, 0);
		else
			axis.Normalize();
		const float angle = std::acos(std::max(-1.f, std::min(1.f, up.Dot(direction))));
		CQuaternion rotation;
		rotation.FromAxisAngle(axis, angle);
		CMatrix3D transform = rotation.ToMatrix();
		transform.Translate(projectile.pos);
		projectile.unit->GetModel().SetTransform(transform);
	}

	void Interpolate(float frameTime, float frameOffset)
	{
		for (Projectile& projectile : m_Projectiles)
			AdvanceProjectile(projectile, frameTime, frameOffset);

		// Flights at an entity go as soon as their time is up, those at a point linger until
		// timeLeft reaches -30. The last entry is swapped into the gap, so i must not advance
		// before that entry has been tested as well.
		for (size_t i = 0; i < m_Projectiles.size();)
		{
			const Projectile& projectile = m_Projectiles[i];
			if (projectile.timeLeft <= 0.f && (projectile.targetEnt != INVALID_ENTITY || projectile.timeLeft <= -30.f))
			{
				std::swap(m_Projectiles[i], m_Projectiles.back());
				GetSimContext().GetUnitManager().DeleteUnit(m_Projectiles.back().unit);
				m_Projectiles.pop_back();
				continue;
			}
			++i;
		}
	}

	void RenderSubmit(SceneCollector& collector, const CFrustum& frustum, bool culling)
	{
		CmpPtr<ICmpRangeManager> cmpRangeManager(GetSimContext(), SYSTEM_ENTITY);
		const int player = GetSimContext().GetCurrentDisplayedPlayer();
		// Without a range manager everything counts as revealed, which also keeps the loop below
		// from using the null pointer.
		const bool revealAll = !cmpRangeManager || cmpRangeManager->GetLosRevealAll(player);
		for (Projectile& projectile : m_Projectiles)
		{
			if (!revealAll)
			{
				const ICmpRangeManager::CLosQuerier los = cmpRangeManager->GetLosQuerier(player);
				// Rounds to the nearest line-of-sight vertex, 4 units apart: X = 10 gives 2.5 +
				// 0.5 and so vertex 3.
				const i32 i = (i32)(projectile.pos.X * 0.25f + 0.5f);
				const i32 j = (i32)(projectile.pos.Z * 0.25f + 0.5f);
				if (i < 0 || j < 0 || i >= los.GetVerticesPerSide() || j >= los.GetVerticesPerSide() || !los.VertexVisible(i, j))
					continue;
			}
			CModelAbstract& model = projectile.unit->GetModel();
			model.ValidatePosition();
			if (culling && !frustum.IsBoxVisible(CVector3D(0, 0, 0), model.GetWorldBounds()))
				continue;
			collector.SubmitRecursive(&model);
		}
	}
};

REGISTER_COMPONENT_TYPE(ProjectileManager)
