// The clipboard over X11 through SDL 1.2's window, with a process-local store
// when there is no window (headless runs, tests, before the video mode).
//
// Owning the CLIPBOARD selection means answering other programs' requests;
// SDL reads the X events, so an event filter catches the requests among its
// window-manager events. Another program's text is asked for with a
// conversion request that is waited for at most a short while.

#include "lib/sysdep/sysdep.h"

#include <cstring>
#include <string>

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names its result type Status too; ours is meant below.
#undef Status

#include "lib/timer.h"
#include "lib/utf8.h"

namespace
{
	std::wstring g_LocalText;
	bool g_HasLocalText = false;
	SDL_EventFilter g_PreviousFilter = nullptr;
	bool g_FilterInstalled = false;

	// The SDL window's X11 connection; false when SDL has no X11 window.
	bool GetX11(SDL_SysWMinfo& info)
	{
		if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_GetVideoSurface())
			return false;
		SDL_VERSION(&info.version);
		return SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11;
	}

	Atom ClipboardAtom(Display* display)
	{
		return XInternAtom(display, "CLIPBOARD", False);
	}

	Atom Utf8Atom(Display* display)
	{
		return XInternAtom(display, "UTF8_STRING", False);
	}

	std::string LocalUtf8()
	{
		return utf8_from_wstring(g_LocalText);
	}

	// Answers another program's request for the text we own.
	void AnswerRequest(const XSelectionRequestEvent& request)
	{
		XEvent reply = {};
		reply.xselection.type = SelectionNotify;
		reply.xselection.display = request.display;
		reply.xselection.requestor = request.requestor;
		reply.xselection.selection = request.selection;
		reply.xselection.target = request.target;
		reply.xselection.time = request.time;
		reply.xselection.property = None;
		Display* display = request.display;
		const Atom utf8 = Utf8Atom(display);
		const Atom targets = XInternAtom(display, "TARGETS", False);
		if (request.property != None && g_HasLocalText)
		{
			if (request.target == utf8 || request.target == XA_STRING)
			{
				const std::string text = LocalUtf8();
				XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
					reinterpret_cast<const unsigned char*>(text.data()), (int)text.size());
				reply.xselection.property = request.property;
			}
			else if (request.target == targets)
			{
				const Atom offered[] = { targets, utf8, XA_STRING };
				XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
					reinterpret_cast<const unsigned char*>(offered), 3);
				reply.xselection.property = request.property;
			}
		}
		XSendEvent(display, request.requestor, False, 0, &reply);
		XFlush(display);
	}

	int SDLCALL Filter(const SDL_Event* ev)
	{
		if (ev->type == SDL_SYSWMEVENT && ev->syswm.msg->subsystem == SDL_SYSWM_X11)
		{
			const XEvent& xev = ev->syswm.msg->event.xevent;
			if (xev.type == SelectionRequest)
			{
				AnswerRequest(xev.xselectionrequest);
				return 0;
			}
			if (xev.type == SelectionClear)
				g_HasLocalText = false;
		}
		return g_PreviousFilter ? g_PreviousFilter(ev) : 1;
	}

	void InstallFilter()
	{
		if (g_FilterInstalled)
			return;
		g_PreviousFilter = SDL_GetEventFilter();
		SDL_SetEventFilter(Filter);
		SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
		g_FilterInstalled = true;
	}

	wchar_t* CopyOf(const std::wstring& text)
	{
		wchar_t* copy = new wchar_t[text.size() + 1];
		std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
		return copy;
	}

	// Asks the owner for its text and waits up to half a second.
	bool ReadForeign(const SDL_SysWMinfo& info, std::wstring& out)
	{
		Display* display = info.info.x11.display;
		const Window window = info.info.x11.window;
		const Atom property = XInternAtom(display, "VELMORA_CLIPBOARD", False);
		info.info.x11.lock_func();
		XConvertSelection(display, ClipboardAtom(display), Utf8Atom(display), property, window, CurrentTime);
		XFlush(display);
		info.info.x11.unlock_func();

		const double deadline = timer_Time() + 0.5;
		XEvent ev;
		bool arrived = false;
		while (timer_Time() < deadline)
		{
			info.info.x11.lock_func();
			arrived = XCheckTypedWindowEvent(display, window, SelectionNotify, &ev);
			info.info.x11.unlock_func();
			if (arrived)
				break;
			SDL_Delay(5);
		}
		if (!arrived || ev.xselection.property == None)
			return false;

		info.info.x11.lock_func();
		Atom type;
		int format;
		unsigned long count, remaining;
		unsigned char* data = nullptr;
		const bool ok = XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
			&count, &remaining, &data) == Success && data && format == 8;
		if (ok)
			out = wstring_from_utf8(std::string(reinterpret_cast<const char*>(data), count));
		if (data)
			XFree(data);
		info.info.x11.unlock_func();
		return ok;
	}
}

Status sys_clipboard_set(const wchar_t* text)
{
	g_LocalText = text ? text : L"";
	g_HasLocalText = true;
	SDL_SysWMinfo info;
	if (GetX11(info))
	{
		InstallFilter();
		Display* display = info.info.x11.display;
		info.info.x11.lock_func();
		XSetSelectionOwner(display, ClipboardAtom(display), info.info.x11.window, CurrentTime);
		XFlush(display);
		info.info.x11.unlock_func();
	}
	return INFO::OK;
}

wchar_t* sys_clipboard_get()
{
	SDL_SysWMinfo info;
	if (GetX11(info))
	{
		Display* display = info.info.x11.display;
		info.info.x11.lock_func();
		const Window owner = XGetSelectionOwner(display, ClipboardAtom(display));
		info.info.x11.unlock_func();
		if (owner != None && owner != info.info.x11.window)
		{
			std::wstring text;
			return ReadForeign(info, text) ? CopyOf(text) : nullptr;
		}
		if (owner == None)
			return nullptr;
	}
	return g_HasLocalText ? CopyOf(g_LocalText) : nullptr;
}

Status sys_clipboard_free(wchar_t* copy)
{
	delete[] copy;
	return INFO::OK;
}
