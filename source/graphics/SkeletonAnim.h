#ifndef INCLUDED_SKELETONANIM
#define INCLUDED_SKELETONANIM

#include "kt/CStr.h"
#include "maths/Bound.h"

class CSkeletonAnimDef;

// One named animation of a model: its keyframes (shared, owned by the
// animation manager), its speed and its event times. Owned by the actor
// variation that built it; models only point at it.
class CSkeletonAnim
{
public:
	CSkeletonAnim() : m_AnimDef(nullptr), m_Speed(1.f), m_ActionPos(-1.f), m_ActionPos2(-1.f) {}

	CStr8 m_Name;
	const CSkeletonAnimDef* m_AnimDef;
	// A factor on the authored speed.
	float m_Speed;
	// Milliseconds from the start of the action event (the attack's hit), -1
	// for none.
	float m_ActionPos;
	// Milliseconds from the start of the load event (the ammunition appears),
	// -1 for none.
	float m_ActionPos2;
	// Over the whole animation, shared by the models that play it; empty until
	// a model first needs them.
	CBound m_ObjectBounds;
};

#endif
