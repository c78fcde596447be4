#ifndef INCLUDED_GUITESTSETUP
#define INCLUDED_GUITESTSETUP

// A GUI page's world for tests: the scripting host with the GUI's script
// classes, a VFS over a temporary folder, a font module that measures every
// character 6 pixels wide and 10 high (line spacing 12) so layouts are exact
// numbers, a fake clock, and helpers that write page files and make events.

#include <map>
#include <memory>
#include <string>

#include <SDL/SDL.h>

#include "gui/CGUI.h"
#include "scripting/tests/ScriptingTestSetup.h"

class GUITest : public ScriptingTest
{
protected:
	GUITest();
	~GUITest() override;

	// Writes a file below the mounted folder, making its folders.
	void WriteFile(const std::string& vfsPath, const std::string& contents);

	// A new page reading the given files of "gui/" in order.
	std::unique_ptr<CGUI> LoadPage(const std::vector<std::string>& files);

	// Runs code in the page's global; its result as a string, or "(failed)".
	std::string PageEval(CGUI& page, const std::string& code);

	double m_Now = 100.0;
};

SDL_Event MouseMotion(int x, int y);
SDL_Event MouseButton(bool down, int button, int x, int y);
SDL_Event KeyDown(SDLKey key, wchar_t unicode = 0);
SDL_Event HotkeyDown(const char* name);

// The test window set up as the frame's GUI pass does (pixel projection,
// cleared to black), and put back for the other window tests.
void BeginGUIFrame();
void EndGUIFrame();
// The window's pixel at GUI coordinates (origin top left).
u32 GUIPixel(int x, int y);

// Presses and releases the left button at (x, y).
void Click(CGUI& page, int x, int y);

#endif
