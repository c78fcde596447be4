/*
 * Publishes range queries and line-of-sight calls to scripts and turns the visibility enum into a
 * string for them. The script name GetLosVisibility is bound to GetLosVisibility_wrapper, which
 * calls the virtual GetLosVisibility and maps its result. SetBounds, GetLosQuerier,
 * GetLosRevealAll and GetLosCounts have no entry here.
 */
#include "simulation2/components/ICmpRangeManager.h"

#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(RangeManager)
DEFINE_INTERFACE_METHOD("ExecuteQuery", ICmpRangeManager, ExecuteQuery, 5)
DEFINE_INTERFACE_METHOD("CreateActiveQuery", ICmpRangeManager, CreateActiveQuery, 5)
DEFINE_INTERFACE_METHOD("DestroyActiveQuery", ICmpRangeManager, DestroyActiveQuery, 1)
DEFINE_INTERFACE_METHOD("EnableActiveQuery", ICmpRangeManager, EnableActiveQuery, 1)
DEFINE_INTERFACE_METHOD("DisableActiveQuery", ICmpRangeManager, DisableActiveQuery, 1)
DEFINE_INTERFACE_METHOD("ResetActiveQuery", ICmpRangeManager, ResetActiveQuery, 1)
DEFINE_INTERFACE_METHOD("GetEntitiesByPlayer", ICmpRangeManager, GetEntitiesByPlayer, 1)
DEFINE_INTERFACE_METHOD("SetDebugOverlay", ICmpRangeManager, SetDebugOverlay, 1)
DEFINE_INTERFACE_METHOD("SetLosRevealAll", ICmpRangeManager, SetLosRevealAll, 2)
DEFINE_INTERFACE_METHOD("GetLosVisibility", ICmpRangeManager, GetLosVisibility_wrapper, 2)
DEFINE_INTERFACE_METHOD("SetLosCircular", ICmpRangeManager, SetLosCircular, 1)
DEFINE_INTERFACE_METHOD("GetLosCircular", ICmpRangeManager, GetLosCircular, 0)
DEFINE_INTERFACE_METHOD("GetPercentMapExplored", ICmpRangeManager, GetPercentMapExplored, 1)
END_INTERFACE_WRAPPER(RangeManager)

std::string ICmpRangeManager::GetLosVisibility_wrapper(entity_id_t ent, int player)
{
	switch (GetLosVisibility(ent, player))
	{
	case VIS_HIDDEN:
		return "hidden";
	case VIS_FOGGED:
		return "fogged";
	case VIS_VISIBLE:
		return "visible";
	// A value added to ELosVisibility needs its own case above, or scripts receive "error" for it.
	// The strings are what scripts see, so changing one changes the script interface.
	default:
		return "error";
	}
}
