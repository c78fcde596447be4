// Frames read back from the canvas. The verbs are listed, with what they do, in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

namespace DrevosUI {

namespace {

// Each of the three colour channels must be within the tolerance by itself; alpha is ignored. With
// a tolerance of 8, 100 matches 108 but not 109.
bool Near(const unsigned char* pixel, int r, int g, int b, int tolerance)
{
	return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance && std::abs(pixel[2] - b) <= tolerance;
}

}	// namespace

// The pixel of the last frame, or null (reported) outside it.
const unsigned char* Script::Pixel(const Frame& frame, int x, int y)
{
	// Callers take null as a failure already reported and add no message of their own.
	if (frame.pixels.empty())
	{
		Fail("no frame was read back (frame first)");
		return nullptr;
	}
	if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
	{
		Fail("the pixel (%d, %d) is outside the %dx%d frame", x, y, frame.width, frame.height);
		return nullptr;
	}
	return frame.At(x, y);
}

// The last of the frames is read back into g_LastFrame.
void Script::WaitForFrames(int frames)
{
	Ping();
	// ReadFrameIfWanted takes the same mutex on the loop thread, so it is held only from here on,
	// and wait_for lets go of it while waiting.
	std::unique_lock<std::mutex> lock(g_FrameMutex);
	// Cleared before the request is made, or the flag of an earlier frame would end the wait at
	// once.
	g_FrameReady = false;
	g_FramesWanted = frames;
	if (!g_FrameDrawn.wait_for(lock, std::chrono::seconds(60), [] { return g_FrameReady; }))
	{
		// Withdraws the request, so that a late frame is not read back. With the count at 0, here
		// or after a successful wait, the loop thread leaves g_LastFrame alone; that is why the
		// verbs can read it without the lock.
		g_FramesWanted = 0;
		Fail("no frame was drawn in 60 s (is a view enabled, with something to draw?)");
	}
}

// Reads frames until done() holds for the last one, at most n; false
// (reported) when it never does.
bool Script::FramesUntil(int n, const std::function<bool()>& done)
{
	for (int i = 0; i < n; ++i)
	{
		WaitForFrames(1);
		// Still empty means that no frame has ever arrived; going on could cost another 60 s for
		// each try.
		if (g_LastFrame.pixels.empty())
			return false;
		if (done())
			return true;
	}
	return false;
}

void Script::VerbFrame(std::istringstream& words)
{
	int frames = 1;
	// Without a count the extraction stores nothing and frames stays 1; a word that is no number
	// stores 0 and is refused.
	words >> frames;
	if (frames < 1)
		return Fail("frame needs a count of at least 1");
	WaitForFrames(frames);
}

void Script::VerbWaitColour(std::istringstream& words)
{
	int x = 0, y = 0, r = 0, g = 0, b = 0, tolerance = 0, n = 0;
	if (!(words >> x >> y >> r >> g >> b >> tolerance >> n) || n < 1)
		return Fail("wait-colour needs x, y, r, g, b, a tolerance and a frame count");
	const bool found = FramesUntil(n, [&] {
		const unsigned char* p = Pixel(g_LastFrame, x, y);
		return p && Near(p, r, g, b, tolerance);
	});
	if (!found)
	{
		// Looked up again so that the failure can quote the colour of the last frame read.
		const unsigned char* p = Pixel(g_LastFrame, x, y);
		if (p)
			Fail("the pixel (%d, %d) is still %d,%d,%d after %d frames, not %d,%d,%d within %d", x, y, p[0], p[1], p[2], n, r, g, b, tolerance);
	}
}

void Script::CheckColour(std::istringstream& words, bool wanted)
{
	int x = 0, y = 0, r = 0, g = 0, b = 0, tolerance = 0;
	if (!(words >> x >> y >> r >> g >> b >> tolerance))
		return Fail("a colour check needs x, y, r, g, b and a tolerance");
	const unsigned char* p = Pixel(g_LastFrame, x, y);
	// One test serves both verbs: a match fails when none is wanted, and a mismatch when one is.
	if (p && Near(p, r, g, b, tolerance) != wanted)
		Fail("the pixel (%d, %d) is %d,%d,%d, %s %d,%d,%d within %d", x, y, p[0], p[1], p[2],
			wanted ? "not" : "too near", r, g, b, tolerance);
}

void Script::VerbIsColour(std::istringstream& words)
{
	CheckColour(words, true);
}

void Script::VerbNotColour(std::istringstream& words)
{
	CheckColour(words, false);
}

void Script::VerbCount(std::istringstream& words)
{
	int r = 0, g = 0, b = 0, tolerance = 0;
	double minimum = 0, maximum = 0;
	if (!(words >> r >> g >> b >> tolerance >> minimum >> maximum))
		return Fail("count needs r, g, b, a tolerance and the least and most percent");
	// Besides reporting a missing frame, this ensures at least one pixel, so the division by all
	// below is never by zero.
	if (!Pixel(g_LastFrame, 0, 0))
		return;
	size_t n = 0;
	const size_t all = (size_t)g_LastFrame.width * g_LastFrame.height;
	// Each match adds 1: in a 1280x720 frame, 9216 matching pixels of 921600 make 1 percent.
	for (size_t i = 0; i < all; ++i)
		n += Near(&g_LastFrame.pixels[i * 4], r, g, b, tolerance);
	const double percent = 100.0 * (double)n / (double)all;
	if (percent < minimum || percent > maximum)
		Fail("%.2f%% of the frame is %d,%d,%d within %d, not %g to %g%%", percent, r, g, b, tolerance, minimum, maximum);
}

void Script::VerbKeepFrame(std::istringstream& words)
{
	std::string name;
	if (!(words >> name))
		return Fail("keep-frame needs a name");
	// A full copy, since the next frame read overwrites g_LastFrame. A name used before gets the
	// new frame.
	if (Pixel(g_LastFrame, 0, 0))
		m_Frames[name] = g_LastFrame;
}

void Script::ComparePixel(std::istringstream& words, bool wantChange)
{
	std::string name;
	int x = 0, y = 0;
	if (!(words >> name >> x >> y))
		return Fail("a comparison needs a kept frame's name, x and y");
	const auto kept = m_Frames.find(name);
	if (kept == m_Frames.end())
		return Fail("no frame is kept as \"%s\"", name.c_str());
	// Each lookup checks the bounds of its own frame, as the kept one may differ in size from the
	// last.
	const unsigned char* before = Pixel(kept->second, x, y);
	const unsigned char* now = Pixel(g_LastFrame, x, y);
	if (!before || !now)
		return;
	// Differences of up to 8 in a channel count as unchanged, so small shifts in rendering do not
	// read as a change.
	const bool changed = !Near(now, before[0], before[1], before[2], 8);
	if (changed != wantChange)
		Fail("the pixel (%d, %d) is %d,%d,%d and was %d,%d,%d in \"%s\"", x, y, now[0], now[1], now[2],
			before[0], before[1], before[2], name.c_str());
}

void Script::VerbChanged(std::istringstream& words)
{
	ComparePixel(words, true);
}

void Script::VerbUnchanged(std::istringstream& words)
{
	ComparePixel(words, false);
}

void Script::VerbWriteFrame(std::istringstream& words)
{
	std::string path;
	if (!(words >> path))
		return Fail("write-frame needs a file name");
	if (!Pixel(g_LastFrame, 0, 0))
		return;
	std::ofstream out(path, std::ios::binary);
	// A binary PPM: the header gives the size and the highest channel value, then come RGB triples
	// from the top row down, the order that the frame already has. Writing 3 bytes of each 4 drops
	// the alpha.
	out << "P6\n" << g_LastFrame.width << " " << g_LastFrame.height << "\n255\n";
	for (size_t i = 0; i < g_LastFrame.pixels.size(); i += 4)
		out.write(reinterpret_cast<const char*>(&g_LastFrame.pixels[i]), 3);
	// A stream stays failed after an error, so this one check covers the opening as well as the
	// writes before it.
	if (!out)
		Fail("%s cannot be written", path.c_str());
}

}	// namespace DrevosUI
