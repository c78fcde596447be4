#ifndef INCLUDED_UNITANIMATION
#define INCLUDED_UNITANIMATION

/*
CUnitAnimation: the animation state of one unit, played on its model and on
every prop below it that is a model. Each model plays one of its variation's
animations of the state's name (a random one, picked again at every loop).
The load point shows the ammunition prop, the action point hides it again and
plays the action sound; both fire once per loop, even when one update jumps
past several points.
*/

#include <vector>

#include "kt/CStr.h"

class CModel;
class CObjectEntry;
class CSkeletonAnim;

class CUnitAnimation
{
	NONCOPYABLE(CUnitAnimation);
public:
	CUnitAnimation(u32 ent, CModel* model, CObjectEntry* object);

	void SetEntityID(u32 ent) { m_Entity = ent; }

	// The same name keeps the current animations and times.
	void SetAnimationState(const CStr8& name, bool once, float speed, float desync, const CStrW& actionSound);
	// Milliseconds; 0 for none.
	void SetAnimationSyncRepeat(float repeatTime);
	// Moves every animation so that its action point is offset milliseconds
	// away, at the sync rate. Nothing without a sync repeat time.
	void SetAnimationSyncOffset(float offset);
	// Advances by time milliseconds.
	void Update(float time);

	void ReloadUnit(CModel* model, const CObjectEntry* object);

	struct SModelAnimState
	{
		CModel* model;
		std::vector<CSkeletonAnim*> anims;
		size_t animIdx;
		float time;
		bool pastLoadPos;
		bool pastActionPos;
	};

	const std::vector<SModelAnimState>& GetStates() const { return m_AnimStates; }
	const CStr8& GetState() const { return m_State; }
	float GetSpeed() const { return m_Speed; }

private:
	void AddModel(CModel* model, const CObjectEntry* object);

	std::vector<SModelAnimState> m_AnimStates;
	u32 m_Entity;
	CModel* m_Model;
	const CObjectEntry* m_Object;
	CStr8 m_State;
	bool m_Looping;
	float m_OriginalSpeed;
	float m_Speed;
	float m_SyncRepeatTime;
	float m_Desync;
	CStrW m_ActionSound;
};

#endif
