/*
 * Plays named sound groups for entities, loading a group on its first request and keeping it for
 * later ones. A request passes through the cache, then a visibility test for the displayed player,
 * then a position lookup, before the group is told to play. Update messages advance the loaded
 * groups by the turn length, and the cache owns them until Deinit.
 */
#include "simulation2/components/ICmpSoundManager.h"

#include <map>

#include "kt/CLogger.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/SimContext.h"
#include "sound/SoundGroup.h"

// The sounds of entities. Presentation only: the cache of groups is not
// state and nothing is saved; group timing follows simulation turns.
class CCmpSoundManager : public ICmpSoundManager
{
public:
	static void ClassInit(CComponentManager& componentManager)
	{
		componentManager.SubscribeToMessageType(MT_Update);
	}

	DEFAULT_COMPONENT_ALLOCATOR(SoundManager)

	static std::string GetSchema()
	{
		return "<a:component type='system'/><empty/>";
	}

	// Null for a name that failed, so that it is reported once.
	std::map<std::wstring, CSoundGroup*> m_SoundGroups;

	void Init(const CParamNode&) override {}

	void Deinit() override
	{
		// Null entries need no test, because deleting a null pointer does nothing.
		for (const auto& entry : m_SoundGroups)
			delete entry.second;
		m_SoundGroups.clear();
	}

	void Serialize(ISerializer&) override {}

	void Deserialize(const CParamNode& paramNode, IDeserializer&) override
	{
		Init(paramNode);
	}

	void HandleMessage(const CMessage& msg, bool) override
	{
		if (msg.GetType() != MT_Update)
			return;
		const float seconds = static_cast<const CMessageUpdate&>(msg).turnLength.ToFloat();
		for (const auto& entry : m_SoundGroups)
			if (entry.second)
				entry.second->Update(seconds);
	}

	void PlaySoundGroup(const std::wstring& name, entity_id_t source) override
	{
		auto it = m_SoundGroups.find(name);
		if (it == m_SoundGroups.end())
		{
			CSoundGroup* group = new CSoundGroup();
			if (!group->LoadSoundGroup(Path(L"audio/" + name)))
			{
				LOGERROR(L"Failed to load sound group '%ls'", name.c_str());
				delete group;
				group = nullptr;
			}
			// A failed load is stored as null too: a second request for that name finds the entry,
			// skips the load and the log line, and returns at the check below.
			it = m_SoundGroups.insert(std::make_pair(name, group)).first;
		}
		if (!it->second)
			return;

		CmpPtr<ICmpRangeManager> cmpRangeManager(GetSimContext(), SYSTEM_ENTITY);
		// Tested after the load, so even a request dropped here has filled the cache. Any result
		// but VIS_VISIBLE, or no range manager, means no sound.
		if (!cmpRangeManager || cmpRangeManager->GetLosVisibility(source, GetSimContext().GetCurrentDisplayedPlayer()) != ICmpRangeManager::VIS_VISIBLE)
			return;

		CVector3D position;
		if (source != INVALID_ENTITY)
		{
			CmpPtr<ICmpPosition> cmpPosition(GetSimContext(), source);
			// An entity outside the world does not stop the sound; it plays with the
			// default-constructed position.
			if (cmpPosition && cmpPosition->IsInWorld())
				position = CVector3D(cmpPosition->GetPosition());
		}
		it->second->PlayNext(position);
	}
};

REGISTER_COMPONENT_TYPE(SoundManager)
