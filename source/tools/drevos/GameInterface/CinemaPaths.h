#ifndef INCLUDED_DREVOS_CINEMAPATHS
#define INCLUDED_DREVOS_CINEMAPATHS

// The editor's view of the cinematic paths of the editor world's game view.
// A path's engine spline keeps on each node the time to the next node (0 on
// the last); the editor's records keep on each node the time from the
// previous one, the first node carrying the last's unused time, so the two
// conversions shift the times by one node and back. Without a world (or its
// cinema manager) there are no paths and setting them changes nothing.

#include <vector>

#include "tools/drevos/GameInterface/EditingMessages.h"

namespace DrevosMessage {

// In the manager's name order.
std::vector<sCinemaPath> GetCurrentPaths();
// Replaces every path; a later record of a name replaces an earlier one.
void SetCurrentPaths(const std::vector<sCinemaPath>& paths);

}	// namespace DrevosMessage

#endif
