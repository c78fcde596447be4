/*
 * Opens an X window with a GL context to draw on, and copies a finished back buffer into
 * g_LastFrame when one is asked for. The asking thread sets g_FramesWanted and waits on
 * g_FrameDrawn; ReadFrameIfWanted counts down to the frame wanted, fills it and sets g_FrameReady.
 * g_FrameMutex guards that exchange, and OpenCanvas has to succeed first.
 */
#include "tools/drevos/DrevosUI/Canvas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <GL/gl.h>

namespace DrevosUI {

std::mutex g_FrameMutex;
std::condition_variable g_FrameDrawn;
int g_FramesWanted = 0;
Frame g_LastFrame;
bool g_FrameReady = false;

Canvas g_Canvas;

bool OpenCanvas(Canvas& canvas)
{
	canvas.display = XOpenDisplay(nullptr);
	if (!canvas.display)
	{
		fprintf(stderr, "DrevosUI: the canvas needs an X display (DISPLAY is %s)\n", getenv("DISPLAY") ? getenv("DISPLAY") : "unset");
		return false;
	}
	const int attributes[] = {
		GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
		GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
		GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None
	};
	int count = 0;
	GLXFBConfig* configs = glXChooseFBConfig(canvas.display, DefaultScreen(canvas.display), attributes, &count);
	if (!configs || count == 0)
	{
		fprintf(stderr, "DrevosUI: the X display has no double-buffered RGBA GL configuration\n");
		return false;
	}
	// A GLXFBConfig is a handle that belongs to the display, so it outlives the array freed here.
	const GLXFBConfig config = configs[0];
	XFree(configs);
	XVisualInfo* visual = glXGetVisualFromFBConfig(canvas.display, config);
	if (!visual)
	{
		fprintf(stderr, "DrevosUI: the GL configuration has no X visual\n");
		return false;
	}
	const Window root = RootWindow(canvas.display, visual->screen);
	XSetWindowAttributes windowAttributes = {};
	// The chosen visual may differ from the root window's; without a colormap of its own the
	// window would be refused with BadMatch.
	windowAttributes.colormap = XCreateColormap(canvas.display, root, visual->visual, AllocNone);
	canvas.window = XCreateWindow(canvas.display, root, 0, 0, (unsigned)canvas.width, (unsigned)canvas.height, 0,
		visual->depth, InputOutput, visual->visual, CWColormap, &windowAttributes);
	XFree(visual);
	XStoreName(canvas.display, canvas.window, "Drevos");
	XMapWindow(canvas.display, canvas.window);
	XSync(canvas.display, False);
	canvas.context = glXCreateNewContext(canvas.display, config, GLX_RGBA_TYPE, nullptr, True);
	if (!canvas.context)
	{
		fprintf(stderr, "DrevosUI: no GL context for the canvas\n");
		return false;
	}
	return true;
}

void ReadFrameIfWanted(const Canvas& canvas)
{
	std::lock_guard<std::mutex> lock(g_FrameMutex);
	// Zero means that nobody is waiting. With 3 wanted, two calls return here and the third reads.
	if (g_FramesWanted == 0 || --g_FramesWanted > 0)
		return;
	Frame& frame = g_LastFrame;
	frame.width = canvas.width;
	frame.height = canvas.height;
	frame.pixels.assign((size_t)canvas.width * canvas.height * 4, 0);
	GLint readBuffer = GL_BACK, packAlignment = 4;
	glGetIntegerv(GL_READ_BUFFER, &readBuffer);
	glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
	glReadBuffer(GL_BACK);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	// With the pack alignment at 1 the rows follow each other without padding, which this size
	// relies on.
	std::vector<unsigned char> rows(frame.pixels.size());
	glReadPixels(0, 0, canvas.width, canvas.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
	glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
	glReadBuffer((GLenum)readBuffer);
	const size_t stride = (size_t)canvas.width * 4;
	// GL returns the bottom row first: in a frame 600 high, row 0 comes from row 599.
	for (int y = 0; y < canvas.height; ++y)
		memcpy(&frame.pixels[(size_t)y * stride], &rows[(size_t)(canvas.height - 1 - y) * stride], stride);
	g_FrameReady = true;
	g_FrameDrawn.notify_all();
}

}	// namespace DrevosUI
