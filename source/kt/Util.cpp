/*
 * Captures the window, or the game's scene tile by tile, into image files, and writes a text
 * report about the machine. Both kinds of screenshot take a numbered name first, get one buffer
 * with the codec's header space ahead of the pixels, draw, read the pixels back from GL and pass
 * the image to the texture writer. A taken name may already stand for an empty file on disk, so a
 * path that gives up afterwards has to release it. The counter and the real folder are state
 * shared by both kinds.
 */
#include "kt/Util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <limits>
#include <memory>
#include <new>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "graphics/Camera.h"
#include "graphics/GameView.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Game.h"
#include "kt/GameSetup/GameSetup.h"
#include "kt/Globals.h"
#include "kt/Velmora.h"
#include "kt/VideoMode.h"
#include "lib/allocators/aligned.h"
#include "lib/file/file_system.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/ogl.h"
#include "lib/sysdep/arch/x86_x64/topology.h"
#include "lib/sysdep/arch/x86_x64/x86_x64.h"
#include "lib/sysdep/gfx.h"
#include "lib/sysdep/os_cpu.h"
#include "lib/sysdep/smbios.h"
#include "lib/sysdep/snd.h"
#include "lib/tex/tex.h"
#include "lib/timer.h"
#include "renderer/Renderer.h"

