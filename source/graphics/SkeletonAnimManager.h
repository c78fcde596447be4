#ifndef INCLUDED_SKELETONANIMMANAGER
#define INCLUDED_SKELETONANIMMANAGER

/*
CSkeletonAnimManager: skeletal animation definitions by art name (the
extension is ignored), owned by the manager until it is destroyed. A name
that failed to load is remembered as failed and never tried again, so a
missing animation is logged once, not on every unit that asks for it.
*/

#include <unordered_map>

#include "lib/path.h"

class CColladaManager;
class CSkeletonAnimDef;

class CSkeletonAnimManager
{
	NONCOPYABLE(CSkeletonAnimManager);
public:
	explicit CSkeletonAnimManager(CColladaManager& colladaManager);
	// Deletes every definition.
	~CSkeletonAnimManager();

	// The definition (owned by the manager), or null when it failed.
	CSkeletonAnimDef* GetAnimation(const Path& path);

private:
	CColladaManager& m_ColladaManager;
	std::unordered_map<Path, CSkeletonAnimDef*> m_Animations;
};

#endif
