#ifndef INCLUDED_RANGETESTWORLD
#define INCLUDED_RANGETESTWORLD

// A small world for the range, line-of-sight and territory tests: a range
// manager (and a template manager) on the system entity over a square map,
// units built from the real
// position, ownership and vision components (so that every message takes
// the game's own road), and a script listener that records the range
// updates its entity receives.

#include <string>

#include "simulation2/MessageTypes.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpRangeManager.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/tests/SimTestSetup.h"

struct RangeTestWorld
{
	// tiles: tiles per side; without the system part (for a world about to
	// load a state) there is no range manager until the state brings one.
	explicit RangeTestWorld(int tiles, bool withSystem = true) : rm(nullptr), m_ListenerType(false)
	{
		if (!withSystem)
			return;
		CParamNode noParam;
		sim.man.AddComponent(SYSTEM_ENTITY, CID_RangeManager, noParam);
		rm = CmpPtr<ICmpRangeManager>(sim.context, SYSTEM_ENTITY).get();
		rm->SetBounds(CFixed(), CFixed(), CFixed::FromInt(tiles * 4), CFixed::FromInt(tiles * 4), tiles + 1);
	}

	static CParamNode Param(const std::string& xml, const char* name)
	{
		CParamNode node;
		EXPECT_EQ(KTRETURN_OK, CParamNode::LoadXMLString(node, xml.c_str())) << xml;
		return node.GetChild(name);
	}

	// A unit of that owner (-1: never given one) with that vision range (a
	// vision component only for a range or a fog flag) standing at (x, z).
	void Unit(entity_id_t ent, int owner, int vision, CFixed x, CFixed z, bool retainInFog = false)
	{
		CParamNode noParam;
		sim.man.AddComponent(ent, CID_Position, Param(
			"<Position><Anchor>upright</Anchor><Altitude>0</Altitude><Floating>false</Floating><TurnRate>6.0</TurnRate></Position>",
			"Position"));
		sim.man.AddComponent(ent, CID_Ownership, noParam);
		if (vision > 0 || retainInFog)
			AddVision(ent, vision, retainInFog);
		sim.man.PostMessage(ent, CMessageCreate(ent));
		if (owner != -1)
			CmpPtr<ICmpOwnership>(sim.context, ent)->SetOwner(owner);
		Move(ent, x, z);
	}

	void Unit(entity_id_t ent, int owner, int vision, int x, int z, bool retainInFog = false)
	{
		Unit(ent, owner, vision, CFixed::FromInt(x), CFixed::FromInt(z), retainInFog);
	}

	// An entity of a template of the sample mod (so that a loaded state
	// finds its components' settings again).
	void Placed(entity_id_t ent, const wchar_t* templateName, int owner, int x, int z)
	{
		EXPECT_EQ(ent, sim.man.AddEntity(templateName, sim.man.AllocateNewEntity(ent))) << ent;
		if (owner != -1)
			CmpPtr<ICmpOwnership>(sim.context, ent)->SetOwner(owner);
		Move(ent, x, z);
	}

	void AddVision(entity_id_t ent, int range, bool retainInFog = false)
	{
		sim.man.AddComponent(ent, CID_Vision, Param(
			"<Vision><Range>" + std::to_string(range) + "</Range><RetainInFog>" + (retainInFog ? "true" : "false") +
				"</RetainInFog><AlwaysVisible>false</AlwaysVisible></Vision>",
			"Vision"));
	}

	void Move(entity_id_t ent, CFixed x, CFixed z)
	{
		CmpPtr<ICmpPosition>(sim.context, ent)->JumpTo(x, z);
	}

	void Move(entity_id_t ent, int x, int z)
	{
		Move(ent, CFixed::FromInt(x), CFixed::FromInt(z));
	}

	void Turn()
	{
		sim.man.BroadcastMessage(CMessageUpdate(CFixed::FromInt(1) / 5));
	}

	bool AddListenerType()
	{
		if (m_ListenerType)
			return true;
		m_ListenerType = sim.man.GetScriptInterface().LoadScript(Path(L"listener.js"),
			L"Engine.RegisterInterface('Listener');\n"
			L"function Listener() {}\n"
			L"Listener.prototype.Init = function() { this.updates = []; };\n"
			L"Listener.prototype.OnRangeUpdate = function(msg) { this.updates.push([msg.tag, msg.added, msg.removed]); };\n"
			L"Engine.RegisterComponentType(IID_Listener, 'Listener', Listener);\n");
		return m_ListenerType;
	}

	bool AddListener(entity_id_t ent)
	{
		CParamNode noParam;
		return AddListenerType() && sim.man.AddComponent(ent, sim.man.LookupCID("Listener"), noParam);
	}

	// The updates received since the last call, as JSON [[tag, added, removed], ...].
	std::string Updates(entity_id_t ent)
	{
		const std::string cmp = "Engine.QueryInterface(" + std::to_string(ent) + ", IID_Listener)";
		const std::string json = sim.EvalJson((cmp + ".updates").c_str());
		sim.Eval<int>((cmp + ".updates = []; 0").c_str());
		return json;
	}

	// One line per vertex row, the row of greatest z first: '#' visible,
	// '+' explored only, '.' neither.
	std::string LosText(int player, bool visibleOnly = false)
	{
		const ICmpRangeManager::CLosQuerier los = rm->GetLosQuerier(player);
		std::string text;
		for (i32 j = los.GetVerticesPerSide() - 1; j >= 0; --j)
		{
			for (i32 i = 0; i < los.GetVerticesPerSide(); ++i)
				text += los.VertexVisible(i, j) ? '#' : (!visibleOnly && los.VertexExplored(i, j)) ? '+' : '.';
			text += '\n';
		}
		return text;
	}

	std::string VisibleText(int player)
	{
		return LosText(player, true);
	}

	TestSim sim;
	ICmpRangeManager* rm;

private:
	bool m_ListenerType;
};

#endif