namespace
{

size_t s_nextScreenshotNumber = 0;
// While this is empty, no placeholder files are made or removed.
Path s_ScreenshotFolder;

// The big screenshot's tiles.
const size_t tileW = 640, tileH = 480;

// Returns a VFS path, while the claim is made in the real folder under the same file name.
Path NextScreenshotName(const Path& extension)
{
	// The extension is changed on the pattern, so the number is filled in later: ".png" and 7 give
	// "screenshots/screenshot0007.png".
	const Path format = Path(L"screenshots/screenshot%04d").ChangeExtension(extension);
	Path filename;
	vfs::NextNumberedFilename(g_VFS, format, s_nextScreenshotNumber, filename);
	if (s_ScreenshotFolder.empty())
		return filename;
	// The number is this process's once its file is made here: another
	// process may have taken the ones this one's VFS does not know of yet.
	(void)CreateDirectories(s_ScreenshotFolder, 0700);
	for (int tries = 0; tries < 10000; ++tries)
	{
		// O_EXCL makes the call fail when the file exists, so testing and claiming are one step
		// and two processes cannot both get a number. The empty file stays after the close as the
		// mark of the claim.
		const int fd = open(OsString(s_ScreenshotFolder / filename.Filename()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		if (fd >= 0)
		{
			close(fd);
			break;
		}
		// Only a name already in use is worth trying the next number for. After another error, or
		// after 10000 names in use, the current name is returned unclaimed.
		if (errno != EEXIST)
			break;
		vfs::NextNumberedFilename(g_VFS, format, s_nextScreenshotNumber, filename);
	}
	return filename;
}

// Pixels of BMP files are blue, green, red; those of other files red, green,
// blue. Rows are bottom-up, as GL reads them.
void ScreenshotFormat(const Path& extension, GLenum& format, size_t& flags)
{
	const bool bmp = extension == L".bmp";
	format = bmp ? GL_BGR : GL_RGB;
	flags = TEX_BOTTOM_UP | (bmp ? TEX_BGR : 0);
}

// One buffer of the codec's header space followed by the pixels, wrapped as
// an image; null when it cannot be made (the reason is logged).
std::shared_ptr<u8> WrapImage(const Path& filename, size_t w, size_t h, size_t flags, Tex& t, size_t& headerSize)
{
	headerSize = tex_hdr_size(filename);
	// Three bytes per pixel and no padding between rows: 1023 x 767 pixels take 2,353,923 bytes.
	// Callers have to fill the buffer with rows packed the same way.
	const size_t pixelBytes = w * h * 3;
	void* const memory = rtl_AllocateAligned(headerSize + pixelBytes, 4096);
	if (!memory)
	{
		LOGERROR(L"Not enough memory for a screenshot of %lu x %lu pixels", (unsigned long)w, (unsigned long)h);
		return nullptr;
	}
	// The deleter matches rtl_AllocateAligned. From here on the shared pointer owns the memory, so
	// the early return below does not leak it.
	std::shared_ptr<u8> buffer(static_cast<u8*>(memory), [](u8* p) { rtl_FreeAligned(p); });
	if (tex_wrap(w, h, 24, flags, buffer, headerSize, &t) < 0)
		return nullptr;
	return buffer;
}

// A number taken for a picture that is never written is given back.
void ReleaseScreenshotName(const Path& filename)
{
	if (!s_ScreenshotFolder.empty())
		unlink(OsString(s_ScreenshotFolder / filename.Filename()).c_str());
}

// Leaves the image allocated whether or not the write succeeds; the caller frees it with tex_free.
void WriteImage(Tex& t, const Path& filename)
{
	if (tex_write(&t, g_VFS, filename) < 0)
	{
		LOGERROR(L"Error writing screenshot to '%ls'", filename.string().c_str());
		ReleaseScreenshotName(filename);
		return;
	}
	Path realPath;
	g_VFS->GetRealPath(filename, realPath);
	LOGMESSAGERENDER(L"Screenshot written to '%ls'", realPath.string().c_str());
}

}

void SetScreenshotFolder(const Path& realFolder)
{
	s_ScreenshotFolder = realFolder;
}

void WriteScreenshot(const Path& extension)
{
	// Tested before a name is taken, so that this failure leaves no placeholder file behind.
	if (!CRenderer::IsInitialised())
	{
		LOGERROR(L"There is no window to take a screenshot of");
		return;
	}
	const Path filename = NextScreenshotName(extension);
	// One copy of the size serves both the allocation and the read below, so the two cannot
	// disagree.
	const size_t w = (size_t)g_xres, h = (size_t)g_yres;
	GLenum format;
	size_t flags;
	ScreenshotFormat(extension, format, flags);

	// The on-screen log is no part of the picture.
	RenderLogger(false);
	Render();
	RenderLogger(true);

	Tex t;
	size_t headerSize;
	const std::shared_ptr<u8> buffer = WrapImage(filename, w, h, flags, t, headerSize);
	if (!buffer)
	{
		ReleaseScreenshotName(filename);
		return;
	}
	// GL pads rows to 4 bytes by default. At a width of 1023 that would make each row 3072 bytes
	// instead of 3069, skewing the picture and running past the buffer's end.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	// The pixels go behind the header space, which is left for the codec to fill.
	glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, format, GL_UNSIGNED_BYTE, buffer.get() + headerSize);
	WriteImage(t, filename);
	tex_free(&t);
}

void WriteBigScreenshot(const Path& extension, int tiles)
{
	// This also keeps a negative count from turning into a huge value in the casts to size_t
	// below.
	if (tiles < 1)
	{
		LOGERROR(L"A big screenshot needs at least one tile (asked for %d)", tiles);
		return;
	}
	// The image must be addressable and its rows of GL-sized dimensions.
	if ((size_t)tiles > (size_t)std::numeric_limits<GLsizei>::max() / tileW
		|| (size_t)tiles * tileW * (size_t)tiles * tileH > std::numeric_limits<size_t>::max() / 3 - 4096)
	{
		LOGERROR(L"A big screenshot of %d x %d tiles is too large", tiles, tiles);
		return;
	}

	// Tiles are parts of the game camera's view; without a game the window
	// itself is the picture.
	if (!g_Game || !g_Game->GetView())
	{
		// The extension asked for is not used here. WriteScreenshot tests for the renderer itself,
		// which is why this case can come before the test below.
		WriteScreenshot(L".bmp");
		return;
	}
	if (!CRenderer::IsInitialised())
	{
		LOGERROR(L"There is no window to take a screenshot of");
		return;
	}

	// Each tile is drawn in the window and read back from it.
	const int tile_w = (int)tileW, tile_h = (int)tileH;
	// A tile is read from the window's lower left 640 x 480 pixels, so a smaller window could not
	// supply it. The test is repeated as a plain return in case execution continues after the
	// failed check.
	ENSURE(g_xres >= tile_w && g_yres >= tile_h);
	if (g_xres < tile_w || g_yres < tile_h)
		return;
	const Path filename = NextScreenshotName(extension);

	const size_t n = (size_t)tiles;
	// With 4 tiles a side the image is 2560 x 1920 pixels, or 14,745,600 bytes.
	const size_t imageW = tileW * n, imageH = tileH * n;
	GLenum format;
	size_t flags;
	ScreenshotFormat(extension, format, flags);

	const size_t tileRowBytes = tileW * 3;
	// Holds one tile at a time. GL writes its rows contiguously here, and they are then spread
	// over the wider rows of the image.
	std::unique_ptr<u8[]> tileData(new (std::nothrow) u8[tileRowBytes * tileH]);
	if (!tileData)
	{
		DEBUG_WARN_ERR(ERR::NO_MEMORY);
		ReleaseScreenshotName(filename);
		return;
	}
	Tex t;
	size_t headerSize;
	const std::shared_ptr<u8> buffer = WrapImage(filename, imageW, imageH, flags, t, headerSize);
	if (!buffer)
	{
		ReleaseScreenshotName(filename);
		return;
	}
	u8* const image = buffer.get() + headerSize;
	const size_t imageRowBytes = tileRowBytes * n;

	// Every early return lies above this point. The code below changes renderer, camera and GL
	// state, and a return added before the restoring block would leave the game drawing at tile
	// size.
	CCamera& camera = *g_Game->GetView()->GetCamera();
	const SViewPort tileViewport = { 0, 0, tileW, tileH };
	g_Renderer.Resize((int)tileW, (int)tileH);
	camera.SetViewPort(tileViewport);
	camera.SetProjection(CGameView::defaultNear, CGameView::defaultFar, CGameView::defaultFOV);

	GLint oldReadBuffer, oldDrawBuffer;
	// The buffers in use are remembered, then drawing and reading are both pointed at the front
	// buffer, so that each read takes from the buffer just drawn to.
	glGetIntegerv(GL_READ_BUFFER, &oldReadBuffer);
	glGetIntegerv(GL_DRAW_BUFFER, &oldDrawBuffer);
	glReadBuffer(GL_FRONT);
	glDrawBuffer(GL_FRONT);
	// The cursor stands over the window, not the scene.
	const CStrW oldCursor = g_CursorName;
	g_CursorName = L"";

	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	// Tile row 0 is the bottom of the image, as GL's rows are bottom-up.
	for (size_t y = 0; y < n; ++y)
		for (size_t x = 0; x < n; ++x)
		{
			// Selects the part of the full view that this tile shows; it has to precede Render.
			camera.SetProjectionTile(tiles, (int)x, (int)y);
			RenderLogger(false);
			RenderGui(false);
			Render();
			RenderGui(true);
			RenderLogger(true);
			glReadPixels(0, 0, (GLsizei)tileW, (GLsizei)tileH, format, GL_UNSIGNED_BYTE, tileData.get());
			// Row r of a tile lands in image row 480 * y + r, shifted right by x tiles. With 4
			// tiles a side, x = 1, y = 2 and r = 5 give 965 * 7680 + 1920 = byte 7,413,120.
			for (size_t r = 0; r < tileH; ++r)
				memcpy(image + (tileH * y + r) * imageRowBytes + tileRowBytes * x, tileData.get() + r * tileRowBytes, tileRowBytes);
		}

	g_CursorName = oldCursor;
	glReadBuffer((GLenum)oldReadBuffer);
	glDrawBuffer((GLenum)oldDrawBuffer);
	// Undoes the tile setup with the window's current size, the default projection and a single
	// tile covering the whole view.
	g_Renderer.Resize(g_xres, g_yres);
	const SViewPort windowViewport = { 0, 0, (size_t)g_xres, (size_t)g_yres };
	camera.SetViewPort(windowViewport);
	camera.SetProjection(CGameView::defaultNear, CGameView::defaultFar, CGameView::defaultFOV);
	camera.SetProjectionTile(1, 0, 0);

	WriteImage(t, filename);
	tex_free(&t);
}

// The video mode getters used below check for initialisation, so g_VideoMode has to be initialised
// first.
void WriteSystemInfo()
{
	ScopeTimer timer(L"write_sys_info");

	// Runs before the report is written because snd_card and snd_drv_ver are printed further down.
	snd_detect();
	struct utsname un;
	uname(&un);

	FILE* const f = fopen(OsString(ktLogDir() / ktLogName("system_info", ".txt")).c_str(), "w");
	if (!f)
		return;

	wchar_t generated[100];
	const time_t now = time(nullptr);
	struct tm utc;
	gmtime_r(&now, &utc);
	const size_t charsWritten = wcsftime(generated, ARRAY_SIZE(generated), L"(generated %Y-%m-%d %H:%M:%S UTC)", &utc);
	// wcsftime returns 0 when the text does not fit, and the array's contents are then
	// unspecified.
	ENSURE(charsWritten != 0);
	fprintf(f, "%ls\n\n", generated);

	fprintf(f, "OS             : %s %s (%s)\n", un.sysname, un.release, un.version);

	// No newline yet: the frequency branches below finish this line, including the one for an
	// unknown frequency.
	fprintf(f, "CPU            : %s, %s (%dx%dx%d)", un.machine, cpu_IdentifierString(),
		(int)cpu_topology_NumPackages(), (int)cpu_topology_CoresPerPackage(), (int)cpu_topology_LogicalPerCore());
	double frequency = os_cpu_ClockFrequency();
	// The processor's own figure is used only when the system gives none.
	if (frequency <= 0.0)
		frequency = x86_x64_ClockFrequency();
	// 3.4e9 is written as "3.40 GHz" and 8e8 as "800.00 MHz".
	if (frequency >= 1e9)
		fprintf(f, ", %.2f GHz\n", frequency / 1e9);
	else if (frequency > 0.0)
		fprintf(f, ", %.2f MHz\n", frequency / 1e6);
	else
		fprintf(f, "\n");

	fprintf(f, "Memory         : %u MiB; %u MiB free\n", (unsigned)os_cpu_MemorySize(), (unsigned)os_cpu_MemoryAvailable());

	// glGetString returns null without a current context, and null must not reach %s.
	const char* const glVersion = (const char*)glGetString(GL_VERSION);
	fprintf(f, "Graphics Card  : %ls\n", gfx::CardName().c_str());
	fprintf(f, "OpenGL Drivers : %s; %ls\n", glVersion ? glVersion : "", gfx::DriverInfo().c_str());
	fprintf(f, "Video Mode     : %dx%d:%d\n", g_VideoMode.GetXRes(), g_VideoMode.GetYRes(), g_VideoMode.GetBPP());

	fprintf(f, "Sound Card     : %ls\n", snd_card);
	fprintf(f, "Sound Drivers  : %ls\n", snd_drv_ver);

	// GL separates extension names with spaces; turning each into a newline gives one name per
	// line.
	std::string extensions = ogl_ExtensionString() ? ogl_ExtensionString() : "{unknown}";
	for (char& c : extensions)
		if (c == ' ')
			c = '\n';
	fprintf(f, "\nOpenGL Extensions: \n%s\n", extensions.c_str());

	fprintf(f, "\nSMBIOS: \n%s\n", SMBIOS::StringizeStructures(SMBIOS::GetStructures()).c_str());

	fclose(f);
}

const wchar_t* ErrorString(int status)
{
	// Static, so the pointer stays valid after the return. Two calls in one argument list would
	// both show the same text.
	static wchar_t description[200];
	StatusDescription((Status)status, description, ARRAY_SIZE(description));
	return description;
}
