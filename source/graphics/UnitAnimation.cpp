/*
 * Steps the animations of a unit's model and of the models propped on it, with one entry in
 * m_AnimStates for each. A change of name or a reload drops the entries and AddModel rebuilds them
 * down the prop tree, so times and passed points start afresh. Update then moves each entry by its
 * own step, fires its points and poses its model. SetAnimationState clears the sync repeat time,
 * so the calls go state, repeat, offset.
 */
#include "graphics/UnitAnimation.h"

#include <cmath>

#include "graphics/Model.h"
#include "graphics/ObjectEntry.h"
#include "graphics/ObjectManager.h"
#include "graphics/SkeletonAnim.h"
#include "graphics/SkeletonAnimDef.h"
#include "lib/debug.h"
#include "lib/rand.h"

CUnitAnimation::CUnitAnimation(u32 ent, CModel* model, CObjectEntry* object)
	: m_Entity(ent), m_Model(model), m_Object(object), m_State("idle"), m_Looping(true),
	m_OriginalSpeed(1.f), m_Speed(1.f), m_SyncRepeatTime(0.f), m_Desync(0.f)
{
	ReloadUnit(model, object);
}

void CUnitAnimation::AddModel(CModel* model, const CObjectEntry* object)
{
	SModelAnimState state;
	state.model = model;
	state.anims = object->GetAnimations(m_State);
	if (state.anims.empty())
		state.anims = object->GetAnimations("idle");
	// A model without even an idle animation gets no entry, so the other methods can index anims
	// unchecked; its props are skipped as well.
	ENSURE(!state.anims.empty());
	if (state.anims.empty())
		return;
	state.animIdx = rand(0, state.anims.size());
	state.time = 0.f;
	state.pastLoadPos = false;
	state.pastActionPos = false;
	m_AnimStates.push_back(state);
	model->SetAnimation(state.anims[state.animIdx], !m_Looping);

	for (const CModel::Prop& prop : model->GetProps())
		if (CModel* propModel = prop.m_Model->ToCModel())
			if (prop.m_ObjectEntry)
				AddModel(propModel, prop.m_ObjectEntry);
}

void CUnitAnimation::ReloadUnit(CModel* model, const CObjectEntry* object)
{
	m_Model = model;
	m_Object = object;
	m_AnimStates.clear();
	AddModel(model, object);
}

void CUnitAnimation::SetAnimationState(const CStr8& name, bool once, float speed, float desync, const CStrW& actionSound)
{
	m_Looping = !once;
	m_OriginalSpeed = speed;
	m_Desync = desync;
	m_ActionSound = actionSound;
	m_Speed = m_OriginalSpeed;
	// The factor runs from 1 - desync to 1 + desync: 0.1 gives 0.9 to 1.1 times the speed.
	if (m_Desync != 0.f)
		m_Speed *= 1.f - m_Desync + 2.f * m_Desync * (rand(0, 256) / 255.f);
	m_SyncRepeatTime = 0.f;
	if (name != m_State)
	{
		m_State = name;
		ReloadUnit(m_Model, m_Object);
	}
}

void CUnitAnimation::SetAnimationSyncRepeat(float repeatTime)
{
	m_SyncRepeatTime = repeatTime;
}

void CUnitAnimation::SetAnimationSyncOffset(float offset)
{
	// Without a repeat time there is no rate to offset by.
	if (m_SyncRepeatTime == 0.f)
		return;
	for (SModelAnimState& state : m_AnimStates)
	{
		const CSkeletonAnim* anim = state.anims[state.animIdx];
		if (!anim->m_AnimDef || anim->m_ActionPos == -1.f)
			continue;
		const float duration = anim->m_AnimDef->GetDuration();
		if (!(duration > 0.f))
			continue;
		// A 1000 ms animation repeated every 2000 ms runs at rate 0.5; with the action at 500 and
		// an offset of 1200 the time is 500 - 600 = -100, wrapped to 900.
		const float rate = duration / m_SyncRepeatTime;
		float time = std::fmod(anim->m_ActionPos - rate * offset, duration);
		if (time < 0.f)
			time += duration;
		state.time = time;
	}
}

void CUnitAnimation::Update(float time)
{
	for (SModelAnimState& state : m_AnimStates)
	{
		const CSkeletonAnim* anim = state.anims[state.animIdx];
		if (!anim->m_AnimDef)
			continue;
		const float duration = anim->m_AnimDef->GetDuration();
		const float actionPos = anim->m_ActionPos;
		const float loadPos = anim->m_ActionPos2;

		// An animation without an action point keeps its own speed even under sync.
		const float advance = (m_SyncRepeatTime != 0.f && actionPos != -1.f)
			? time * duration / m_SyncRepeatTime : time * m_Speed * anim->m_Speed;

		// Load is handled before action, so a step over both points leaves the ammunition hidden.
		if (loadPos != -1.f && !state.pastLoadPos && state.time + advance >= loadPos)
		{
			state.model->ShowAmmoProp();
			state.pastLoadPos = true;
		}
		if (actionPos != -1.f && !state.pastActionPos && state.time + advance >= actionPos)
		{
			if (loadPos != -1.f)
				state.model->HideAmmoProp();
			if (!m_ActionSound.empty())
				if (IObjectManagerHost* host = m_Object->m_Base->GetObjectManager().GetHost())
					host->PlayActionSound(m_ActionSound, m_Entity);
			state.pastActionPos = true;
		}

		const float t = state.time + advance;
		if (t < duration)
		{
			state.time = t;
			state.model->UpdateTo(t);
		}
		else if (m_Looping)
		{
			state.time = std::fmod(t, duration);
			if (state.anims.size() > 1)
			{
				const size_t next = rand(0, state.anims.size());
				if (next != state.animIdx)
				{
					state.animIdx = next;
					state.model->SetAnimation(state.anims[next], false);
				}
			}
			state.pastLoadPos = false;
			state.pastActionPos = false;
			state.model->UpdateTo(state.time);
		}
		else if (std::fabs(state.time - (duration - 1.f)) > 1.f)
		{
			// A finished one-shot holds 1 ms before its end; once there, later updates leave the
			// pose alone.
			state.time = duration - 1.f;
			state.model->UpdateTo(state.time);
		}
	}
}
