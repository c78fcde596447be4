/*
 * Keeps one pointer for each installed service and hands it back unchanged. The pointers start as
 * null, a later set replaces the earlier one, and nothing is locked or deleted here, so callers
 * test for null before use.
 */
#include "scripting/EngineHooks.h"

namespace
{
	EngineHooks::IGame* g_HookGame = nullptr;
	IJSObject* g_HookRenderer = nullptr;
	EngineHooks::IGUIManager* g_HookGUI = nullptr;
	EngineHooks::IShell* g_HookShell = nullptr;
}

void EngineHooks::SetGame(IGame* game)
{
	g_HookGame = game;
}

EngineHooks::IGame* EngineHooks::GetGame()
{
	return g_HookGame;
}

void EngineHooks::SetRenderer(IJSObject* renderer)
{
	g_HookRenderer = renderer;
}

IJSObject* EngineHooks::GetRenderer()
{
	return g_HookRenderer;
}

void EngineHooks::SetGUIManager(IGUIManager* gui)
{
	g_HookGUI = gui;
}

EngineHooks::IGUIManager* EngineHooks::GetGUIManager()
{
	return g_HookGUI;
}

void EngineHooks::SetShell(IShell* shell)
{
	g_HookShell = shell;
}

EngineHooks::IShell* EngineHooks::GetShell()
{
	return g_HookShell;
}
