#ifndef INCLUDED_ICMPRANGEMANAGER
#define INCLUDED_ICMPRANGEMANAGER

// Range queries and line of sight.
// Interface id IID_RangeManager; its script class is "ICmpRangeManager".

#include <vector>

#include "lib/types.h"
#include "maths/Fixed.h"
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

	virtual std::vector<entity_id_t> ExecuteQuery(entity_id_t source, const CFixed& minRange, const CFixed& maxRange, const std::vector<int>& owners, int requiredInterface) = 0;

	virtual u32 CreateActiveQuery(entity_id_t source, const CFixed& minRange, const CFixed& maxRange, const std::vector<int>& owners, int requiredInterface) = 0;

	virtual void DestroyActiveQuery(u32 tag) = 0;

	virtual void EnableActiveQuery(u32 tag) = 0;

	virtual void DisableActiveQuery(u32 tag) = 0;

	virtual std::vector<entity_id_t> ResetActiveQuery(u32 tag) = 0;

	virtual std::vector<entity_id_t> GetEntitiesByPlayer(int player) = 0;

	virtual void SetDebugOverlay(bool enabled) = 0;

	// The world bounds (x0 and z0 are 0) and the terrain's vertices per side,
	// set whenever the terrain is reloaded.
	virtual void SetBounds(CFixed x0, CFixed z0, CFixed x1, CFixed z1, ssize_t vertices) = 0;

	virtual void SetLosRevealAll(int player, bool enabled) = 0;

	virtual void SetLosCircular(bool enabled) = 0;

	virtual bool GetLosCircular() = 0;

	virtual i32 GetPercentMapExplored(int player) = 0;

	// The script form of GetLosVisibility: "hidden", "fogged", "visible", or
	// "error" for any other value.
	std::string GetLosVisibility_wrapper(entity_id_t ent, int player);

	DECLARE_INTERFACE_TYPE(RangeManager)
};

#endif
