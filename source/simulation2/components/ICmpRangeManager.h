#ifndef INCLUDED_ICMPRANGEMANAGER
#define INCLUDED_ICMPRANGEMANAGER

// Range queries and line of sight.
// Interface id IID_RangeManager; its script class is "ICmpRangeManager".

#include "simulation2/system/Interface.h"

class ICmpRangeManager : public IComponent
{
public:
	enum ELosVisibility
	{
		VIS_HIDDEN = 0,
		VIS_FOGGED = 1,
		VIS_VISIBLE = 2
	};

	// How player sees the entity.
	virtual ELosVisibility GetLosVisibility(entity_id_t ent, int player) = 0;

	DECLARE_INTERFACE_TYPE(RangeManager)
};

#endif
