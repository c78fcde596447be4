/*
 * Opens the SDL window with its OpenGL context, switches it between windowed and full-screen, and
 * passes size changes on to the renderer, GUI, console and game view. Start-up reads the user's
 * configuration and the desktop's mode, picks a size from them and tries to open it; later changes
 * go through the same SetVideoMode and then UpdateRenderer. A size or depth of 0 stands for "not
 * known" throughout. One of the two Init methods has to run before the getters or ResizeWindow are
 * used.
 */
#include "kt/VideoMode.h"

#include <cstdio>
#include <cstdlib>

#include <SDL/SDL.h>

#include "graphics/GameView.h"
#include "gui/GUIManager.h"
#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Game.h"
#include "kt/GameSetup/Config.h"
#include "kt/Globals.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/sysdep/gfx.h"
#include "renderer/Renderer.h"
#include "scripting/Console.h"

CVideoMode g_VideoMode;

namespace
{

const int DEFAULT_WINDOW_W = 1024;
const int DEFAULT_WINDOW_H = 768;

// Leaves out untouched when the key is absent or its value does not parse, so the caller's current
// value acts as the default.
template<typename T>
void ReadUserValue(const char* key, T& out)
{
	const CConfigValue* const value = CConfigDB::GetSingleton().GetValue(CFG_USER, key);
	if (!value)
		return;
	T parsed;
	if (value->GetInt(parsed))
		out = parsed;
}

}

// The windowed size starts at the default rather than 0, so that a run begun in full-screen has a
// size to return to.
CVideoMode::CVideoMode()
	: m_IsInitialised(false),
	  m_PreferredW(0), m_PreferredH(0), m_PreferredBPP(0), m_PreferredFreq(0),
	  m_ConfigW(0), m_ConfigH(0), m_ConfigBPP(0), m_ConfigFullscreen(false),
	  m_WindowedW(DEFAULT_WINDOW_W), m_WindowedH(DEFAULT_WINDOW_H),
	  m_IsFullscreen(false), m_CurrentW(0), m_CurrentH(0), m_CurrentBPP(0)
{
}

void CVideoMode::ReadConfig()
{
	// The configuration stores the opposite of the member. Starting from the current value keeps
	// the mode when the key is absent or unreadable.
	bool windowed = !m_ConfigFullscreen;
	if (const CConfigValue* value = CConfigDB::GetSingleton().GetValue(CFG_USER, "windowed"))
		value->GetBool(windowed);
	m_ConfigFullscreen = !windowed;

	ReadUserValue("xres", m_ConfigW);
	ReadUserValue("yres", m_ConfigH);
	ReadUserValue("bpp", m_ConfigBPP);
}

// The configured depth wins over the desktop's, and 32 is used when both are 0.
int CVideoMode::GetBestBPP() const
{
	if (m_ConfigBPP)
		return m_ConfigBPP;
	if (m_PreferredBPP)
		return m_PreferredBPP;
	return 32;
}

// Full-screen takes the configured size only if both sides are set, else the desktop's. A window
// takes the configured size, or the default if either side is missing: 1600 x 0 becomes 1024 x
// 768.
void CVideoMode::ChooseInitialSize(bool fullscreen, int configW, int configH, int desktopW, int desktopH, int& w, int& h)
{
	if (fullscreen && configW && configH)
	{
		w = configW;
		h = configH;
		return;
	}
	w = fullscreen ? desktopW : configW;
	h = fullscreen ? desktopH : configH;
	if (!w || !h)
	{
		w = DEFAULT_WINDOW_W;
		h = DEFAULT_WINDOW_H;
	}
	if (!fullscreen)
	{
		// Each side is limited separately, and only when the desktop's is known. A 1920 x 1080
		// window on a 1366 x 768 desktop opens at 1366 x 768. The default size is limited too.
		if (desktopW && w > desktopW)
			w = desktopW;
		if (desktopH && h > desktopH)
			h = desktopH;
	}
}

