/*
 * Ties an entity to its collision shape: reads the shape's kind, size and blocking flags from the
 * template, then adds, moves and removes that shape in the obstruction manager. Position messages
 * and SetActive drive this, and a shape exists only while the entity is both active and in the
 * world. Changes made while there is no shape are remembered in the fields and applied by Register
 * when the next shape is added. The placement queries work from the current position and the
 * template's sizes, so they also answer for an entity that has no shape at the moment.
 */
#include "simulation2/components/ICmpObstruction.h"

#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/serialization/IDeserializer.h"
#include "simulation2/serialization/ISerializer.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

// The shape itself lives in the obstruction manager's state, which is saved
// with it; this component keeps only the tag that names it.
class CCmpObstruction : public ICmpObstruction
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_PositionChanged);
		componentManager.SubscribeToMessageType(MT_Destroy);
	}

	DEFAULT_COMPONENT_ALLOCATOR(Obstruction)

	enum EObstructionType
	{
		STATIC = 0,
		UNIT = 1
	};

	EObstructionType m_Type;
	// For a unit both sizes hold the radius; for a static they are the full width and depth, which
	// the manager halves itself.
	CFixed m_Size0;
	CFixed m_Size1;
	// The blocking flags as the template states them, before the two Disable elements are applied.
	// Kept apart from m_Flags so that SetDisableBlockMovementPathfinding can restore exactly the
	// bits it took away.
	u8 m_TemplateFlags;

	bool m_Active;
	// Remembered even without a shape, since Register turns it into a flag of the next unit shape.
	bool m_Moving;
	entity_id_t m_ControlGroup;
	// Zero while the entity has no shape in the manager. Most methods test this before calling the
	// manager, so it must be zeroed whenever the shape is removed.
	ICmpObstructionManager::tag_t m_Tag;
	// The flags in force, given to the manager when the shape is added. The moving flag is not
	// held here but in m_Moving.
	u8 m_Flags;

	static std::string GetSchema()
	{
		return
			"<a:help>Causes this entity to obstruct the motion of other units.</a:help>"
			"<a:example></a:example>"
			"<choice>"
				"<element name='Static'>"
					"<attribute name='width'>"
						"<ref name='positiveDecimal'/>"
					"</attribute>"
					"<attribute name='depth'>"
						"<ref name='positiveDecimal'/>"
					"</attribute>"
				"</element>"
				"<element name='Unit'>"
					"<attribute name='radius'>"
						"<ref name='positiveDecimal'/>"
					"</attribute>"
				"</element>"
			"</choice>"
			"<element name='Active' a:help='If false, this entity will be ignored in collision tests by other units but can still perform its own collision tests'>"
				"<data type='boolean'/>"
			"</element>"
			"<element name='BlockMovement' a:help='Whether units should be allowed to walk through this entity'>"
				"<data type='boolean'/>"
			"</element>"
			"<element name='BlockPathfinding' a:help='Whether the long-distance pathfinder should avoid paths through this entity. This should only be set for large stationary obstructions'>"
				"<data type='boolean'/>"
			"</element>"
			"<element name='BlockFoundation' a:help='Whether players should be unable to place building foundations on top of this entity. If true, BlockConstruction should be true too'>"
				"<data type='boolean'/>"
			"</element>"
			"<element name='BlockConstruction' a:help='Whether players should be unable to begin constructing buildings placed on top of this entity'>"
				"<data type='boolean'/>"
			"</element>"
			"<element name='DisableBlockMovement' a:help='If true, BlockMovement will be overridden and treated as false. (This is a special case to handle foundations)'>"
				"<data type='boolean'/>"
			"</element>"
			"<element name='DisableBlockPathfinding' a:help='If true, BlockPathfinding will be overridden and treated as false. (This is a special case to handle foundations)'>"
				"<data type='boolean'/>"
			"</element>";
	}

	CCmpObstruction()
		: m_Type(STATIC), m_TemplateFlags(0), m_Active(false), m_Moving(false), m_ControlGroup(INVALID_ENTITY), m_Tag(0),
		  m_Flags(0)
	{
	}

	void Init(const CParamNode& paramNode) override
	{
		// The schema allows either Unit or Static, so the presence of Unit alone decides the kind.
		if (paramNode.GetChild("Unit").IsOk())
		{
			m_Type = UNIT;
			m_Size0 = m_Size1 = paramNode.GetChild("Unit").GetChild("@radius").ToFixed();
		}
		else
		{
			m_Type = STATIC;
			m_Size0 = paramNode.GetChild("Static").GetChild("@width").ToFixed();
			m_Size1 = paramNode.GetChild("Static").GetChild("@depth").ToFixed();
		}

		m_TemplateFlags = 0;
		if (paramNode.GetChild("BlockMovement").ToBool())
			m_TemplateFlags |= ICmpObstructionManager::OBSTRUCTION_BLOCKS_MOVEMENT;
		if (paramNode.GetChild("BlockPathfinding").ToBool())
			m_TemplateFlags |= ICmpObstructionManager::OBSTRUCTION_BLOCKS_PATHFINDING;
		if (paramNode.GetChild("BlockFoundation").ToBool())
			m_TemplateFlags |= ICmpObstructionManager::OBSTRUCTION_BLOCKS_FOUNDATION;
		if (paramNode.GetChild("BlockConstruction").ToBool())
			m_TemplateFlags |= ICmpObstructionManager::OBSTRUCTION_BLOCKS_CONSTRUCTION;

		// With BlockMovement and DisableBlockMovement both true, the movement bit stays in
		// m_TemplateFlags but is cleared from m_Flags: the entity starts out passable and can be
		// made blocking later.
		m_Flags = m_TemplateFlags;
		if (paramNode.GetChild("DisableBlockMovement").ToBool())
			m_Flags &= (u8)~ICmpObstructionManager::OBSTRUCTION_BLOCKS_MOVEMENT;
		if (paramNode.GetChild("DisableBlockPathfinding").ToBool())
			m_Flags &= (u8)~ICmpObstructionManager::OBSTRUCTION_BLOCKS_PATHFINDING;

		m_Active = paramNode.GetChild("Active").ToBool();
		// No shape is added here; that waits for the first position message that puts the entity
		// in the world, or for SetActive.
		m_Tag = 0;
		m_Moving = false;
		// Each entity starts in a control group of its own, named by its own id, until
		// SetControlGroup joins it to another.
		m_ControlGroup = GetEntityId();
	}

	void Deinit() override
	{
	}

	// The kind, sizes and template flags are left out, because Deserialize gets them back from the
	// template through Init. The fields must be written in the order in which Deserialize reads
	// them.
	void Serialize(ISerializer& serialize) override
	{
		serialize.Bool("active", m_Active);
		serialize.Bool("moving", m_Moving);
		serialize.NumberU32_Unbounded("control group", m_ControlGroup);
		serialize.NumberU32_Unbounded("tag", m_Tag);
		serialize.NumberU8_Unbounded("flags", m_Flags);
	}

	void Deserialize(const CParamNode& paramNode, IDeserializer& deserialize) override
	{
		// Init must come first: it resets the tag, the flags and the control group, which the
		// saved values then replace. The restored tag names the shape that the manager restores
		// under the same id, so nothing is registered here.
		Init(paramNode);
		deserialize.Bool("active", m_Active);
		deserialize.Bool("moving", m_Moving);
		deserialize.NumberU32_Unbounded("control group", m_ControlGroup);
		deserialize.NumberU32_Unbounded("tag", m_Tag);
		deserialize.NumberU8_Unbounded("flags", m_Flags);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		switch (msg.GetType())
		{
		case MT_PositionChanged:
		{
			// An inactive entity has no shape to keep up to date, and SetActive reads the current
			// position for itself when it is switched on.
			if (!m_Active)
				break;

			const CMessagePositionChanged& data = static_cast<const CMessagePositionChanged&>(msg);
			// Leaving the world without a shape needs no work.
			if (!data.inWorld && !m_Tag)
				break;

			CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
			if (!cmpObstructionManager)
				break;

			// Three cases remain: in the world with a shape, which is moved and keeps its tag; in
			// the world without one, which is registered; and out of the world with a shape, which
			// is removed.
			if (data.inWorld && m_Tag)
				cmpObstructionManager->MoveShape(m_Tag, data.x, data.z, data.a);
			else if (data.inWorld)
				Register(*cmpObstructionManager.get(), data.x, data.z, data.a);
			else
			{
				cmpObstructionManager->RemoveShape(m_Tag);
				// Without this, a return to the world would try to move a shape that is gone
				// instead of registering a new one.
				m_Tag = 0;
			}
			break;
		}
		// The manager owns the shape and would keep it as an obstacle after the entity is gone, so
		// it has to be removed here.
		case MT_Destroy:
		{
			if (m_Tag)
			{
				CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
				if (!cmpObstructionManager)
					break;
				cmpObstructionManager->RemoveShape(m_Tag);
				m_Tag = 0;
			}
			break;
		}
		}
	}

	void SetActive(bool active) override
	{
		if (active && !m_Active)
		{
			// Set before the checks below, so that an entity activated outside the world still
			// counts as active and gets its shape from the next position message that places it
			// there.
			m_Active = true;

			CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
			if (!cmpObstructionManager)
				return;
			CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
			if (!cmpPosition || !cmpPosition->IsInWorld())
				return;

			// The Y of the 2D position is the world's z, and the rotation's Y is the angle about
			// the vertical axis.
			const CFixedVector2D pos = cmpPosition->GetPosition2D();
			Register(*cmpObstructionManager.get(), pos.X, pos.Y, cmpPosition->GetRotation().Y);
		}
		else if (!active && m_Active)
		{
			m_Active = false;

			if (m_Tag)
			{
				CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
				if (!cmpObstructionManager)
					return;
				cmpObstructionManager->RemoveShape(m_Tag);
				m_Tag = 0;
			}
		}
	}

	// Lifts or restores the movement and pathfinding bits only; the foundation and construction
	// bits stay as they are. Restoring goes through the template flags, so a bit that the template
	// never set is not switched on.
	void SetDisableBlockMovementPathfinding(bool disable) override
	{
		const u8 lifted = ICmpObstructionManager::OBSTRUCTION_BLOCKS_MOVEMENT |
			ICmpObstructionManager::OBSTRUCTION_BLOCKS_PATHFINDING;
		if (disable)
			m_Flags &= (u8)~lifted;
		else
			m_Flags |= (u8)(m_TemplateFlags & lifted);

		// The manager's flags are fixed once a shape is added, so the shape
		// is registered again (under a new tag) with the new ones.
		if (m_Active)
		{
			// The order matters, as SetActive does nothing when the state already matches. A tag
			// fetched earlier with GetObstruction no longer names this entity's shape afterwards.
			SetActive(false);
			SetActive(true);
		}
	}

	// Answers from the template, so the result stays the same while
	// SetDisableBlockMovementPathfinding has lifted the flag.
	bool GetBlockMovementFlag() override
	{
		return (m_TemplateFlags & ICmpObstructionManager::OBSTRUCTION_BLOCKS_MOVEMENT) != 0;
	}

	ICmpObstructionManager::tag_t GetObstruction() override
	{
		return m_Tag;
	}

	// Builds the square from the current position and the template's sizes rather than from the
	// tag, so it works for inactive entities too. On false, out is left untouched.
	bool GetObstructionSquare(ICmpObstructionManager::ObstructionSquare& out) override
	{
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition)
			return false;
		CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpObstructionManager)
			return false;
		if (!cmpPosition->IsInWorld())
			return false;

		const CFixedVector2D pos = cmpPosition->GetPosition2D();
		if (m_Type == STATIC)
			out = cmpObstructionManager->GetStaticShapeObstruction(pos.X, pos.Y, cmpPosition->GetRotation().Y, m_Size0, m_Size1);
		else
			out = cmpObstructionManager->GetUnitShapeObstruction(pos.X, pos.Y, m_Size0);
		return true;
	}

	// Zero for a static shape, which has no single radius.
	CFixed GetUnitRadius() override
	{
		if (m_Type == UNIT)
			return m_Size0;
		return CFixed();
	}

	// Only unit shapes carry this flag in the manager. Unlike the blocking flags, it can be
	// changed on a live shape, so the tag stays the same.
	void SetMovingFlag(bool enabled) override
	{
		m_Moving = enabled;
		if (m_Tag && m_Type == UNIT)
		{
			CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
			if (cmpObstructionManager)
				cmpObstructionManager->SetUnitMovingFlag(m_Tag, m_Moving);
		}
	}

	// For a static the group is only stored, since static shapes are added without one.
	void SetControlGroup(entity_id_t group) override
	{
		m_ControlGroup = group;
		if (m_Tag && m_Type == UNIT)
		{
			CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
			if (cmpObstructionManager)
				cmpObstructionManager->SetUnitControlGroup(m_Tag, m_ControlGroup);
		}
	}

	// False also covers an entity that is out of the world or lacks a position, and a missing
	// pathfinder, so it does not by itself mean that something is in the way.
	bool CheckFoundation(const std::string& className) override
	{
		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition || !cmpPosition->IsInWorld())
			return false;
		CmpPtr<ICmpPathfinder> cmpPathfinder(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpPathfinder)
			return false;

		const CFixedVector2D pos = cmpPosition->GetPosition2D();
		const u16 passClass = cmpPathfinder->GetPassabilityClass(className);

		// Ignore this entity and everything that does not block foundations.
		SkipTagFlagsObstructionFilter filter(m_Tag, ICmpObstructionManager::OBSTRUCTION_BLOCKS_FOUNDATION);

		if (m_Type == STATIC)
			return cmpPathfinder->CheckBuildingPlacement(filter, pos.X, pos.Y, cmpPosition->GetRotation().Y, m_Size0,
				m_Size1, GetEntityId(), passClass);
		return cmpPathfinder->CheckUnitPlacement(filter, pos.X, pos.Y, m_Size0, passClass);
	}

	// An empty list means no collision or that no test could be made. The list may hold
	// INVALID_ENTITY, which the manager enters when the shape reaches beyond the world's bounds,
	// so callers must not take each entry for a real entity.
	std::vector<entity_id_t> GetConstructionCollisions() override
	{
		std::vector<entity_id_t> ret;

		CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), GetEntityId());
		if (!cmpPosition || !cmpPosition->IsInWorld())
			return ret;
		CmpPtr<ICmpObstructionManager> cmpObstructionManager(GetSimContext(), SYSTEM_ENTITY);
		if (!cmpObstructionManager)
			return ret;

		const CFixedVector2D pos = cmpPosition->GetPosition2D();

		// Ignore this entity and everything that does not block construction.
		SkipTagFlagsObstructionFilter filter(m_Tag, ICmpObstructionManager::OBSTRUCTION_BLOCKS_CONSTRUCTION);

		if (m_Type == STATIC)
			cmpObstructionManager->TestStaticShape(filter, pos.X, pos.Y, cmpPosition->GetRotation().Y, m_Size0, m_Size1,
				&ret);
		else
			cmpObstructionManager->TestUnitShape(filter, pos.X, pos.Y, m_Size0, &ret);
		return ret;
	}

private:
	// Adds a shape and overwrites m_Tag, so it may only be called when there is no shape yet;
	// otherwise the old one would stay in the manager with nothing left to name it.
	void Register(ICmpObstructionManager& cmpObstructionManager, CFixed x, CFixed z, CFixed a)
	{
		if (m_Type == STATIC)
			m_Tag = cmpObstructionManager.AddStaticShape(GetEntityId(), x, z, a, m_Size0, m_Size1, m_Flags);
		else
			m_Tag = cmpObstructionManager.AddUnitShape(GetEntityId(), x, z, m_Size0,
				(u8)(m_Flags | (m_Moving ? ICmpObstructionManager::OBSTRUCTION_MOVING : 0)), m_ControlGroup);
	}
};

REGISTER_COMPONENT_TYPE(Obstruction)
