#ifndef INCLUDED_PATHFINDERWORLD
#define INCLUDED_PATHFINDERWORLD

// A small world for the movement tests and benchmarks: a terrain of its own,
// the system components that movement needs (template manager, terrain,
// water, obstruction manager, pathfinder), entities from the sample mod's
// templates, and turns run in the simulation's order of phases.
//
// The caller mounts the sample mod as the VFS first (SimTest does).

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/Terrain.h"
#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpObstruction.h"
#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpUnitMotion.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/system/ComponentManager.h"
#include "simulation2/system/ParamNode.h"
#include "simulation2/system/SimContext.h"

struct PathfinderWorld
{
	// patches x patches terrain patches of 16 tiles, heights from the
	// function of the vertex (without one, flat at 8.0, above the water
	// manager's first level of 5.0).
	explicit PathfinderWorld(ssize_t patches, const std::function<u16(ssize_t, ssize_t)>& height = nullptr)
		: man(context)
	{
		const ssize_t n = patches * 16 + 1;
		std::vector<u16> heights((size_t)(n * n), 8 * 732);
		if (height)
			for (ssize_t j = 0; j < n; ++j)
				for (ssize_t i = 0; i < n; ++i)
					heights[(size_t)(j * n + i)] = height(i, j);
		terrain.Initialize(patches, heights.data());
		context.m_Terrain = &terrain;

		man.LoadComponentTypes();
		CParamNode noParam;
		man.AddComponent(SYSTEM_ENTITY, CID_TemplateManager, noParam);
		man.AddComponent(SYSTEM_ENTITY, CID_ObstructionManager, noParam);
		man.AddComponent(SYSTEM_ENTITY, CID_Terrain, noParam);
		man.AddComponent(SYSTEM_ENTITY, CID_WaterManager, noParam);
		man.AddComponent(SYSTEM_ENTITY, CID_Pathfinder, noParam);
		CmpPtr<ICmpTerrain>(context, SYSTEM_ENTITY)->ReloadTerrain();
	}

	void SetWaterLevel(CFixed h)
	{
		CmpPtr<ICmpWaterManager>(context, SYSTEM_ENTITY)->SetWaterLevel(h);
		CmpPtr<ICmpTerrain>(context, SYSTEM_ENTITY)->MakeDirty(0, 0, (i32)terrain.GetVerticesPerSide(),
			(i32)terrain.GetVerticesPerSide());
	}

	// An entity of the template placed at (x, z) facing angle; 0 on failure.
	entity_id_t Add(const wchar_t* templateName, CFixed x, CFixed z, CFixed angle = CFixed())
	{
		const entity_id_t ent = man.AddEntity(templateName, man.AllocateNewEntity());
		if (!ent)
			return 0;
		CmpPtr<ICmpPosition> cmpPosition(context, ent);
		if (cmpPosition)
		{
			cmpPosition->SetYRotation(angle);
			cmpPosition->JumpTo(x, z);
		}
		return ent;
	}

	CmpPtr<ICmpPathfinder> Pathfinder() { return CmpPtr<ICmpPathfinder>(context, SYSTEM_ENTITY); }

	CFixedVector2D Position(entity_id_t ent) { return CmpPtr<ICmpPosition>(context, ent)->GetPosition2D(); }

	// One turn of turnLength seconds in the simulation's order of phases.
	void Turn(CFixed turnLength = CFixed::FromInternalValue(13107)) // 0.2 s
	{
		CmpPtr<ICmpPathfinder> cmpPathfinder = Pathfinder();
		man.BroadcastMessage(CMessageTurnStart());
		cmpPathfinder->FinishAsyncRequests();
		cmpPathfinder->ProcessSameTurnMoves();
		man.BroadcastMessage(CMessageUpdate(turnLength));
		man.BroadcastMessage(CMessageUpdate_MotionFormation(turnLength));
		cmpPathfinder->ProcessSameTurnMoves();
		man.BroadcastMessage(CMessageUpdate_MotionUnit(turnLength));
		man.BroadcastMessage(CMessageUpdate_Final(turnLength));
		cmpPathfinder->ProcessSameTurnMoves();
		man.FlushDestroyedComponents();
	}

	std::string Hash()
	{
		std::string hash;
		man.ComputeStateHash(hash, false);
		return hash;
	}

	std::string State()
	{
		std::stringstream stream;
		man.SerializeState(stream);
		return stream.str();
	}

	bool Load(const std::string& state)
	{
		std::stringstream stream(state);
		return man.DeserializeState(stream);
	}

	CTerrain terrain;
	CSimContext context;
	CComponentManager man;
};

#endif