// True means that some mode was opened, not that it is the one asked for: full-screen may have
// fallen back to a window. m_IsFullscreen and the current size tell which, and they change only on
// success.
bool CVideoMode::SetVideoMode(int w, int h, int bpp, bool fullscreen)
{
	const Uint32 flags = SDL_OPENGL | (fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE);
	SDL_Surface* const screen = SDL_SetVideoMode(w, h, bpp, flags);
	if (!screen)
	{
		if (!fullscreen)
		{
			// During start-up the reason is kept in m_StartError instead of being logged; a later
			// failed attempt overwrites it.
			if (m_Starting)
			{
				char text[512];
				snprintf(text, sizeof(text), "no %dx%d window with %d-bit colour and an OpenGL context could be opened (%s)", w, h, bpp,
					SDL_GetError());
				m_StartError = text;
			}
			else
				LOGERROR(L"SetVideoMode failed: %dx%d:%d %d (\"%hs\")", w, h, bpp, 0, SDL_GetError());
			return false;
		}
		LOGWARNING(L"Failed to set the video mode to fullscreen for the chosen resolution %dx%d:%d (\"%hs\"), falling back to windowed mode",
			w, h, bpp, SDL_GetError());
		// Recurses at most once, since a failed windowed attempt returns above.
		return SetVideoMode(DEFAULT_WINDOW_W, DEFAULT_WINDOW_H, bpp, false);
	}

	SDL_WM_GrabInput(fullscreen ? SDL_GRAB_ON : SDL_GRAB_OFF);
	m_IsFullscreen = fullscreen;
	// The size comes from the surface SDL returned, which may differ from the request; the depth
	// recorded is the one requested.
	m_CurrentW = screen->w;
	m_CurrentH = screen->h;
	m_CurrentBPP = bpp;
	g_xres = m_CurrentW;
	g_yres = m_CurrentH;
	return true;
}

bool CVideoMode::InitSDL()
{
	ENSURE(!m_IsInitialised);

	ReadConfig();
	if (gfx::GetVideoMode(&m_PreferredW, &m_PreferredH, &m_PreferredBPP, &m_PreferredFreq) < 0)
	{
		// Before the first mode is set, SDL describes the desktop's.
		m_PreferredW = m_PreferredH = m_PreferredBPP = m_PreferredFreq = 0;
		if (const SDL_VideoInfo* info = SDL_GetVideoInfo())
		{
			m_PreferredW = info->current_w > 0 ? info->current_w : 0;
			m_PreferredH = info->current_h > 0 ? info->current_h : 0;
			m_PreferredBPP = info->vfmt ? info->vfmt->BitsPerPixel : 0;
		}
	}

	int w, h;
	ChooseInitialSize(m_ConfigFullscreen, m_ConfigW, m_ConfigH, m_PreferredW, m_PreferredH, w, h);
	const int bpp = GetBestBPP();

	// SDL applies GL attributes when the mode is set, so they have to come before SetVideoMode.
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
	SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, g_VSync ? 1 : 0);

	m_Starting = true;
	m_StartError.clear();
	bool opened = SetVideoMode(w, h, bpp, m_ConfigFullscreen);
	if (!opened)
	{
		// Second try with a smaller depth buffer. A full-screen start can thus make four attempts:
		// full-screen and window at 24 bits, then both again at 16.
		SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
		opened = SetVideoMode(w, h, bpp, m_ConfigFullscreen);
	}
	m_Starting = false;
	if (!opened)
		return false;

	atexit(SDL_Quit);
	// Needs the context that the successful SetVideoMode created.
	ogl_Init();

	if (SDL_SetGamma(g_Gamma, g_Gamma, g_Gamma) < 0)
		LOGWARNING(L"SDL_SetGamma failed");

	m_IsInitialised = true;
	// Tests the mode actually opened, so a full-screen start that fell back to a window records
	// that window's size.
	if (!m_IsFullscreen)
	{
		m_WindowedW = m_CurrentW;
		m_WindowedH = m_CurrentH;
	}
	return true;
}

// Makes the object usable without a window: the getters pass their checks, and the sizes are 0 if
// no mode was ever set.
bool CVideoMode::InitNonSDL()
{
	ENSURE(!m_IsInitialised);
	ReadConfig();
	m_IsInitialised = true;
	return true;
}

