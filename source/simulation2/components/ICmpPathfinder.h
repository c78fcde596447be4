#ifndef INCLUDED_ICMPPATHFINDER
#define INCLUDED_ICMPPATHFINDER

// The system component that finds paths. Requests are queued and answered by
// a CMessagePathResult to the entity that asked: all those of a turn at once
// by FinishAsyncRequests (right after the turn starts), and some within the
// turn by ProcessSameTurnMoves, as far as the turn's allowance permits.
// Interface id IID_Pathfinder; its script class is "ICmpPathfinder".

#include <map>
#include <string>
#include <vector>

#include "maths/Fixed.h"
#include "simulation2/helpers/Grid.h"
#include "lib/path.h"
#include "simulation2/system/Interface.h"

class IObstructionTestFilter;

class ICmpPathfinder : public IComponent
{
public:
	struct Waypoint
	{
		CFixed x, z;
	};

	// The waypoints of a path, copied with the message that carries it.
	struct Path
	{
		std::vector<Waypoint> m_Waypoints;
	};

	// The passability class masks by class name.
	virtual std::map<std::string, u16> GetPassabilityClasses() = 0;

	// The passability of every terrain tile (owned by the component; its
	// dirty counter rises whenever it changes).
	virtual const Grid<u16>& GetPassabilityGrid() = 0;

	// Computes every request queued since the last call (long ones first, then
	// short ones, each in request order) and posts the results.
	virtual void FinishAsyncRequests() = 0;

	// Computes as many queued requests, in the same order, as the turn's
	// allowance of same-turn moves still permits.
	virtual void ProcessSameTurnMoves() = 0;

	virtual void SetDebugOverlay(bool enabled) = 0;

	// The mask of a passability class; 0, with an error logged, for an
	// unknown name.
	virtual u16 GetPassabilityClass(const std::string& name) = 0;

	// Whether a unit of half size r may stand at (x, z): no shape the filter
	// allows is in the way and the terrain under it suits the class.
	virtual bool CheckUnitPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed r,
		u16 passClass) = 0;

	// The same for a building of width w and depth h turned by a; ent is the
	// building itself.
	virtual bool CheckBuildingPlacement(const IObstructionTestFilter& filter, CFixed x, CFixed z, CFixed a,
		CFixed w, CFixed h, entity_id_t ent, u16 passClass) = 0;

	DECLARE_INTERFACE_TYPE(Pathfinder)
};

#endif
