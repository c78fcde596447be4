#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"
#include "tools/drevos/GameInterface/Handlers/ObjectsList.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <set>

#include "graphics/Camera.h"
#include "graphics/Model.h"
#include "graphics/Terrain.h"
#include "graphics/Unit.h"
#include "graphics/UnitManager.h"
#include "kt/CLogger.h"
#include "kt/Overlay.h"
#include "lib/utf8.h"
#include "maths/Fixed.h"
#include "maths/FixedVector3D.h"
#include "maths/Matrix3D.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpSelectable.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/system/CmpPtr.h"

namespace DrevosMessage {

// Lives for the whole process. The preview entity belongs to the game it was
// made in: once another game has replaced that one, its id may name another
// game's entity, so it is forgotten, never destroyed.
static std::vector<ObjectID> g_Selection;
static std::wstring g_PreviewUnitName;
static entity_id_t g_PreviewEntityID = INVALID_ENTITY;
static unsigned int g_PreviewGeneration = 0;

static entity_id_t EntityOf(ObjectID id)
{
	return entity_id_t(id & 0xFFFFFFFFu);
}

static CFixed Fixed(float f)
{
	return CFixed::FromFloat(f);
}

// The game's object's position component, or null.
static ICmpPosition* PositionOf(ObjectID id)
{
	CSimulation2* sim = GetEditorSimulation();
	return sim ? CmpPtr<ICmpPosition>(*sim, EntityOf(id)).get() : nullptr;
}

// The world point of a placement, kept inside the map: a point beyond an edge
// moves onto it, onto the ground there. The result is remembered for a later
// "unchanged" position of the same drag.
static CVector3D GetUnitPos(const Position& position, bool floating)
{
	static CVector3D vec(0.f, 0.f, 0.f);
	vec = position.GetWorldSpace(vec, floating);

	CTerrain* terrain = GetEditorTerrain();
	if (!terrain)
		return vec;
	// Just inside the far edge, where the ground is still defined.
	const float edge = float(terrain->GetVerticesPerSide() * 4 - 4) * 0.999999f;
	const float x = std::min(std::max(vec.X, 0.f), edge);
	const float z = std::min(std::max(vec.Z, 0.f), edge);
	if (x != vec.X || z != vec.Z)
		vec = CVector3D(x, terrain->GetExactGroundLevel(x, z), z);
	return vec;
}

// Facing the target point from p, or the given angle.
static float GetFacing(const CVector3D& p, bool useTarget, const Position& target, float angle)
{
	if (!useTarget)
		return angle;
	const CVector3D t = target.GetWorldSpace(p.Y, false);
	return float(atan2(double(t.X) - double(p.X), double(t.Z) - double(p.Z)));
}

std::vector<sObjectsListItem> MakeObjectsList(const std::vector<std::string>& templateNames)
{
	std::vector<sObjectsListItem> objects;
	objects.reserve(templateNames.size());
	for (const std::string& name : templateNames)
	{
		sObjectsListItem item;
		// Decoded, so that the id comes back to the engine as the same name.
		const std::wstring id = wstring_from_utf8(name);
		item.id = id;
		const bool actor = id.compare(0, 6, L"actor|") == 0;
		item.name = actor ? id.substr(6) : id;
		item.type = actor ? 1 : 0;
		objects.push_back(item);
	}
	std::sort(objects.begin(), objects.end(), [](const sObjectsListItem& a, const sObjectsListItem& b) {
		return wcscmp(a.name.buf, b.name.buf) < 0;
	});
	return objects;
}

QUERYHANDLER(GetObjectsList)
{
	CSimulation2* sim = GetEditorSimulation();
	if (!sim)
		return;
	CmpPtr<ICmpTemplateManager> cmpTemplateManager(*sim, SYSTEM_ENTITY);
	if (!cmpTemplateManager)
		return;

	msg->objects = MakeObjectsList(cmpTemplateManager->FindAllTemplates(true));
}

MESSAGEHANDLER(ObjectPreview)
{
	CSimulation2* sim = GetEditorSimulation();
	if (!sim)
		return;

	if (g_PreviewGeneration != GetEditorGeneration())
	{
		g_PreviewEntityID = INVALID_ENTITY;
		g_PreviewUnitName.clear();
		g_PreviewGeneration = GetEditorGeneration();
	}

	const std::wstring id = msg->id.Unwrap();
	if (id != g_PreviewUnitName)
	{
		if (g_PreviewEntityID != INVALID_ENTITY)
		{
			sim->DestroyEntity(g_PreviewEntityID);
			// Gone at once: a queued entity would still be listed as a
			// player's, and a state could not be saved.
			sim->FlushDestroyedEntities();
		}
		g_PreviewEntityID = id.empty() ? INVALID_ENTITY : sim->AddLocalEntity(L"preview|" + id);
		g_PreviewUnitName = id;
	}
	if (g_PreviewEntityID == INVALID_ENTITY)
		return;

	CmpPtr<ICmpPosition> cmpPosition(*sim, g_PreviewEntityID);
	if (cmpPosition)
	{
		const CVector3D pos = GetUnitPos(msg->position, cmpPosition->IsFloating());
		cmpPosition->JumpTo(Fixed(pos.X), Fixed(pos.Z));
		cmpPosition->SetYRotation(Fixed(GetFacing(pos, msg->useTarget, msg->target, msg->angle)));
	}
	CmpPtr<ICmpOwnership> cmpOwnership(*sim, g_PreviewEntityID);
	if (cmpOwnership)
		cmpOwnership->SetOwner(int(msg->settings.player));
}

QUERYHANDLER(PickObject)
{
	msg->id = 0;
	msg->offsetX = msg->offsetY = 0;

	IEditorSession* game = GetEditorSession();
	CSimulation2* sim = GetEditorSimulation();
	const CCamera* camera = game ? game->GetCamera() : nullptr;
	const CUnitManager* units = game ? game->GetUnitManager() : nullptr;
	CTerrain* terrain = game ? game->GetTerrain() : nullptr;
	if (!sim || !camera || !units || !terrain)
		return;

	float sx, sy;
	msg->position.GetScreenSpace(sx, sy);
	CVector3D origin, dir;
	camera->BuildCameraRay(int(sx), int(sy), origin, dir);
	const CUnit* unit = units->PickUnit(origin, dir);
	if (!unit)
		return;

	msg->id = unit->GetID();
	// The offset from the cursor to the object's ground point keeps a drag
	// from making the object jump under the cursor.
	CVector3D point = unit->GetModel().GetTransform().GetTranslation();
	point.Y = terrain->GetExactGroundLevel(point.X, point.Z);
	CmpPtr<ICmpPosition> cmpPosition(*sim, unit->GetID());
	if (cmpPosition && cmpPosition->IsFloating())
		point.Y = std::max(point.Y, game->GetWaterHeight());
	float cx, cy;
	camera->GetScreenCoordinates(point, cx, cy);
	msg->offsetX = int(cx - sx);
	msg->offsetY = int(cy - sy);
}

MESSAGEHANDLER(SetSelectionPreview)
{
	CSimulation2* sim = GetEditorSimulation();
	const std::vector<ObjectID> ids = msg->ids.Unwrap();
	if (!sim)
	{
		g_Selection = ids;
		return;
	}
	for (ObjectID id : g_Selection)
	{
		CmpPtr<ICmpSelectable> cmpSelectable(*sim, EntityOf(id));
		if (cmpSelectable)
			cmpSelectable->SetSelectionHighlight(CColor(1, 1, 1, 0));
	}
	g_Selection = ids;
	for (ObjectID id : g_Selection)
	{
		CmpPtr<ICmpSelectable> cmpSelectable(*sim, EntityOf(id));
		if (cmpSelectable)
			cmpSelectable->SetSelectionHighlight(CColor(1, 1, 1, 1));
	}
}

// The simulation of the numbered view (1 the game's; the actor viewer's own
// entities are not objects of a map), or null.
static CSimulation2* ViewSimulation(int view)
{
	return view == 1 ? GetEditorSimulation() : nullptr;
}

// The owner as the settings show it: 0 when there is none.
static int GetOwnerSetting(CSimulation2* sim, entity_id_t ent)
{
	if (!sim)
		return 0;
	CmpPtr<ICmpOwnership> cmpOwnership(*sim, ent);
	if (!cmpOwnership || cmpOwnership->GetOwner() == -1)
		return 0;
	return cmpOwnership->GetOwner();
}

QUERYHANDLER(GetObjectSettings)
{
	msg->settings.player = GetOwnerSetting(ViewSimulation(msg->view), EntityOf(msg->id));
}

QUERYHANDLER(GetPlayerObjects)
{
	CSimulation2* sim = GetEditorSimulation();
	if (!sim)
		return;
	std::vector<ObjectID> ids;
	// The preview is local: no object of the map.
	for (const auto& entry : sim->GetEntitiesWithInterfaceUnordered(ICmpOwnership::GetInterfaceId()))
		if (!ENTITY_IS_LOCAL(entry.first) && static_cast<ICmpOwnership*>(entry.second)->GetOwner() == msg->player)
			ids.push_back(entry.first);
	msg->ids = ids;
}

}	// namespace DrevosMessage

