#ifndef INCLUDED_DREVOSUI_CANVAS
#define INCLUDED_DREVOSUI_CANVAS

// The canvas: an X window with its GL context. Every X and GL call happens on
// the engine's loop thread (the one that makes the canvas current and swaps
// it), so Xlib needs no thread support; the UI thread only asks for frames.

#include <condition_variable>
#include <mutex>
#include <vector>

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace DrevosUI {

struct Canvas
{
	int width = 0;
	int height = 0;
	Display* display = nullptr;
	Window window = 0;
	GLXContext context = nullptr;
	bool failed = false;
};

// RGBA pixels of one frame, top row first.
struct Frame
{
	int width = 0;
	int height = 0;
	std::vector<unsigned char> pixels;

	const unsigned char* At(int x, int y) const { return &pixels[((size_t)y * width + x) * 4]; }
};

extern std::mutex g_FrameMutex;
extern std::condition_variable g_FrameDrawn;
extern int g_FramesWanted;	// frames to wait for; the last one is read back
extern Frame g_LastFrame;
extern bool g_FrameReady;

extern Canvas g_Canvas;

bool OpenCanvas(Canvas& canvas);

// Before the swap, so that the back buffer holds the finished frame.
void ReadFrameIfWanted(const Canvas& canvas);

}	// namespace DrevosUI

#endif	// INCLUDED_DREVOSUI_CANVAS
