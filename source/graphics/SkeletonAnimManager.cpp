/*
 * Turns an art path into a loaded animation through a cache: a miss asks the Collada manager for a
 * loadable file, hands it to CSkeletonAnimDef::Load and stores the outcome, success or not, under
 * the name.
 */
#include "graphics/SkeletonAnimManager.h"

#include "graphics/ColladaManager.h"
#include "graphics/SkeletonAnimDef.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"

CSkeletonAnimManager::CSkeletonAnimManager(CColladaManager& colladaManager)
	: m_ColladaManager(colladaManager)
{
}

CSkeletonAnimManager::~CSkeletonAnimManager()
{
	for (const auto& entry : m_Animations)
		delete entry.second;
}

CSkeletonAnimDef* CSkeletonAnimManager::GetAnimation(const Path& path)
{
	const Path name = path.ChangeExtension(L"");
	const auto it = m_Animations.find(name);
	// A null found here is an earlier failure and is returned like any other entry.
	if (it != m_Animations.end())
		return it->second;

	CSkeletonAnimDef* def = nullptr;
	const Path file = m_ColladaManager.GetLoadableFilename(name, CColladaManager::ANIMATION);
	if (file.empty())
		LOGERROR(L"Could not load animation '%ls'", path.string().c_str());
	else
	{
		// Other exception types pass through and leave no entry, so the next request tries again.
		try
		{
			def = CSkeletonAnimDef::Load(file);
		}
		catch (const KTERROR_File& error)
		{
			LOGERROR(L"%ls: %hs", file.string().c_str(), error.what());
		}
	}

	if (def)
		LOGMESSAGE(L"CSkeletonAnimManager::GetAnimation(%ls): Loaded successfully", path.string().c_str());
	else
		LOGERROR(L"CSkeletonAnimManager::GetAnimation(%ls): Failed loading, marked file as bad", path.string().c_str());
	m_Animations[name] = def;
	return def;
}
