/*
 * Keeps the list that owns the units and finds the one a ray points at. CreateUnit and AddUnit
 * append, so a unit must be added once only, or DeleteAll would delete it twice. RemoveUnit hands
 * ownership to the caller, and DeleteUnit builds on it.
 */
#include "graphics/UnitManager.h"

#include <algorithm>
#include <cfloat>

#include "graphics/ModelAbstract.h"
#include "graphics/Unit.h"

CUnitManager::CUnitManager()
	: m_ObjectManager(nullptr)
{
}

CUnitManager::~CUnitManager()
{
	DeleteAll();
}

CUnit* CUnitManager::CreateUnit(const CStrW& actorName, u32 seed, const std::set<CStr8>& selections)
{
	if (!m_ObjectManager)
		return nullptr;
	CUnit* unit = CUnit::Create(actorName, seed, selections, *m_ObjectManager);
	if (unit)
		m_Units.push_back(unit);
	return unit;
}

void CUnitManager::AddUnit(CUnit* unit)
{
	m_Units.push_back(unit);
}

void CUnitManager::RemoveUnit(CUnit* unit)
{
	const auto it = std::find(m_Units.begin(), m_Units.end(), unit);
	if (it != m_Units.end())
		m_Units.erase(it);
}

void CUnitManager::DeleteUnit(CUnit* unit)
{
	RemoveUnit(unit);
	delete unit;
}

void CUnitManager::DeleteAll()
{
	for (CUnit* unit : m_Units)
		delete unit;
	m_Units.clear();
}

CUnit* CUnitManager::PickUnit(const CVector3D& origin, const CVector3D& direction) const
{
	float best = FLT_MAX;
	CUnit* choice = nullptr;
	for (CUnit* unit : m_Units)
	{
		const CBound& bounds = unit->GetModel().GetWorldBounds();
		float tmin, tmax;
		if (!bounds.RayIntersect(origin, direction, tmin, tmax))
			continue;
		const CVector3D centre = bounds.GetCentre();
		// The point of the ray's line closest to the centre, which needs a direction of length 1.
		// From the origin along X, a centre at (10, 3, 0) gives (10, 0, 0) and distance 3.
		const CVector3D nearest = origin + direction * (centre - origin).Dot(direction);
		const float distance = (centre - nearest).Length();
		if (distance < best)
		{
			best = distance;
			choice = unit;
		}
	}
	return choice;
}
