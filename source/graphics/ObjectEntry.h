#ifndef INCLUDED_OBJECTENTRY
#define INCLUDED_OBJECTENTRY

/*
CObjectEntry: one built variation of an actor: its model (a CModel with props
attached, or a decal, or a particle emitter), its animations by name and the
actor it fires as a projectile. Units clone its model.
*/

#include <map>
#include <vector>

#include "graphics/ObjectBase.h"
#include "kt/Overlay.h"

class CModelAbstract;
class CObjectManager;
class CSkeletonAnim;

class CObjectEntry
{
	NONCOPYABLE(CObjectEntry);
public:
	explicit CObjectEntry(CObjectBase* base);
	// Deletes the animations and the model.
	~CObjectEntry();

	// Builds everything; false (logged) when the variation cannot be shown.
	// A variation of particles without a particle manager (a run without a
	// renderer) is false too, quietly: it has nothing else to show.
	bool BuildVariation(const std::vector<CObjectBase::Selections>& selections, const std::vector<u8>& variationKey,
		CObjectManager& objectManager);

	// One of the animations of that name, chosen at random; null for none.
	CSkeletonAnim* GetRandomAnimation(const CStr8& name) const;
	std::vector<CSkeletonAnim*> GetAnimations(const CStr8& name) const;

	CObjectBase* m_Base;
	Path m_TextureName;
	Path m_ModelName;
	CColor m_Color;
	CStrW m_ProjectileModelName;
	CModelAbstract* m_Model;
	bool m_Outdated;

private:
	std::multimap<CStr8, CSkeletonAnim*> m_Animations;
};

#endif
