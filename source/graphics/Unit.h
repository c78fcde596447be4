#ifndef INCLUDED_UNIT
#define INCLUDED_UNIT

/*
CUnit: one actor instance in the world: a private copy of an actor
variation's model, the selections that chose the variation and, for a model,
its animation state. The simulation's visual actor makes one per entity
through the unit manager; the variation changes when the entity's selection
(the animation name) picks other variants.
*/

#include <set>

#include "kt/CStr.h"

class CModelAbstract;
class CObjectEntry;
class CObjectManager;
class CUnitAnimation;

class CUnit
{
	NONCOPYABLE(CUnit);
public:
	// The unit of the actor with the variation drawn from seed (the same seed
	// gives the same variation every run), or null (logged).
	static CUnit* Create(const CStrW& actorName, u32 seed, const std::set<CStr8>& selections, CObjectManager& objectManager);

	CUnit(CObjectEntry* object, CObjectManager& objectManager, const std::set<CStr8>& actorSelections);
	~CUnit();

	void SetID(u32 id);
	u32 GetID() const { return m_ID; }
	// Seconds.
	void UpdateModel(float frameTime);
	// A name in any case; the same name again changes nothing.
	void SetEntitySelection(const CStr8& selection);
	void SetActorSelections(const std::set<CStr8>& selections);

	CObjectEntry& GetObject() const { return *m_Object; }
	CModelAbstract& GetModel() const { return *m_Model; }
	CUnitAnimation* GetAnimation() const { return m_Animation; }
	const std::set<CStr8>& GetActorSelections() const { return m_ActorSelections; }

private:
	void ReloadObject();

	CObjectEntry* m_Object;
	CModelAbstract* m_Model;
	CUnitAnimation* m_Animation;
	u32 m_ID;
	std::set<CStr8> m_ActorSelections;
	std::set<CStr8> m_EntitySelections;
	CObjectManager& m_ObjectManager;
};

#endif
