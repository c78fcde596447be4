#ifndef INCLUDED_SELECTION
#define INCLUDED_SELECTION

// EntitySelection: screen positions to entity ids for mouse selection.
//
// Only entities with a Selectable component are considered, and only those
// that the given player does not see as hidden (fogged ones count as seen),
// through the system entity's range manager (a failed check
// "!cmpRangeManager.null()" when there is none). Nothing is changed.
// Main thread, between simulation updates.

#include <string>
#include <vector>

#include "lib/types.h"

class CCamera;
class CSimulation2;

namespace EntitySelection
{

// The entities whose visual bounding box the camera ray through the pixel
// meets, the one whose box centre is nearest to the ray first (ties by
// ascending id), whatever their distance from the camera.
std::vector<u32> PickEntitiesAtPoint(CSimulation2& simulation, const CCamera& camera, int screenX, int screenY,
	int player);

// The entities owned by owner whose visual position is inside the view
// frustum and projects into the rectangle between the two corners (given in
// any order; edges included). In no particular order.
std::vector<u32> PickEntitiesInRect(CSimulation2& simulation, const CCamera& camera, int sx0, int sy0, int sx1,
	int sy1, int owner);

// The entities owned by owner that match templateName: their template name
// when exactTemplate, else their selection group name. Unless
// includeOffScreen, only those whose visual position is in the view frustum.
// In no particular order.
std::vector<u32> PickSimilarEntities(CSimulation2& simulation, const CCamera& camera, const std::string& templateName,
	int owner, bool includeOffScreen, bool exactTemplate);

}

#endif
