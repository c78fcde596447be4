#ifndef INCLUDED_GUISESSIONSETUP
#define INCLUDED_GUISESSIONSETUP

// The GUI's script side over the sample mod: the scripting host with the
// engine functions on its "Engine" namespace, a GUI manager as their callback
// data, a captured log, and helpers that run page-script code there. The
// session globals (g_Game, g_NetServer, g_NetClient) are cleared afterwards.

#include <memory>
#include <string>

#include "graphics/Terrain.h"
#include "gui/CGUI.h"
#include "gui/GUIManager.h"
#include "gui/MiniMap.h"
#include "gui/scripting/ScriptFunctions.h"
#include "kt/CLogger.h"
#include "kt/Game.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Loader.h"
#include "kt/World.h"
#include "kt/ThreadUtil.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/system/CmpPtr.h"
#include "simulation2/tests/ScriptEngineEnvironment.h"
#include "simulation2/tests/SimTestSetup.h"

class GuiSessionTest : public SimTest
{
protected:
	void SetUp() override
	{
		ThreadUtil::SetMainThread();
		SimTest::SetUp();
		m_Host = std::make_unique<ScriptingHost>();
		GuiScriptingInit(Script());
		m_Manager = std::make_unique<CGUIManager>(Script());
		g_GUI = m_Manager.get();
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		EndGame();
		g_GUI = nullptr;
		m_Manager.reset();
		m_Host.reset();
		SimTest::TearDown();
		test_ClearDisplayedErrors();
	}

	ScriptInterface& Script() { return m_Host->GetScriptInterface(); }

	// The value of the expression as JSON ("undefined" for none), or
	// "(failed)" when it throws. The expression runs once.
	std::string Eval(const std::string& expression)
	{
		const std::string code = "(function() { const r = (" + expression +
			"); return r === undefined ? 'undefined' : JSON.stringify(r); })()";
		std::string text;
		if (!Script().Eval(code.c_str(), text))
			return "(failed)";
		return text;
	}

	// Loads g_Game on no map for the local player; the terrain, empty, is
	// given patchesPerSide before the game starts (none when 0).
	void StartEmptyGame(int player, ssize_t patchesPerSide = 0)
	{
		CSimulation2& sim = *g_Game->GetSimulation2();
		{
			ScriptInterface::Request rq(sim.GetScriptInterface());
			JS::RootedValue attribs(rq.cx);
			sim.GetScriptInterface().Eval("({ mapType: 'none', settings: {} })", &attribs);
			g_Game->SetPlayerID(player);
			g_Game->StartGame(CScriptValRooted(rq.cx, attribs));
		}
		ASSERT_EQ(0, LDR_NonprogressiveLoad());
		if (patchesPerSide)
			ResizeTerrain(patchesPerSide);
		ASSERT_EQ(0, g_Game->ReallyStartGame());
	}

	// As the editor does: the terrain, then the simulation's view of it.
	void ResizeTerrain(ssize_t patchesPerSide)
	{
		g_Game->GetWorld()->GetTerrain()->Initialize(patchesPerSide, nullptr);
		CmpPtr<ICmpTerrain>(*g_Game->GetSimulation2(), SYSTEM_ENTITY)->ReloadTerrain();
	}

	// A new page holding one minimap named "map", which the page owns.
	static std::unique_ptr<CGUI> PageWithMiniMap(CMiniMap*& map)
	{
		std::unique_ptr<CGUI> page = std::make_unique<CGUI>();
		page->Initialize();
		map = new CMiniMap;
		map->SetName("map");
		page->AddObject(map);
		return page;
	}

	bool Logged(const wchar_t* text) { return m_Logger.GetOutput().find(text) != std::wstring::npos; }

	TestLogger m_Logger;
	std::unique_ptr<ScriptingHost> m_Host;
	std::unique_ptr<CGUIManager> m_Manager;
};

#endif
