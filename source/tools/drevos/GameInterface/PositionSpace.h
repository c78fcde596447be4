#ifndef INCLUDED_DREVOS_POSITIONSPACE
#define INCLUDED_DREVOS_POSITIONSPACE

// What editor positions convert with: the game view's camera and the ground
// under it. The game view installs it while a game exists; without it the
// screen conversions are failed checks that give the origin.

class CCamera;
class CTerrain;

namespace DrevosMessage {

struct PositionSpace
{
	const CCamera* camera;
	CTerrain* terrain;
	float waterHeight;
};

// Null removes it; the caller keeps it alive while installed. Loop thread only.
void SetPositionSpace(const PositionSpace* space);

}	// namespace DrevosMessage

#endif