BEGIN_COMMAND(CreateObject)
{
public:
	void Do() override
	{
		m_Pos = GetUnitPos(msg->position, true);
		m_Angle = GetFacing(m_Pos, msg->useTarget, msg->target, msg->angle);
		m_Player = int(msg->settings.player);
		Redo();
	}
	void Redo() override
	{
		CSimulation2* sim = GetEditorSimulation();
		if (!sim)
			return;
		// A redo gives back the entity that the undo took, under its id, so
		// that the later steps of the history find it again. The simulation
		// never hands an id out twice, so the id is free unless an entity
		// was put under it by its id since; only then does a new one serve.
		CmpPtr<ICmpTemplateManager> cmpTemplateManager(*sim, SYSTEM_ENTITY);
		const bool free = m_MadeID != INVALID_ENTITY && cmpTemplateManager && cmpTemplateManager->GetCurrentTemplateName(m_MadeID).empty();
		m_EntityID = free ? sim->AddEntity(msg->id.Unwrap(), m_MadeID) : sim->AddEntity(msg->id.Unwrap());
		if (m_EntityID == INVALID_ENTITY)
			return;
		m_MadeID = m_EntityID;
		CmpPtr<ICmpPosition> cmpPosition(*sim, m_EntityID);
		if (cmpPosition)
		{
			cmpPosition->JumpTo(Fixed(m_Pos.X), Fixed(m_Pos.Z));
			cmpPosition->SetYRotation(Fixed(m_Angle));
		}
		CmpPtr<ICmpOwnership> cmpOwnership(*sim, m_EntityID);
		if (cmpOwnership)
			cmpOwnership->SetOwner(m_Player);
	}
	void Undo() override
	{
		CSimulation2* sim = GetEditorSimulation();
		if (m_EntityID == INVALID_ENTITY || !sim)
			return;
		sim->DestroyEntity(m_EntityID);
		sim->FlushDestroyedEntities();
		m_EntityID = INVALID_ENTITY;
	}

private:
	CVector3D m_Pos;
	float m_Angle = 0.f;
	int m_Player = 0;
	entity_id_t m_EntityID = INVALID_ENTITY;
	// The id of the entity made first, kept while it is undone.
	entity_id_t m_MadeID = INVALID_ENTITY;
};
END_COMMAND(CreateObject)

