/*
 * CVideoMode (g_VideoMode): the window's video mode.
 *
 * InitSDL reads "windowed", "xres", "yres" and "bpp" (user namespace) and the
 * desktop's mode, and opens the SDL window with a GL context: fullscreen at
 * the configured size (both given) or the desktop's, windowed at the
 * configured size clamped to the desktop, 1024 x 768 when a dimension is not
 * known. It asks for a 24-bit depth buffer, then 16 bits when that fails. A
 * fullscreen mode that cannot be set falls back to a 1024 x 768 window.
 *
 * Every size change is published (UpdateRenderer): g_xres and g_yres (each
 * at least 2), the renderer's viewport and size, the console's panel.
 *
 * Uninitialised until InitSDL or InitNonSDL (the editor's window is not
 * ours), initialised until Shutdown. Main thread only.
 */

#ifndef INCLUDED_VIDEOMODE
#define INCLUDED_VIDEOMODE

#include <string>

class CVideoMode
{
public:
	CVideoMode();

	// With SDL's video subsystem started; false when no mode can be set, with
	// the reason in GetStartError (the caller reports it, once).
	bool InitSDL();
	const std::string& GetStartError() const { return m_StartError; }
	// Reads the configuration only.
	bool InitNonSDL();
	void Shutdown();

	// False when not initialised or the mode cannot be changed (the old size
	// stays published).
	bool SetFullscreen(bool fullscreen);
	bool ToggleFullscreen();
	// A resize of the window by the user: nothing in fullscreen or at the
	// current windowed size.
	bool ResizeWindow(int w, int h);

	// Publishes a new window size.
	static void UpdateRenderer(int w, int h);

	int GetXRes();
	int GetYRes();
	int GetBPP();
	int GetDesktopXRes();
	int GetDesktopYRes();
	int GetDesktopBPP();
	int GetDesktopFreq();
	bool IsFullscreen() const { return m_IsFullscreen; }

	// The size InitSDL opens: see above (0 is "not known").
	static void ChooseInitialSize(bool fullscreen, int configW, int configH, int desktopW, int desktopH, int& w, int& h);

private:
	void ReadConfig();
	bool SetVideoMode(int w, int h, int bpp, bool fullscreen);
	int GetBestBPP() const;

	bool m_IsInitialised;

	int m_PreferredW, m_PreferredH, m_PreferredBPP, m_PreferredFreq;	// the desktop's
	int m_ConfigW, m_ConfigH, m_ConfigBPP;
	bool m_ConfigFullscreen;

	int m_WindowedW, m_WindowedH;

	bool m_IsFullscreen;
	int m_CurrentW, m_CurrentH, m_CurrentBPP;

	// While InitSDL runs, a failed mode is kept here instead of being logged.
	bool m_Starting = false;
	std::string m_StartError;
};

extern CVideoMode g_VideoMode;

#endif // INCLUDED_VIDEOMODE
