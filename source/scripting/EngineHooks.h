/*
 * The services of the layers above the script layer that the GUI's scripting
 * host reaches: the running game and its view, the renderer, the GUI manager
 * and the application shell (main loop, game ending, mouse cursor, frame-rate
 * filter).
 *
 * Each owning layer installs its part here while it exists and removes it
 * (installs null) before it goes; nothing is owned by this file. With a part
 * missing the host behaves as the engine does without that service: no game
 * runs, there is no renderer, no GUI object has a name, and the shell's
 * actions do nothing (getFPS gives 0).
 *
 * Main thread only.
 */

#ifndef INCLUDED_ENGINEHOOKS
#define INCLUDED_ENGINEHOOKS

#include "kt/CStr.h"
#include "scriptinterface/ScriptTypes.h"

class IFrequencyFilter;
class IJSObject;

namespace EngineHooks
{
	// The running game (the game layer's g_Game).
	class IGame
	{
	public:
		virtual ~IGame() {}

		// The paused flag that the game's update tests.
		virtual bool IsPaused() = 0;
		virtual void SetPaused(bool paused) = 0;

		// The game view's bound script object (class "GameView"), or null when
		// the game has no view.
		virtual IJSObject* GetView() = 0;
	};

	// The GUI manager (g_GUI).
	class IGUIManager
	{
	public:
		virtual ~IGUIManager() {}

		// The script object (class "GUIObject", created and rooted on first
		// use) of the object of that name in the page being processed, else in
		// the top page; null when there is none.
		virtual JSObject* FindObjectScript(const CStr8& name) = 0;
	};

	// The application shell.
	class IShell
	{
	public:
		virtual ~IShell() {}

		// kill_mainloop(): sets the main loop's quit flag, nothing else.
		virtual void KillMainLoop() = 0;

		// EndGame(): deletes the network server, the network client and the
		// game and clears their globals (the game removes its IGame first).
		virtual void EndGame() = 0;

		// g_CursorName = name: the mouse cursor drawn from the next frame on.
		virtual void SetCursorName(const CStrW& name) = 0;

		// g_frequencyFilter: the frame-rate filter, null before it exists.
		virtual IFrequencyFilter* GetFrequencyFilter() = 0;
	};

	// Null while no game runs.
	void SetGame(IGame* game);
	IGame* GetGame();

	// The renderer's bound script object (class "Renderer"); null while no
	// renderer exists.
	void SetRenderer(IJSObject* renderer);
	IJSObject* GetRenderer();

	void SetGUIManager(IGUIManager* gui);
	IGUIManager* GetGUIManager();

	void SetShell(IShell* shell);
	IShell* GetShell();
}

#endif // INCLUDED_ENGINEHOOKS