BEGIN_COMMAND(MoveObject)
{
public:
	void Do() override
	{
		ICmpPosition* cmpPosition = PositionOf(msg->id);
		if (cmpPosition)
		{
			m_PosNew = GetUnitPos(msg->position, cmpPosition->IsFloating());
			const CFixedVector3D old = cmpPosition->GetPosition();
			m_PosOld = CVector3D(old.X.ToFloat(), old.Y.ToFloat(), old.Z.ToFloat());
		}
		Set(m_PosNew);
	}
	void Undo() override { Set(m_PosOld); }
	void Redo() override { Set(m_PosNew); }
	// Two objects' moves are two steps.
	void MergeIntoPrevious(cMoveObject* prev)
	{
		ENSURE(prev->msg->id == msg->id);
		if (prev->msg->id != msg->id)
			return RefuseMerge();
		prev->m_PosNew = m_PosNew;
	}

private:
	CVector3D m_PosOld = CVector3D(0.f, 0.f, 0.f);
	CVector3D m_PosNew = CVector3D(0.f, 0.f, 0.f);

	void Set(const CVector3D& pos)
	{
		ICmpPosition* cmpPosition = PositionOf(msg->id);
		if (cmpPosition)
			cmpPosition->JumpTo(Fixed(pos.X), Fixed(pos.Z));
	}
};
END_COMMAND(MoveObject)

BEGIN_COMMAND(RotateObject)
{
public:
	void Do() override
	{
		ICmpPosition* cmpPosition = PositionOf(msg->id);
		if (!cmpPosition)
			return;
		m_AngleOld = cmpPosition->GetRotation().Y.ToFloat();
		if (msg->useTarget)
		{
			const CVector3D p = cmpPosition->GetInterpolatedTransform(0.f, false).GetTranslation();
			m_AngleNew = GetFacing(p, true, msg->target, msg->angle);
		}
		else
			m_AngleNew = msg->angle;
		Set(m_AngleNew);
	}
	void Undo() override { Set(m_AngleOld); }
	void Redo() override { Set(m_AngleNew); }
	void MergeIntoPrevious(cRotateObject* prev)
	{
		ENSURE(prev->msg->id == msg->id);
		if (prev->msg->id != msg->id)
			return RefuseMerge();
		prev->m_AngleNew = m_AngleNew;
	}

private:
	float m_AngleOld = 0.f;
	float m_AngleNew = 0.f;

	void Set(float angle)
	{
		ICmpPosition* cmpPosition = PositionOf(msg->id);
		if (cmpPosition)
			cmpPosition->SetYRotation(Fixed(angle));
	}
};
END_COMMAND(RotateObject)

