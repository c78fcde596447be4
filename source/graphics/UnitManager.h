#ifndef INCLUDED_UNITMANAGER
#define INCLUDED_UNITMANAGER

/*
CUnitManager: the world's units, in creation order, owned. Units are made
through the object manager it is given; without one none can be made (a
headless game has none, and its simulation must not depend on them).
*/

#include <set>
#include <vector>

#include "kt/CStr.h"

class CObjectManager;
class CUnit;
class CVector3D;

class CUnitManager
{
	NONCOPYABLE(CUnitManager);
public:
	CUnitManager();
	~CUnitManager();

	void SetObjectManager(CObjectManager& objectManager) { m_ObjectManager = &objectManager; }
	CObjectManager* GetObjectManager() const { return m_ObjectManager; }

	// The new unit (listed), or null.
	CUnit* CreateUnit(const CStrW& actorName, u32 seed, const std::set<CStr8>& selections);
	void AddUnit(CUnit* unit);
	// Unlists the unit without deleting it.
	void RemoveUnit(CUnit* unit);
	// Unlists and deletes it (also one that was not listed).
	void DeleteUnit(CUnit* unit);
	void DeleteAll();

	// The unit whose own box the ray hits with its centre nearest to the ray
	// (the earlier one among equals), or null. direction is a unit vector.
	CUnit* PickUnit(const CVector3D& origin, const CVector3D& direction) const;

	const std::vector<CUnit*>& GetUnits() const { return m_Units; }

private:
	std::vector<CUnit*> m_Units;
	CObjectManager* m_ObjectManager;
};

#endif
