/*
 * Each picker walks the entities with a Selectable component and drops candidates test by test
 * until the ids that remain form the result. All three need the range manager first and return an
 * empty list without it. Iteration is unordered, so only the point picker, which sorts its hits,
 * gives a defined order.
 */
#include "simulation2/helpers/Selection.h"

#include <algorithm>
#include <utility>

#include "lib/debug.h"
#include "maths/Bound.h"
#include "graphics/Camera.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpIdentity.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/components/ICmpSelectable.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/components/ICmpVisual.h"
#include "simulation2/system/CmpPtr.h"

std::vector<u32> EntitySelection::PickEntitiesAtPoint(CSimulation2& simulation, const CCamera& camera, int screenX,
	int screenY, int player)
{
	CVector3D origin, dir;
	camera.BuildCameraRay(screenX, screenY, origin, dir);

	CmpPtr<ICmpRangeManager> cmpRangeManager(simulation, SYSTEM_ENTITY);
	ENSURE(!cmpRangeManager.null());
	if (!cmpRangeManager)
		return std::vector<u32>();

	std::vector<std::pair<float, u32>> hits;
	for (const auto& entry : simulation.GetEntitiesWithInterfaceUnordered(IID_Selectable))
	{
		const entity_id_t ent = entry.first;
		if (cmpRangeManager->GetLosVisibility(ent, player) == ICmpRangeManager::VIS_HIDDEN)
			continue;

		CmpPtr<ICmpVisual> cmpVisual(simulation, ent);
		if (!cmpVisual)
			continue;

		const CBound bounds = cmpVisual->GetBounds();
		float tmin, tmax;
		if (!bounds.RayIntersect(origin, dir, tmin, tmax))
			continue;

		// Nearest to the ray, not to the camera: of overlapping units the one
		// aimed at best comes first.
		const CVector3D centre = bounds.GetCentre();
		// Foot of the perpendicular from the box centre to the ray, which needs dir to have unit
		// length. With origin (0,0,0), dir (0,0,1) and centre (3,4,10) the dot product is 10, the
		// foot (0,0,10) and the stored squared distance 25.
		const CVector3D closest = dir * dir.Dot(centre - origin) + origin;
		hits.emplace_back((closest - centre).LengthSquared(), ent);
	}

	// Pairs compare by distance, then by id, which also removes the effect of the unordered walk.
	// Squared distances sort like plain ones.
	std::sort(hits.begin(), hits.end());

	std::vector<u32> result;
	result.reserve(hits.size());
	for (const auto& hit : hits)
		result.push_back(hit.second);
	return result;
}

std::vector<u32> EntitySelection::PickEntitiesInRect(CSimulation2& simulation, const CCamera& camera, int sx0,
	int sy0, int sx1, int sy1, int owner)
{
	// A drag may run in any direction: corners (300,200) and (100,50) become x 100 to 300 and y 50
	// to 200.
	const int x0 = std::min(sx0, sx1);
	const int x1 = std::max(sx0, sx1);
	const int y0 = std::min(sy0, sy1);
	const int y1 = std::max(sy0, sy1);

	CmpPtr<ICmpRangeManager> cmpRangeManager(simulation, SYSTEM_ENTITY);
	ENSURE(!cmpRangeManager.null());
	if (!cmpRangeManager)
		return std::vector<u32>();

	std::vector<u32> result;
	for (const auto& entry : simulation.GetEntitiesWithInterfaceUnordered(IID_Selectable))
	{
		const entity_id_t ent = entry.first;
		// The owner doubles as the viewing player here.
		if (cmpRangeManager->GetLosVisibility(ent, owner) == ICmpRangeManager::VIS_HIDDEN)
			continue;

		CmpPtr<ICmpOwnership> cmpOwnership(simulation, ent);
		if (!cmpOwnership || cmpOwnership->GetOwner() != owner)
			continue;

		CmpPtr<ICmpVisual> cmpVisual(simulation, ent);
		if (!cmpVisual)
			continue;

		const CVector3D position = cmpVisual->GetPosition();
		// Points behind the camera would project into the rectangle mirrored.
		if (!camera.GetFrustum().IsPointVisible(position))
			continue;

		float x, y;
		camera.GetScreenCoordinates(position, x, y);
		// The cast drops the fraction before the inclusive test, so x = 100.9 still counts as
		// inside a rectangle whose right edge is 100.
		const int ix = (int)x;
		const int iy = (int)y;
		if (ix >= x0 && ix <= x1 && iy >= y0 && iy <= y1)
			result.push_back(ent);
	}
	return result;
}

std::vector<u32> EntitySelection::PickSimilarEntities(CSimulation2& simulation, const CCamera& camera,
	const std::string& templateName, int owner, bool includeOffScreen, bool exactTemplate)
{
	CmpPtr<ICmpTemplateManager> cmpTemplateManager(simulation, SYSTEM_ENTITY);
	CmpPtr<ICmpRangeManager> cmpRangeManager(simulation, SYSTEM_ENTITY);
	ENSURE(!cmpRangeManager.null());
	if (!cmpRangeManager)
		return std::vector<u32>();
	// Without a template manager no template name can match.
	if (exactTemplate && !cmpTemplateManager)
		return std::vector<u32>();

	std::vector<u32> result;
	for (const auto& entry : simulation.GetEntitiesWithInterfaceUnordered(IID_Selectable))
	{
		const entity_id_t ent = entry.first;

		// The early return above guarantees a template manager whenever exactTemplate is set;
		// otherwise the short circuit leaves the pointer untouched.
		if (exactTemplate && cmpTemplateManager->GetCurrentTemplateName(ent) != templateName)
			continue;

		if (cmpRangeManager->GetLosVisibility(ent, owner) == ICmpRangeManager::VIS_HIDDEN)
			continue;

		CmpPtr<ICmpOwnership> cmpOwnership(simulation, ent);
		if (!cmpOwnership || cmpOwnership->GetOwner() != owner)
			continue;

		// An entity without a visual has no position to test, so it is dropped here but can still
		// match when includeOffScreen is set.
		if (!includeOffScreen)
		{
			CmpPtr<ICmpVisual> cmpVisual(simulation, ent);
			if (!cmpVisual || !camera.GetFrustum().IsPointVisible(cmpVisual->GetPosition()))
				continue;
		}

		// The template name was already compared at the top of the loop, so only group matching
		// goes on to the identity component.
		if (exactTemplate)
		{
			result.push_back(ent);
			continue;
		}

		CmpPtr<ICmpIdentity> cmpIdentity(simulation, ent);
		if (cmpIdentity && cmpIdentity->GetSelectionGroupName() == templateName)
			result.push_back(ent);
	}
	return result;
}