BEGIN_COMMAND(DeleteObjects)
{
public:
	void Do() override { Redo(); }
	void Redo() override
	{
		CSimulation2* sim = GetEditorSimulation();
		if (!sim)
			return;
		CmpPtr<ICmpTemplateManager> cmpTemplateManager(*sim, SYSTEM_ENTITY);
		ENSURE(!cmpTemplateManager.null());
		if (!cmpTemplateManager)
			return;
		m_OldObjects.clear();
		for (ObjectID id : msg->ids.Unwrap())
		{
			const entity_id_t ent = EntityOf(id);
			OldObject obj;
			obj.entityID = ent;
			obj.templateName = cmpTemplateManager->GetCurrentTemplateName(ent);
			// An id that names no object (gone already, or listed twice) has
			// nothing to give back.
			if (obj.templateName.empty() || std::any_of(m_OldObjects.begin(), m_OldObjects.end(),
					[ent](const OldObject& old) { return old.entityID == ent; }))
				continue;
			CmpPtr<ICmpOwnership> cmpOwnership(*sim, ent);
			obj.owner = cmpOwnership ? cmpOwnership->GetOwner() : 0;
			CmpPtr<ICmpPosition> cmpPosition(*sim, ent);
			if (cmpPosition)
			{
				obj.pos = cmpPosition->GetPosition();
				obj.rot = cmpPosition->GetRotation();
			}
			m_OldObjects.push_back(obj);
			sim->DestroyEntity(ent);
		}
		// Destruction is only queued; an undo before the view's next update
		// would find the ids still taken, and the none view never flushes.
		sim->FlushDestroyedEntities();
	}
	void Undo() override
	{
		CSimulation2* sim = GetEditorSimulation();
		if (!sim)
			return;
		for (const OldObject& obj : m_OldObjects)
		{
			const entity_id_t ent = sim->AddEntity(wstring_from_utf8(obj.templateName), obj.entityID);
			if (ent == INVALID_ENTITY)
			{
				LOGERROR(L"Failed to load entity template '%hs'", obj.templateName.c_str());
				continue;
			}
			CmpPtr<ICmpPosition> cmpPosition(*sim, ent);
			if (cmpPosition)
			{
				cmpPosition->JumpTo(obj.pos.X, obj.pos.Z);
				cmpPosition->SetXZRotation(obj.rot.X, obj.rot.Z);
				cmpPosition->SetYRotation(obj.rot.Y);
			}
			CmpPtr<ICmpOwnership> cmpOwnership(*sim, ent);
			if (cmpOwnership)
				cmpOwnership->SetOwner(obj.owner);
		}
		m_OldObjects.clear();
	}

private:
	struct OldObject
	{
		entity_id_t entityID;
		std::string templateName;
		int owner;
		CFixedVector3D pos;
		CFixedVector3D rot;
	};
	std::vector<OldObject> m_OldObjects;
};
END_COMMAND(DeleteObjects)

BEGIN_COMMAND(SetObjectSettings)
{
public:
	void Do() override
	{
		m_PlayerOld = GetOwnerSetting(ViewSimulation(msg->view), EntityOf(msg->id));
		m_PlayerNew = int(msg->settings.player);
		for (const std::wstring& selection : msg->settings.selections.Unwrap())
			m_SelectionsNew.insert(utf8_from_wstring(selection));
		Redo();
	}
	void Undo() override { Set(m_PlayerOld); }
	void Redo() override { Set(m_PlayerNew); }

private:
	int m_PlayerOld = 0;
	int m_PlayerNew = 0;
	// Actor variant selections: the game's objects take theirs from the
	// simulation, so only the owner is applied.
	std::set<std::string> m_SelectionsOld;
	std::set<std::string> m_SelectionsNew;

	void Set(int player)
	{
		CSimulation2* sim = ViewSimulation(msg->view);
		if (!sim)
			return;
		CmpPtr<ICmpOwnership> cmpOwnership(*sim, EntityOf(msg->id));
		if (cmpOwnership)
			cmpOwnership->SetOwner(player);
	}
};
END_COMMAND(SetObjectSettings)