// Does not close the window; SDL_Quit, registered with atexit, does that at exit.
void CVideoMode::Shutdown()
{
	m_IsInitialised = false;
}

bool CVideoMode::ResizeWindow(int w, int h)
{
	ENSURE(m_IsInitialised);
	// A full-screen mode is not resized, and an unchanged size does not set the mode again. Both
	// count as success.
	if (m_IsFullscreen || (w == m_WindowedW && h == m_WindowedH))
		return true;
	if (!SetVideoMode(w, h, GetBestBPP(), false))
		return false;
	// Stored only after success, so a failed resize keeps the last working size for leaving
	// full-screen.
	m_WindowedW = w;
	m_WindowedH = h;
	UpdateRenderer(w, h);
	return true;
}

bool CVideoMode::SetFullscreen(bool fullscreen)
{
	if (!m_IsInitialised)
		return false;
	if (fullscreen == m_IsFullscreen)
		return true;

	if (!fullscreen)
	{
		if (!SetVideoMode(m_WindowedW, m_WindowedH, GetBestBPP(), false))
			return false;
		UpdateRenderer(m_WindowedW, m_WindowedH);
		return true;
	}

	int w = DEFAULT_WINDOW_W, h = DEFAULT_WINDOW_H;
	// The configured size counts only if the configuration asks for full-screen. With a configured
	// 1280 x 720 window on a 1920 x 1080 desktop, switching gives 1920 x 1080.
	if (m_ConfigFullscreen && m_ConfigW && m_ConfigH)
	{
		w = m_ConfigW;
		h = m_ConfigH;
	}
	else if (m_PreferredW && m_PreferredH)
	{
		w = m_PreferredW;
		h = m_PreferredH;
	}
	if (!SetVideoMode(w, h, GetBestBPP(), true))
		return false;
	// Uses the size actually opened, which differs from w and h after a fallback to a window.
	UpdateRenderer(m_CurrentW, m_CurrentH);
	return true;
}

bool CVideoMode::ToggleFullscreen()
{
	return SetFullscreen(!m_IsFullscreen);
}

void CVideoMode::UpdateRenderer(int w, int h)
{
	// Keeps both sides of the viewport above zero, even for a window shrunk to nothing.
	if (w < 2)
		w = 2;
	if (h < 2)
		h = 2;
	// Set before the calls below, as UpdateResolution is given no size.
	g_xres = w;
	g_yres = h;

	SViewPort viewport;
	viewport.m_X = 0;
	viewport.m_Y = 0;
	viewport.m_Width = w;
	viewport.m_Height = h;

	// Each receiver is tested because a mode change can come before it exists.
	if (CRenderer::IsInitialised())
	{
		g_Renderer.SetViewport(viewport);
		g_Renderer.Resize(w, h);
	}
	if (g_GUI)
		g_GUI->UpdateResolution();
	if (g_Console)
		g_Console->UpdateScreenSize(w, h);
	// The game's camera draws into the whole window, as the menu does.
	if (g_Game && g_Game->GetView())
		g_Game->GetView()->SetViewport(viewport);
}

int CVideoMode::GetXRes()
{
	ENSURE(m_IsInitialised);
	return m_CurrentW;
}

int CVideoMode::GetYRes()
{
	ENSURE(m_IsInitialised);
	return m_CurrentH;
}

int CVideoMode::GetBPP()
{
	ENSURE(m_IsInitialised);
	return m_CurrentBPP;
}

// The desktop values are those found by InitSDL before it opened the window; they are not
// refreshed, and 0 means unknown.
int CVideoMode::GetDesktopXRes()
{
	ENSURE(m_IsInitialised);
	return m_PreferredW;
}

int CVideoMode::GetDesktopYRes()
{
	ENSURE(m_IsInitialised);
	return m_PreferredH;
}

int CVideoMode::GetDesktopBPP()
{
	ENSURE(m_IsInitialised);
	return m_PreferredBPP;
}

// Stays 0 when the mode had to be taken from SDL, whose video information has no refresh rate.
int CVideoMode::GetDesktopFreq()
{
	ENSURE(m_IsInitialised);
	return m_PreferredFreq;
}
