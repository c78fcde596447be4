#ifndef INCLUDED_MAIN_TESTS_GAMEWINDOW
#define INCLUDED_MAIN_TESTS_GAMEWINDOW

// The window of a game started by a test, driven from outside as a player
// would: pointer motion, buttons and keys are sent to the windows the game's
// video driver listens on. Other tests' windows may lie over it on the same
// X server, so nothing goes through the real pointer or the stacking order:
// the window is found by its process id, keys go to the top-level window and
// the pointer's events to the drawing window inside it.

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <sys/types.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

class CGameWindow
{
public:
	CGameWindow() : m_Display(XOpenDisplay(nullptr))
	{
		// Other tests' windows come and go while the tree is walked: a window
		// gone between listing and asking is no reason to end the test run,
		// as Xlib's default handler would.
		XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
	}
	~CGameWindow()
	{
		if (m_Display)
			XCloseDisplay(m_Display);
	}
	CGameWindow(const CGameWindow&) = delete;
	CGameWindow& operator=(const CGameWindow&) = delete;

	bool IsConnected() const { return m_Display != nullptr; }

	// Waits up to the given time for a mapped window of the process; false
	// when none came.
	bool Find(pid_t pid, double seconds)
	{
		if (!m_Display)
			return false;
		const Atom pidAtom = XInternAtom(m_Display, "_NET_WM_PID", False);
		const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		while (std::chrono::steady_clock::now() < until)
		{
			m_TopLevel = FindByPid(DefaultRootWindow(m_Display), pidAtom, pid);
			if (m_TopLevel)
			{
				m_Drawing = FirstChild(m_TopLevel);
				if (!m_Drawing)
					m_Drawing = m_TopLevel;
				XWindowAttributes attributes;
				if (XGetWindowAttributes(m_Display, m_Drawing, &attributes) && attributes.map_state == IsViewable)
					return true;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		return false;
	}

	// Gives the window the keyboard focus. Without a window manager the
	// focus follows the pointer, so a window that another test maps over
	// this one would take it, and a single-player game without the focus
	// pauses; an explicit focus stays until someone else sets one.
	void Focus()
	{
		XSetInputFocus(m_Display, m_TopLevel, RevertToPointerRoot, CurrentTime);
		XSync(m_Display, False);
	}

	// A left click (or another button) at the window's pixel.
	void Click(int x, int y, unsigned button = Button1)
	{
		Focus();
		SendMotion(x, y);
		// The game takes the motion in one frame and the button in a later
		// one, as a hand would give them.
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
		SendButton(ButtonPress, ButtonPressMask, x, y, button);
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		SendButton(ButtonRelease, ButtonReleaseMask, x, y, button);
	}

	// Presses and releases the key, with Shift held when asked.
	void Key(KeySym key, bool shift = false)
	{
		Focus();
		if (shift)
			SendKey(KeyPress, KeyPressMask, XK_Shift_L);
		const unsigned state = shift ? ShiftMask : 0;
		SendKey(KeyPress, KeyPressMask, key, state);
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		SendKey(KeyRelease, KeyReleaseMask, key, state);
		if (shift)
			SendKey(KeyRelease, KeyReleaseMask, XK_Shift_L, state);
	}

	// Types the text a key at a time ('\n' is Return), holding Shift for the
	// characters that are on a key's second level.
	void Type(const std::string& text)
	{
		for (char c : text)
		{
			const KeySym key = c == '\n' ? XK_Return : (KeySym)(unsigned char)c;
			const KeyCode code = XKeysymToKeycode(m_Display, key);
			Key(key, code && XkbKeycodeToKeysym(m_Display, code, 0, 0) != key);
		}
	}

	// Sizes the top-level window as a window manager or a user would: the
	// game hears of it as of any resize from outside.
	void Resize(int w, int h)
	{
		XResizeWindow(m_Display, m_TopLevel, (unsigned)w, (unsigned)h);
		XSync(m_Display, False);
	}

	// Destroys the game's window under it, as an X server's or a window
	// manager's kill of the window does.
	void Destroy()
	{
		XDestroyWindow(m_Display, m_TopLevel);
		XSync(m_Display, False);
	}

	// Ends the connection of the client that made the window (xkill).
	void KillClient()
	{
		XKillClient(m_Display, m_TopLevel);
		XSync(m_Display, False);
	}

	// Moves the real pointer to the screen's bottom right corner, outside
	// any window smaller than the screen that opens at its top left: a game
	// scrolls its view while the pointer rests at an edge of its window.
	void PointerAway()
	{
		const int screen = DefaultScreen(m_Display);
		WarpPointer(DisplayWidth(m_Display, screen) - 1, DisplayHeight(m_Display, screen) - 1);
	}

	// Moves the real pointer to the screen's point.
	void WarpPointer(int x, int y)
	{
		XWarpPointer(m_Display, None, DefaultRootWindow(m_Display), 0, 0, 0, 0, x, y);
		XSync(m_Display, False);
	}

	// Where the real pointer is in the drawing window; false when it is not
	// over it.
	bool PointerInWindow(int& x, int& y)
	{
		Window root, child;
		int rootX, rootY;
		unsigned mask;
		XWindowAttributes attributes;
		if (!XQueryPointer(m_Display, m_Drawing, &root, &child, &rootX, &rootY, &x, &y, &mask) ||
			!XGetWindowAttributes(m_Display, m_Drawing, &attributes))
			return false;
		return x >= 0 && y >= 0 && x < attributes.width && y < attributes.height;
	}

private:
	Window FindByPid(Window window, Atom pidAtom, pid_t pid)
	{
		Atom type;
		int format;
		unsigned long items, after;
		unsigned char* data = nullptr;
		if (XGetWindowProperty(m_Display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
				&data) == Success && data)
		{
			const bool match = items == 1 && format == 32 && (pid_t)*(const unsigned long*)data == pid;
			XFree(data);
			if (match)
				return window;
		}
		Window root, parent, *children = nullptr;
		unsigned count = 0;
		Window found = 0;
		if (XQueryTree(m_Display, window, &root, &parent, &children, &count))
		{
			for (unsigned i = 0; i < count && !found; ++i)
				found = FindByPid(children[i], pidAtom, pid);
			if (children)
				XFree(children);
		}
		return found;
	}

	Window FirstChild(Window window)
	{
		Window root, parent, *children = nullptr;
		unsigned count = 0;
		Window child = 0;
		if (XQueryTree(m_Display, window, &root, &parent, &children, &count) && count)
			child = children[0];
		if (children)
			XFree(children);
		return child;
	}

	// The fields the pointer and key events share, for the window given.
	template<typename Event>
	void Address(Event& event, int type, Window window) const
	{
		event.type = type;
		event.display = m_Display;
		event.window = window;
		event.root = DefaultRootWindow(m_Display);
		event.same_screen = True;
	}

	void Send(Window window, long mask, XEvent& event)
	{
		XSendEvent(m_Display, window, False, mask, &event);
		XSync(m_Display, False);
	}

	void SendMotion(int x, int y)
	{
		XEvent event;
		memset(&event, 0, sizeof(event));
		Address(event.xmotion, MotionNotify, m_Drawing);
		event.xmotion.x = x;
		event.xmotion.y = y;
		Send(m_Drawing, PointerMotionMask, event);
	}

	void SendButton(int type, long mask, int x, int y, unsigned button)
	{
		XEvent event;
		memset(&event, 0, sizeof(event));
		Address(event.xbutton, type, m_Drawing);
		event.xbutton.x = x;
		event.xbutton.y = y;
		event.xbutton.button = button;
		event.xbutton.state = type == ButtonRelease ? (Button1Mask << (button - 1)) : 0;
		Send(m_Drawing, mask, event);
	}

	void SendKey(int type, long mask, KeySym key, unsigned state = 0)
	{
		XEvent event;
		memset(&event, 0, sizeof(event));
		Address(event.xkey, type, m_TopLevel);
		event.xkey.keycode = XKeysymToKeycode(m_Display, key);
		event.xkey.state = state;
		Send(m_TopLevel, mask, event);
	}

	Display* m_Display;
	Window m_TopLevel = 0;
	Window m_Drawing = 0;
};

#endif
