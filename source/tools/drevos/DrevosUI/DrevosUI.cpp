// A stand-in for the editor's user interface library. In place of the editor
// window it reads a message script and sends what it says through the
// engine's message passer, from the UI thread as the real library would. One
// verb per line; a position is written "w X Z" (a world point on the ground
// plane) or "s X Y" (a pixel of the canvas, from its top left):
//
//   # a comment
//   ping                   the Ping query (returns once the engine answered)
//   message <Name>         a message without fields (Init, InitGraphics,
//                          Shutdown, CameraReset, UndoCommand, RedoCommand,
//                          MergeCommand) or one the engine does not know
//   query <Name>           a query without fields (Ping, Exit) or one the
//                          engine does not know
//                          (every other name of the catalogue has a record
//                          with fields and a verb of its own: message and
//                          query refuse it)
//   do <Command> <delta>   DoCommand of the test counter's command TestAdd,
//                          or of a command the engine does not know
//   undo | redo | merge    UndoCommand, RedoCommand, MergeCommand
//
// Views and the canvas:
//   canvas <w> <h>         SetCanvas with an X window of that size (opened by
//                          the engine's thread when it makes it current), then
//                          ResizeScreen
//   render <view>          RenderEnable (0 none, 1 game, 2 actor)
//   param-b <view> <name> <0|1>
//   param-c <view> <name> <r> <g> <b>
//   param-s <view> <name> <value>
//                          SetViewParamB, C and S
//   actor <name> <animation> <speed> [flush]
//                          SetActorViewer (flush 1: actors read again)
//   sim-play <speed>       SimPlay
//   sim-save <label> | sim-restore <label>
//                          SimStateSave, SimStateRestore
//   state keep|same|differs <name>
//                          the binary SimStateDebugDump is kept under name, or
//                          must equal or differ from the one kept
//   look-at <x> <y> <z> <tx> <ty> <tz> [view]
//                          LookAt: the camera at (x, y, z) looks at the
//                          target (the actor view's unless view is 1)
//   scroll-constant <dir> <speed> | zoom <amount>
//   scroll from|to <position> | rotate-around from|to <position>
//                          ScrollConstant, SmoothZoom, Scroll, RotateAround
//   camera-info            GetCameraInfo answers a camera (printed)
//   resize <w> <h>         ResizeScreen
//   render-style <0|1>     RenderStyle
//   trace <0|1>            MessageTrace
//   gui-button <button> <0|1> <position> | gui-motion <position>
//   gui-key <key> <char> <0|1> | gui-char <key> <char>
//                          the GUI's input events
//   state-text <text...>   the text SimStateDebugDump holds the text
//   placed keep|same <name>
//                          the ids, owners, positions and rotations of the
//                          map's objects are kept under name, or the same
//   record <path> <fps> <seconds> <w> <h> <frames>
//                          CinemaRecord hands over that many frames
//   set-view <x> <y> <z>   SetView
//   focus <x> <z> <tolerance>
//                          GetView's focus point is there (its height is
//                          printed)
//   screenshot <tiles>     Screenshot
//   page <file>            GuiSwitchPage
//   javascript <code...>   JavaScript (the rest of the line)
//
// Frames: read back from the canvas before the engine's swap.
//   frame [n]              waits for the n-th frame drawn from now (1)
//   wait-colour <x> <y> <r> <g> <b> <tolerance> <n>
//                          frames until the pixel is within tolerance of the
//                          colour, at most n (textures load in the background,
//                          so two frames alike do not mean they are loaded)
//   colour <x> <y> <r> <g> <b> <tolerance>
//   not-colour <x> <y> <r> <g> <b> <tolerance>
//                          the pixel of the last frame (from the top left) is
//                          or is not within tolerance of the colour
//   count <r> <g> <b> <tolerance> <min> <max>
//                          between min and max percent of the last frame's
//                          pixels are within tolerance of the colour
//   keep-frame <name>      keeps the last frame under name
//   changed <name> <x> <y> | unchanged <name> <x> <y>
//                          the last frame's pixel differs (by more than 8 in a
//                          channel) from, or equals, the kept frame's
//   write-frame <file>     writes the last frame as a binary PPM (to look at)
//
// Maps and objects:
//   load <name>            LoadMap (a scenario of maps/scenarios)
//   save <name>            SaveMap
//   create <template> <x> <z> <player>
//   create <template> <position> <player>
//                          the command CreateObject; the new object is then
//                          the selected one
//   select-made            every object made so far is the selection
//   select <player>        the first object of the player is the one moved
//   select-at <x> <y>      PickObject at that pixel must find an object, which
//                          is then the one moved
//   pick <x> <y> selected|other|none
//                          what PickObject finds at the pixel
//   move <x> <z> | move <position>
//                          the command MoveObject of the selected object
//   objects <player> <n>   the player owns n objects
//   select-all <player>    every object of the player is the selection
//   selection-preview      SetSelectionPreview of the selection
//   rotate <angle> | rotate to <position>
//                          the command RotateObject of the selected object
//   delete                 the command DeleteObjects of the selection
//   set-owner <player> | owner-is <player>
//                          the command SetObjectSettings, GetObjectSettings
//   preview <template|-> <position> <player>
//                          ObjectPreview (- removes the preview)
//   objects-list <template...>
//                          GetObjectsList holds these
//   generate ok|fails <script> <settings...>
//                          GenerateMap answers success or failure
//   map-settings <json...> the command SetMapSettings
//   map-settings-has <text...> | map-sizes <text...>
//                          GetMapSettings (both without blanks), GetMapSizes
//                          hold the text
//   rms-data <n>           GetRMSData answers at least n texts
//   player-settings <0|1>  LoadPlayerSettings
//   resize-map <tiles>     the command ResizeMap
//   civ-data <n> [text...] GetCivData answers n JSON texts, one with text
//   player-defaults <text...> | ai-data <text...>
//                          GetPlayerDefaults, GetAIData hold the text
//   trigger-data | trigger-choices <name>
//                          the trigger queries answer what was sent
//   trigger-selector <0|1> TriggerToggleSelector
//   set-triggers <groups>  the command SetAllTriggers
//   world-position <x> <y> GetWorldPosition answers the world point (x, y, 0)
//
// Terrain, environment and cinematics:
//   brush <w> <h> <weight> Brush with every weight the same (one larger than
//                          any map is sent without its weights)
//   terrain-groups <name...> | passability-classes <name...>
//                          GetTerrainGroups, GetTerrainPassabilityClasses
//                          hold these
//   terrain-previews <group> <w> <h> <n>
//                          GetTerrainGroupPreviews: at least n of w x h
//   brush-preview <0|1> <position>
//   alter|smooth|flatten <position> <amount>
//                          the commands AlterElevation, SmoothElevation,
//                          FlattenElevation
//   paint <position> <texture> <priority>
//   replace <position> <texture>
//   fill <position> <texture>
//                          PaintTerrain, ReplaceTerrain, FillTerrain
//   environment <field> <value>
//                          SetEnvironmentSettings: the current settings with
//                          one field changed (waterHeight, sunElevation,
//                          sunRotation, skySet)
//   environment-is <field> <value>
//   sky-sets <name...>     GetSkySets contains these
//   cinema-paths <name>:<nodes>...
//                          GetCinemaPaths gives exactly these, in order
//   set-cinema-paths <name>...
//                          SetCinemaPaths: one path of two nodes per name
//   cinema-event <path> <mode> <t>
//                          CinemaEvent
//
// Checks and the end:
//   value <n>              GetTestValue must answer n
//   error <text>           an error shown since the last check contains text
//   no-error               no error shown since the last check
//   exit                   the Exit query; the script ends
//
// The checks first send a Ping, so that every message before them has been
// handled. The script is named by the environment variable DREVOS_SCRIPT.
// A failed check or a broken script is printed with its file and line, and
// the process then exits with status 1 when the engine has finished.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include "tools/drevos/GameInterface/EditingMessages.h"
#include "tools/drevos/GameInterface/Messages.h"

using namespace DrevosMessage;

#define DREVOSUI_EXPORT extern "C" __attribute__((visibility("default")))

DREVOSUI_EXPORT void* ShareableMalloc(size_t n)
{
	return malloc(n);
}

DREVOSUI_EXPORT void ShareableFree(void* p)
{
	free(p);
}

namespace DrevosMessage {
ShareableMallocFptr_t ShareableMallocFptr = ShareableMalloc;
ShareableFreeFptr_t ShareableFreeFptr = ShareableFree;
}

namespace {

MessagePasser* g_Passer = nullptr;
std::wstring g_DataDirectory;

std::mutex g_ErrorsMutex;
std::vector<std::wstring> g_Errors;

int g_Failures = 0;

// More than the weights of a brush as large as the largest map.
const size_t MAX_BRUSH_WEIGHTS = (size_t)1 << 24;

void ExitWithResult()
{
	if (g_Failures)
		_exit(1);
}

// Records live in this library's heap, as the engine expects. A command's
// data record is one too, since the engine takes it with the command; made
// without arguments, none of its fields is left unset.
template<typename T, typename... Args>
T* New(Args&&... args)
{
	return new (ShareableMalloc(sizeof(T))) T(std::forward<Args>(args)...);
}

template<typename T>
void Delete(T* p)
{
	ShareableDelete(p);
}

std::wstring Widen(const std::string& text)
{
	return std::wstring(text.begin(), text.end());
}

// The engine's handler takes a record as its name's own type, so "message"
// and "query" make that type for the records without fields: a stand-in of
// another type would be read as fields it does not have. A name the engine
// has no record of goes as a bare record of that name (for the engine's
// "Unrecognised" path); records with fields have verbs of their own.
struct mNamed : public IMessage
{
	explicit mNamed(const std::string& name) { snprintf(m_Name, sizeof(m_Name), "%s", name.c_str()); }
	const char* GetName() const override { return m_Name; }
	Type GetType() const override { return Message; }
	char m_Name[64];
};

struct qNamed : public QueryMessage
{
	explicit qNamed(const std::string& name) { snprintf(m_Name, sizeof(m_Name), "%s", name.c_str()); }
	const char* GetName() const override { return m_Name; }
	char m_Name[64];
};

template<typename M>
IMessage* NewRecord()
{
	return New<M>();
}

const std::map<std::string, IMessage* (*)()> g_PlainMessages = {
	{ "CameraReset", &NewRecord<mCameraReset> }, { "Init", &NewRecord<mInit> },
	{ "InitGraphics", &NewRecord<mInitGraphics> }, { "MergeCommand", &NewRecord<mMergeCommand> },
	{ "RedoCommand", &NewRecord<mRedoCommand> }, { "Shutdown", &NewRecord<mShutdown> },
	{ "UndoCommand", &NewRecord<mUndoCommand> },
};

const std::map<std::string, IMessage* (*)()> g_PlainQueries = {
	{ "Exit", &NewRecord<qExit> }, { "Ping", &NewRecord<qPing> },
};

// The catalogue's names: a record of one of these has its own verb (those
// without fields are in the tables above), since the engine reads the record
// as its name's own class.
const std::set<std::string> g_CatalogueMessages = {
#define MESSAGE(N) #N,
#define QUERY(N) #N,
#define COMMAND(N)
#include "tools/drevos/GameInterface/Handlers/Catalogue.h"
#undef COMMAND
#undef QUERY
#undef MESSAGE
	"GetTestValue",
};

const std::set<std::string> g_CatalogueCommands = {
#define MESSAGE(N)
#define QUERY(N)
#define COMMAND(N) #N,
#include "tools/drevos/GameInterface/Handlers/Catalogue.h"
#undef COMMAND
#undef QUERY
#undef MESSAGE
};

template<typename Q>
void Ask(Q* query)
{
	g_Passer->Query(query, nullptr);
}

//-----------------------------------------------------------------------------
// The canvas: an X window with its GL context. Every X and GL call happens on
// the engine's loop thread (the one that makes the canvas current and swaps
// it), so Xlib needs no thread support; the UI thread only asks for frames.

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

std::mutex g_FrameMutex;
std::condition_variable g_FrameDrawn;
int g_FramesWanted = 0;	// frames to wait for; the last one is read back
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

// Before the swap, so that the back buffer holds the finished frame.
void ReadFrameIfWanted(const Canvas& canvas)
{
	std::lock_guard<std::mutex> lock(g_FrameMutex);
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
	std::vector<unsigned char> rows(frame.pixels.size());
	glReadPixels(0, 0, canvas.width, canvas.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
	glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
	glReadBuffer((GLenum)readBuffer);
	const size_t stride = (size_t)canvas.width * 4;
	for (int y = 0; y < canvas.height; ++y)
		memcpy(&frame.pixels[(size_t)y * stride], &rows[(size_t)(canvas.height - 1 - y) * stride], stride);
	g_FrameReady = true;
	g_FrameDrawn.notify_all();
}

//-----------------------------------------------------------------------------

bool Near(const unsigned char* pixel, int r, int g, int b, int tolerance)
{
	return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance && std::abs(pixel[2] - b) <= tolerance;
}

class Script
{
public:
	explicit Script(const std::string& path) : m_Path(path) {}

	void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
	{
		char text[512];
		va_list args;
		va_start(args, format);
		vsnprintf(text, sizeof(text), format, args);
		va_end(args);
		fprintf(stderr, "DrevosUI: %s:%d: %s\n", m_Path.c_str(), m_Line, text);
		g_Failures++;
	}

	// Runs every line; true when an exit was sent.
	bool Run()
	{
		std::ifstream file(m_Path);
		if (!file)
		{
			Fail("the script cannot be read");
			return false;
		}
		std::string line;
		while (std::getline(file, line))
		{
			m_Line++;
			std::istringstream words(line);
			std::string word;
			if (!(words >> word) || word[0] == '#')
				continue;
			if (RunLine(word, words))
				return true;
		}
		Fail("the script ends without exit");
		return false;
	}

private:
	typedef void (Script::*Verb)(std::istringstream& words);

	ObjectID m_Selected = 0;
	std::vector<ObjectID> m_Selection;	// the objects deleted together
	std::vector<ObjectID> m_Made;	// by create, in order
	std::map<std::string, std::wstring> m_States;
	std::map<std::string, std::string> m_Placed;
	std::map<std::string, Frame> m_Frames;

	void Ping()
	{
		qPing* ping = New<qPing>();
		Ask(ping);
		Delete(ping);
	}

	void Send(IMessage* msg)
	{
		g_Passer->Add(msg);
	}

	void Command(const char* name, void* data)
	{
		Send(New<mDoCommand>(name, data));
	}

	// "w X Z" or "s X Y"; false (reported) for anything else.
	bool ReadPosition(std::istringstream& words, Position& position)
	{
		std::string kind;
		if (!(words >> kind))
		{
			Fail("a position is missing");
			return false;
		}
		if (kind == "w")
		{
			float x = 0.f, z = 0.f;
			if (words >> x >> z)
			{
				position = Position(x, 0.f, z);
				return true;
			}
		}
		else if (kind == "s")
		{
			int x = 0, y = 0;
			if (words >> x >> y)
			{
				position = Position::ScreenPixel(x, y);
				return true;
			}
		}
		Fail("a position is \"w X Z\" or \"s X Y\", not one starting \"%s\"", kind.c_str());
		return false;
	}

	// A message of type M whose one text field is the line's next word.
	template<typename M>
	void SendWord(std::istringstream& words, const char* missing, Shareable<std::wstring> M::*field)
	{
		std::string word;
		if (!(words >> word))
			return Fail("%s", missing);
		M* msg = New<M>();
		msg->*field = Widen(word);
		Send(msg);
	}

	// A message of type M whose one number field is the line's next word.
	template<typename M, typename N>
	void SendNumber(std::istringstream& words, const char* missing, N M::*field)
	{
		N number = 0;
		if (!(words >> number))
			return Fail("%s", missing);
		M* msg = New<M>();
		msg->*field = number;
		Send(msg);
	}

	std::vector<ObjectID> PlayerObjects(int player)
	{
		qGetPlayerObjects* query = New<qGetPlayerObjects>();
		query->player = player;
		Ask(query);
		const std::vector<ObjectID> ids = query->ids.Unwrap();
		Delete(query);
		return ids;
	}

	ObjectID Pick(int x, int y)
	{
		qPickObject* query = New<qPickObject>();
		query->position = Position::ScreenPixel(x, y);
		Ask(query);
		const ObjectID id = query->id;
		Delete(query);
		return id;
	}

	std::vector<std::wstring> TakeErrors()
	{
		Ping();
		std::lock_guard<std::mutex> lock(g_ErrorsMutex);
		std::vector<std::wstring> errors;
		errors.swap(g_Errors);
		return errors;
	}

	std::wstring StateDump()
	{
		qSimStateDebugDump* query = New<qSimStateDebugDump>();
		query->binary = true;
		Ask(query);
		const std::wstring dump = query->dump.Unwrap();
		Delete(query);
		return dump;
	}

	sEnvironmentSettings Environment()
	{
		qGetEnvironmentSettings* query = New<qGetEnvironmentSettings>();
		Ask(query);
		const sEnvironmentSettings settings = query->settings;
		Delete(query);
		return settings;
	}

	// The pixel of the last frame, or null (reported) outside it.
	const unsigned char* Pixel(const Frame& frame, int x, int y)
	{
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

	//-------------------------------------------------------------------------
	// Verbs

	void VerbPing(std::istringstream&)
	{
		Ping();
	}

	void VerbMessage(std::istringstream& words)
	{
		std::string name;
		if (!(words >> name))
			return Fail("message needs a name");
		const auto record = g_PlainMessages.find(name);
		if (record != g_PlainMessages.end())
			return Send(record->second());
		if (g_CatalogueMessages.count(name) || g_CatalogueCommands.count(name))
			return Fail("the record of %s has fields: it is sent by a verb of its own", name.c_str());
		Send(New<mNamed>(name));
	}

	void VerbQuery(std::istringstream& words)
	{
		std::string name;
		if (!(words >> name))
			return Fail("query needs a name");
		const auto record = g_PlainQueries.find(name);
		if (record == g_PlainQueries.end() && (g_CatalogueMessages.count(name) || g_CatalogueCommands.count(name)))
			return Fail("the record of %s has fields: it is sent by a verb of its own", name.c_str());
		QueryMessage* query = record == g_PlainQueries.end() ? New<qNamed>(name)
			: static_cast<QueryMessage*>(record->second());
		Ask(query);
		Delete(query);
	}

	void VerbDo(std::istringstream& words)
	{
		std::string name;
		int delta = 0;
		if (!(words >> name))
			return Fail("do needs a command");
		if (g_CatalogueCommands.count(name))
			return Fail("the command %s has a data record of its own: it is sent by its own verb", name.c_str());
		if (name == "TestAdd" && !(words >> delta))
			Fail("do TestAdd needs a number");
		dTestAdd* data = New<dTestAdd>();
		data->delta = delta;
		Command(name.c_str(), data);
	}

	void VerbUndo(std::istringstream&)
	{
		Send(New<mUndoCommand>());
	}

	void VerbRedo(std::istringstream&)
	{
		Send(New<mRedoCommand>());
	}

	void VerbMerge(std::istringstream&)
	{
		Send(New<mMergeCommand>());
	}

	void VerbCanvas(std::istringstream& words)
	{
		int width = 0, height = 0;
		if (!(words >> width >> height) || width < 2 || height < 2)
			return Fail("canvas needs a width and a height of at least 2");
		if (g_Canvas.width)
			return Fail("the canvas is already open");
		g_Canvas.width = width;
		g_Canvas.height = height;
		mSetCanvas* canvas = New<mSetCanvas>();
		canvas->canvas = &g_Canvas;
		Send(canvas);
		SendResize(width, height);
		Ping();
		if (g_Canvas.failed)
			Fail("the canvas could not be opened");
	}

	void VerbRender(std::istringstream& words)
	{
		SendNumber<mRenderEnable>(words, "render needs a view number", &mRenderEnable::view);
	}

	void VerbParamB(std::istringstream& words)
	{
		int view = 0, value = 0;
		std::string name;
		if (!(words >> view >> name >> value))
			return Fail("param-b needs a view, a name and 0 or 1");
		mSetViewParamB* msg = New<mSetViewParamB>();
		msg->view = view;
		msg->name = Widen(name);
		msg->value = value != 0;
		Send(msg);
	}

	void VerbParamC(std::istringstream& words)
	{
		int view = 0, r = 0, g = 0, b = 0;
		std::string name;
		if (!(words >> view >> name >> r >> g >> b))
			return Fail("param-c needs a view, a name and r, g, b");
		mSetViewParamC* msg = New<mSetViewParamC>();
		msg->view = view;
		msg->name = Widen(name);
		msg->value = Colour((unsigned char)r, (unsigned char)g, (unsigned char)b);
		Send(msg);
	}

	void VerbParamS(std::istringstream& words)
	{
		int view = 0;
		std::string name, value;
		if (!(words >> view >> name))
			return Fail("param-s needs a view, a name and a value");
		words >> value;
		mSetViewParamS* msg = New<mSetViewParamS>();
		msg->view = view;
		msg->name = Widen(name);
		msg->value = Widen(value);
		Send(msg);
	}

	void VerbActor(std::istringstream& words)
	{
		std::string name, animation;
		float speed = 0.f;
		if (!(words >> name >> animation >> speed))
			return Fail("actor needs a name, an animation and a speed");
		int flush = 0;
		words >> flush;
		mSetActorViewer* msg = New<mSetActorViewer>();
		msg->id = Widen(name);
		msg->animation = Widen(animation);
		msg->speed = speed;
		msg->flushcache = flush != 0;
		Send(msg);
	}

	void VerbSimPlay(std::istringstream& words)
	{
		SendNumber<mSimPlay>(words, "sim-play needs a speed", &mSimPlay::speed);
	}

	void VerbSimSave(std::istringstream& words)
	{
		SendWord<mSimStateSave>(words, "sim-save needs a label", &mSimStateSave::label);
	}

	void VerbSimRestore(std::istringstream& words)
	{
		SendWord<mSimStateRestore>(words, "sim-restore needs a label", &mSimStateRestore::label);
	}

	void VerbState(std::istringstream& words)
	{
		std::string how, name;
		if (!(words >> how >> name) || (how != "keep" && how != "same" && how != "differs"))
			return Fail("state needs keep, same or differs and a name");
		const std::wstring dump = StateDump();
		if (dump.empty() || dump[0] == L'(')
			return Fail("the simulation state cannot be dumped: %ls", dump.c_str());
		if (how == "keep")
		{
			m_States[name] = dump;
			return;
		}
		const auto kept = m_States.find(name);
		if (kept == m_States.end())
			return Fail("no state is kept as \"%s\"", name.c_str());
		if (how == "same" && dump != kept->second)
			Fail("the simulation state differs from \"%s\" (%d against %d characters)", name.c_str(), (int)dump.size(), (int)kept->second.size());
		if (how == "differs" && dump == kept->second)
			Fail("the simulation state is still \"%s\"", name.c_str());
	}

	void VerbLookAt(std::istringstream& words)
	{
		float x = 0.f, y = 0.f, z = 0.f, tx = 0.f, ty = 0.f, tz = 0.f;
		if (!(words >> x >> y >> z >> tx >> ty >> tz))
			return Fail("look-at needs the eye's x, y, z and the target's");
		int view = 2;
		words >> view;
		mLookAt* msg = New<mLookAt>();
		msg->view = view;
		msg->position = Position(x, y, z);
		msg->target = Position(tx, ty, tz);
		Send(msg);
	}

	void VerbSetView(std::istringstream& words)
	{
		mSetView* msg = New<mSetView>();
		if (!(words >> msg->info.posX >> msg->info.posY >> msg->info.posZ))
			Fail("set-view needs x, y and z");
		Send(msg);
	}

	void VerbFocus(std::istringstream& words)
	{
		float x = 0.f, z = 0.f, tolerance = 0.f;
		if (!(words >> x >> z >> tolerance))
			return Fail("focus needs x, z and a tolerance");
		qGetView* query = New<qGetView>();
		Ask(query);
		const sCameraPose pose = query->info;
		Delete(query);
		fprintf(stderr, "DrevosUI: the view's focus is (%.2f, %.2f, %.2f)\n", pose.posX, pose.posY, pose.posZ);
		if (std::fabs(pose.posX - x) > tolerance || std::fabs(pose.posZ - z) > tolerance)
			Fail("the view's focus is (%.2f, %.2f), not (%.2f, %.2f)", pose.posX, pose.posZ, x, z);
	}

	void VerbScreenshot(std::istringstream& words)
	{
		SendNumber<mScreenshot>(words, "screenshot needs a tile count", &mScreenshot::tiles);
	}

	void VerbPage(std::istringstream& words)
	{
		SendWord<mGuiSwitchPage>(words, "page needs a file name", &mGuiSwitchPage::page);
	}

	void VerbJavaScript(std::istringstream& words)
	{
		std::string code;
		std::getline(words >> std::ws, code);
		mJavaScript* msg = New<mJavaScript>();
		msg->code = Widen(code);
		Send(msg);
	}

	void VerbFrame(std::istringstream& words)
	{
		int frames = 1;
		words >> frames;
		if (frames < 1)
			return Fail("frame needs a count of at least 1");
		WaitForFrames(frames);
	}

	// The last of the frames is read back into g_LastFrame.
	void WaitForFrames(int frames)
	{
		Ping();
		std::unique_lock<std::mutex> lock(g_FrameMutex);
		g_FrameReady = false;
		g_FramesWanted = frames;
		if (!g_FrameDrawn.wait_for(lock, std::chrono::seconds(60), [] { return g_FrameReady; }))
		{
			g_FramesWanted = 0;
			Fail("no frame was drawn in 60 s (is a view enabled, with something to draw?)");
		}
	}

	// Reads frames until done() holds for the last one, at most n; false
	// (reported) when it never does.
	bool FramesUntil(int n, const std::function<bool()>& done)
	{
		for (int i = 0; i < n; ++i)
		{
			WaitForFrames(1);
			if (g_LastFrame.pixels.empty())
				return false;
			if (done())
				return true;
		}
		return false;
	}

	void VerbWaitColour(std::istringstream& words)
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
			const unsigned char* p = Pixel(g_LastFrame, x, y);
			if (p)
				Fail("the pixel (%d, %d) is still %d,%d,%d after %d frames, not %d,%d,%d within %d", x, y, p[0], p[1], p[2], n, r, g, b, tolerance);
		}
	}

	void VerbColour(std::istringstream& words, bool wanted)
	{
		int x = 0, y = 0, r = 0, g = 0, b = 0, tolerance = 0;
		if (!(words >> x >> y >> r >> g >> b >> tolerance))
			return Fail("a colour check needs x, y, r, g, b and a tolerance");
		const unsigned char* p = Pixel(g_LastFrame, x, y);
		if (p && Near(p, r, g, b, tolerance) != wanted)
			Fail("the pixel (%d, %d) is %d,%d,%d, %s %d,%d,%d within %d", x, y, p[0], p[1], p[2],
				wanted ? "not" : "too near", r, g, b, tolerance);
	}

	void VerbIsColour(std::istringstream& words)
	{
		VerbColour(words, true);
	}

	void VerbNotColour(std::istringstream& words)
	{
		VerbColour(words, false);
	}

	void VerbCount(std::istringstream& words)
	{
		int r = 0, g = 0, b = 0, tolerance = 0;
		double minimum = 0, maximum = 0;
		if (!(words >> r >> g >> b >> tolerance >> minimum >> maximum))
			return Fail("count needs r, g, b, a tolerance and the least and most percent");
		if (!Pixel(g_LastFrame, 0, 0))
			return;
		size_t n = 0;
		const size_t all = (size_t)g_LastFrame.width * g_LastFrame.height;
		for (size_t i = 0; i < all; ++i)
			n += Near(&g_LastFrame.pixels[i * 4], r, g, b, tolerance);
		const double percent = 100.0 * (double)n / (double)all;
		if (percent < minimum || percent > maximum)
			Fail("%.2f%% of the frame is %d,%d,%d within %d, not %g to %g%%", percent, r, g, b, tolerance, minimum, maximum);
	}

	void VerbKeepFrame(std::istringstream& words)
	{
		std::string name;
		if (!(words >> name))
			return Fail("keep-frame needs a name");
		if (Pixel(g_LastFrame, 0, 0))
			m_Frames[name] = g_LastFrame;
	}

	void VerbCompare(std::istringstream& words, bool wantChange)
	{
		std::string name;
		int x = 0, y = 0;
		if (!(words >> name >> x >> y))
			return Fail("a comparison needs a kept frame's name, x and y");
		const auto kept = m_Frames.find(name);
		if (kept == m_Frames.end())
			return Fail("no frame is kept as \"%s\"", name.c_str());
		const unsigned char* before = Pixel(kept->second, x, y);
		const unsigned char* now = Pixel(g_LastFrame, x, y);
		if (!before || !now)
			return;
		const bool changed = !Near(now, before[0], before[1], before[2], 8);
		if (changed != wantChange)
			Fail("the pixel (%d, %d) is %d,%d,%d and was %d,%d,%d in \"%s\"", x, y, now[0], now[1], now[2],
				before[0], before[1], before[2], name.c_str());
	}

	void VerbChanged(std::istringstream& words)
	{
		VerbCompare(words, true);
	}

	void VerbUnchanged(std::istringstream& words)
	{
		VerbCompare(words, false);
	}

	void VerbWriteFrame(std::istringstream& words)
	{
		std::string path;
		if (!(words >> path))
			return Fail("write-frame needs a file name");
		if (!Pixel(g_LastFrame, 0, 0))
			return;
		std::ofstream out(path, std::ios::binary);
		out << "P6\n" << g_LastFrame.width << " " << g_LastFrame.height << "\n255\n";
		for (size_t i = 0; i < g_LastFrame.pixels.size(); i += 4)
			out.write(reinterpret_cast<const char*>(&g_LastFrame.pixels[i]), 3);
		if (!out)
			Fail("%s cannot be written", path.c_str());
	}

	void VerbLoad(std::istringstream& words)
	{
		SendWord<mLoadMap>(words, "load needs a map name", &mLoadMap::filename);
	}

	void VerbSave(std::istringstream& words)
	{
		SendWord<mSaveMap>(words, "save needs a map name", &mSaveMap::filename);
	}

	// "x z" (the older form) or a position.
	bool ReadPlacement(std::istringstream& words, Position& position)
	{
		const std::streampos start = words.tellg();
		float x = 0.f, z = 0.f;
		if (words >> x >> z)
		{
			position = Position(x, 0.f, z);
			return true;
		}
		words.clear();
		words.seekg(start);
		return ReadPosition(words, position);
	}

	void VerbCreate(std::istringstream& words)
	{
		std::string name;
		Position position;
		int player = 0;
		if (!(words >> name) || !ReadPlacement(words, position) || !(words >> player))
			return Fail("create needs a template, a place and a player");
		const std::vector<ObjectID> before = PlayerObjects(player);
		dCreateObject* data = New<dCreateObject>();
		data->id = Widen(name);
		data->settings.player = player;
		data->position = position;
		data->useTarget = false;
		data->angle = 0.f;
		Command("CreateObject", data);
		// The new object is the selected one, and one of the made.
		for (ObjectID id : PlayerObjects(player))
			if (std::find(before.begin(), before.end(), id) == before.end())
			{
				m_Selected = id;
				m_Selection = { id };
				m_Made.push_back(id);
			}
	}

	void VerbSelectMade(std::istringstream&)
	{
		if (m_Made.empty())
			return Fail("no object was made");
		m_Selection = m_Made;
		m_Selected = m_Made[0];
	}

	void VerbSelect(std::istringstream& words)
	{
		int player = 0;
		if (!(words >> player))
			return Fail("select needs a player");
		const std::vector<ObjectID> ids = PlayerObjects(player);
		if (ids.empty())
			Fail("player %d owns no object", player);
		else
		{
			m_Selected = ids[0];
			m_Selection = { ids[0] };
		}
	}

	void VerbSelectAt(std::istringstream& words)
	{
		int x = 0, y = 0;
		if (!(words >> x >> y))
			return Fail("select-at needs x and y");
		const ObjectID id = Pick(x, y);
		if (!id)
			Fail("no object is at (%d, %d)", x, y);
		m_Selected = id;
		m_Selection = { id };
	}

	void VerbPick(std::istringstream& words)
	{
		int x = 0, y = 0;
		std::string what;
		if (!(words >> x >> y >> what) || (what != "selected" && what != "other" && what != "none"))
			return Fail("pick needs x, y and selected, other or none");
		const ObjectID id = Pick(x, y);
		const std::string found = !id ? "none" : id == m_Selected ? "selected" : "other";
		if (found != what)
			Fail("PickObject at (%d, %d) finds %s (%llu), not %s", x, y, found.c_str(), (unsigned long long)id, what.c_str());
	}

	void VerbMove(std::istringstream& words)
	{
		Position position;
		if (!ReadPlacement(words, position))
			return Fail("move needs a place");
		dMoveObject* data = New<dMoveObject>();
		data->id = m_Selected;
		data->position = position;
		Command("MoveObject", data);
	}

	void VerbObjects(std::istringstream& words)
	{
		int player = 0;
		size_t expected = 0;
		if (!(words >> player >> expected))
			return Fail("objects needs a player and a count");
		const size_t count = PlayerObjects(player).size();
		if (count != expected)
			Fail("player %d owns %d objects, not %d", player, (int)count, (int)expected);
	}

	void VerbBrush(std::istringstream& words)
	{
		int width = 0, height = 0;
		float weight = 0.f;
		if (!(words >> width >> height >> weight) || width < 0 || height < 0)
			return Fail("brush needs a width, a height and a weight");
		mBrush* msg = New<mBrush>();
		msg->width = width;
		msg->height = height;
		// A brush of more weights than a map could have goes without them,
		// for the engine to refuse by its size before it reads any.
		const size_t count = (size_t)width * (size_t)height;
		if (count <= MAX_BRUSH_WEIGHTS)
			msg->data = std::vector<float>(count, weight);
		Send(msg);
	}

	void VerbBrushPreview(std::istringstream& words)
	{
		int enable = 0;
		Position position;
		if (!(words >> enable) || !ReadPosition(words, position))
			return Fail("brush-preview needs 0 or 1 and a position");
		mBrushPreview* msg = New<mBrushPreview>();
		msg->enable = enable != 0;
		msg->position = position;
		Send(msg);
	}

	template<typename D>
	void Elevation(std::istringstream& words, const char* command)
	{
		Position position;
		float amount = 0.f;
		if (!ReadPosition(words, position) || !(words >> amount))
			return Fail("%s needs a position and an amount", command);
		D* data = New<D>();
		data->position = position;
		data->amount = amount;
		Command(command, data);
	}

	void VerbAlter(std::istringstream& words)
	{
		Elevation<dAlterElevation>(words, "AlterElevation");
	}

	void VerbSmooth(std::istringstream& words)
	{
		Elevation<dSmoothElevation>(words, "SmoothElevation");
	}

	void VerbFlatten(std::istringstream& words)
	{
		Elevation<dFlattenElevation>(words, "FlattenElevation");
	}

	void VerbPaint(std::istringstream& words)
	{
		Position position;
		std::string texture;
		int priority = 0;
		if (!ReadPosition(words, position) || !(words >> texture >> priority))
			return Fail("paint needs a position, a texture and a priority");
		dPaintTerrain* data = New<dPaintTerrain>();
		data->position = position;
		data->texture = Widen(texture);
		data->priority = priority;
		Command("PaintTerrain", data);
	}

	template<typename D>
	void Texture(std::istringstream& words, const char* command)
	{
		Position position;
		std::string texture;
		if (!ReadPosition(words, position) || !(words >> texture))
			return Fail("%s needs a position and a texture", command);
		D* data = New<D>();
		data->position = position;
		data->texture = Widen(texture);
		Command(command, data);
	}

	void VerbReplace(std::istringstream& words)
	{
		Texture<dReplaceTerrain>(words, "ReplaceTerrain");
	}

	void VerbFill(std::istringstream& words)
	{
		Texture<dFillTerrain>(words, "FillTerrain");
	}

	// The environment's fields that scripts name; null for another name.
	static float* EnvironmentNumber(sEnvironmentSettings& settings, const std::string& field)
	{
		if (field == "waterHeight")
			return &settings.waterHeight;
		if (field == "sunElevation")
			return &settings.sunElevation;
		if (field == "sunRotation")
			return &settings.sunRotation;
		return nullptr;
	}

	void VerbEnvironment(std::istringstream& words)
	{
		std::string field, value;
		if (!(words >> field >> value))
			return Fail("environment needs a field and a value");
		sEnvironmentSettings settings = Environment();
		if (field == "skySet")
			settings.skySet = Widen(value);
		else if (float* number = EnvironmentNumber(settings, field))
			*number = strtof(value.c_str(), nullptr);
		else
			return Fail("\"%s\" is no environment field of the scripts", field.c_str());
		dSetEnvironmentSettings* data = New<dSetEnvironmentSettings>(dSetEnvironmentSettings{ settings });
		Command("SetEnvironmentSettings", data);
	}

	void VerbEnvironmentIs(std::istringstream& words)
	{
		std::string field, value;
		if (!(words >> field >> value))
			return Fail("environment-is needs a field and a value");
		sEnvironmentSettings settings = Environment();
		if (field == "skySet")
		{
			const std::wstring sky = settings.skySet.Unwrap();
			if (sky != Widen(value))
				Fail("the sky set is \"%ls\", not \"%s\"", sky.c_str(), value.c_str());
		}
		else if (float* number = EnvironmentNumber(settings, field))
		{
			const float expected = strtof(value.c_str(), nullptr);
			if (std::fabs(*number - expected) > 1e-3f)
				Fail("%s is %g, not %g", field.c_str(), *number, expected);
		}
		else
			Fail("\"%s\" is no environment field of the scripts", field.c_str());
	}

	void VerbSkySets(std::istringstream& words)
	{
		AnswerNames<qGetSkySets>(words, &qGetSkySets::skySets, "sky sets");
	}

	void VerbCinemaPaths(std::istringstream& words)
	{
		qGetCinemaPaths* query = New<qGetCinemaPaths>();
		Ask(query);
		const std::vector<sCinemaPath> paths = query->paths.Unwrap();
		Delete(query);
		std::string text, expected;
		for (const sCinemaPath& path : paths)
		{
			const std::wstring name = path.name.Unwrap();
			text += (text.empty() ? "" : " ") + std::string(name.begin(), name.end()) + ":" + std::to_string(path.nodes.Unwrap().size());
		}
		std::string item;
		while (words >> item)
			expected += (expected.empty() ? "" : " ") + item;
		if (text != expected)
			Fail("the cinematic paths are \"%s\", not \"%s\"", text.c_str(), expected.c_str());
	}

	void VerbSetCinemaPaths(std::istringstream& words)
	{
		std::vector<sCinemaPath> paths;
		std::string name;
		while (words >> name)
		{
			sCinemaPath path;
			path.name = Widen(name);
			path.nodes = std::vector<sCinemaSplineNode>{
				{ 20.f, 60.f, 20.f, 30.f, 45.f, 0.f, 0.f },
				{ 100.f, 80.f, 100.f, 35.f, 45.f, 0.f, 3.f },
			};
			paths.push_back(path);
		}
		dSetCinemaPaths* data = New<dSetCinemaPaths>();
		data->paths = paths;
		Command("SetCinemaPaths", data);
	}

	void VerbValue(std::istringstream& words)
	{
		int expected = 0;
		if (!(words >> expected))
			return Fail("value needs a number");
		qGetTestValue* query = New<qGetTestValue>();
		Ask(query);
		if (query->value != expected)
			Fail("the test value is %d, not %d", query->value, expected);
		Delete(query);
	}

	void VerbError(std::istringstream& words)
	{
		std::string text;
		std::getline(words >> std::ws, text);
		const std::vector<std::wstring> errors = TakeErrors();
		const std::wstring wide = Widen(text);
		bool found = false;
		for (const std::wstring& e : errors)
			found = found || e.find(wide) != std::wstring::npos;
		if (!found)
			Fail("no error with \"%s\" was shown (%d others)", text.c_str(), (int)errors.size());
	}

	void VerbNoError(std::istringstream&)
	{
		const std::vector<std::wstring> errors = TakeErrors();
		if (!errors.empty())
			Fail("%d errors were shown, the first: %ls", (int)errors.size(), errors[0].c_str());
	}

	//-------------------------------------------------------------------------
	// The rest of the catalogue, one verb per record with fields.

	// The rest of the line, without its leading blanks.
	static std::string Rest(std::istringstream& words)
	{
		std::string text;
		std::getline(words >> std::ws, text);
		return text;
	}

	// "from" or "to" as the camera records' type (0, 1); -1 for another word.
	static int FromOrTo(const std::string& word)
	{
		return word == "from" ? 0 : word == "to" ? 1 : -1;
	}

	// Fails unless every wanted word is among the answer's names.
	void ExpectNames(std::istringstream& words, const std::vector<std::wstring>& names, const char* what)
	{
		std::string name;
		while (words >> name)
			if (std::find(names.begin(), names.end(), Widen(name)) == names.end())
				Fail("the %s (%d) do not hold \"%s\"", what, (int)names.size(), name.c_str());
	}

	void ExpectContains(const std::string& answer, const std::string& wanted, const char* what)
	{
		if (answer.find(wanted) == std::string::npos)
			Fail("%s does not hold \"%s\": %.300s", what, wanted.c_str(), answer.c_str());
	}

	void VerbResize(std::istringstream& words)
	{
		int width = 0, height = 0;
		if (!(words >> width >> height))
			return Fail("resize needs a width and a height");
		SendResize(width, height);
	}

	void SendResize(int width, int height)
	{
		mResizeScreen* msg = New<mResizeScreen>();
		msg->width = width;
		msg->height = height;
		Send(msg);
	}

	void VerbRenderStyle(std::istringstream& words)
	{
		SendNumber<mRenderStyle>(words, "render-style needs 0 or 1", &mRenderStyle::wireframe);
	}

	void VerbTrace(std::istringstream& words)
	{
		SendNumber<mMessageTrace>(words, "trace needs 0 or 1", &mMessageTrace::enable);
	}

	void VerbGuiButton(std::istringstream& words)
	{
		int button = 0, pressed = 0;
		Position position;
		if (!(words >> button >> pressed) || !ReadPosition(words, position))
			return Fail("gui-button needs a button, 0 or 1 and a position");
		mGuiMouseButtonEvent* msg = New<mGuiMouseButtonEvent>();
		msg->button = button;
		msg->pressed = pressed != 0;
		msg->position = position;
		Send(msg);
	}

	void VerbGuiMotion(std::istringstream& words)
	{
		Position position;
		if (!ReadPosition(words, position))
			return Fail("gui-motion needs a position");
		mGuiMouseMotionEvent* msg = New<mGuiMouseMotionEvent>();
		msg->position = position;
		Send(msg);
	}

	void VerbGuiKey(std::istringstream& words)
	{
		int key = 0, unichar = 0, pressed = 0;
		if (!(words >> key >> unichar >> pressed))
			return Fail("gui-key needs a key, its character and 0 or 1");
		mGuiKeyEvent* msg = New<mGuiKeyEvent>();
		msg->sdlKey = key;
		msg->unichar = unichar;
		msg->pressed = pressed != 0;
		Send(msg);
	}

	void VerbGuiChar(std::istringstream& words)
	{
		int key = 0, unichar = 0;
		if (!(words >> key >> unichar))
			return Fail("gui-char needs a key and its character");
		mGuiCharEvent* msg = New<mGuiCharEvent>();
		msg->sdlKey = key;
		msg->unichar = unichar;
		Send(msg);
	}

	// Of every object of the map (no local entity): its id, owner, position
	// and rotation, as the text SimStateDebugDump gives them.
	std::string PlacedObjects()
	{
		qSimStateDebugDump* query = New<qSimStateDebugDump>();
		query->binary = false;
		Ask(query);
		const std::wstring wide = query->dump.Unwrap();
		Delete(query);
		std::istringstream dump(std::string(wide.begin(), wide.end()));
		std::string placed, entity, line, component;
		bool local = false;
		const auto finish = [&] {
			if (!local)
				placed += entity;
			entity.clear();
			local = false;
		};
		while (std::getline(dump, line))
		{
			if (line.compare(0, 6, "- id: ") == 0)
			{
				finish();
				entity = line + "\n";
				component.clear();
			}
			else if (entity.empty())
				continue;
			else if (line == "  type: local")
				local = true;
			else if (line.size() > 3 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
				component = line;
			else if (component == "  Ownership:" || component == "  Position:")
				entity += component + line + "\n";
		}
		finish();
		return placed;
	}

	void VerbPlaced(std::istringstream& words)
	{
		std::string how, name;
		if (!(words >> how >> name) || (how != "keep" && how != "same"))
			return Fail("placed needs keep or same and a name");
		const std::string placed = PlacedObjects();
		if (how == "keep")
		{
			m_Placed[name] = placed;
			return;
		}
		const auto kept = m_Placed.find(name);
		if (kept == m_Placed.end())
			return Fail("no objects are kept as \"%s\"", name.c_str());
		if (placed != kept->second)
		{
			size_t at = 0;
			while (at < placed.size() && at < kept->second.size() && placed[at] == kept->second[at])
				++at;
			const size_t from = placed.rfind("- id:", at);
			Fail("the objects differ from \"%s\", from: %.200s", name.c_str(), placed.c_str() + (from == std::string::npos ? 0 : from));
		}
	}

	void VerbStateText(std::istringstream& words)
	{
		const std::string wanted = Rest(words);
		qSimStateDebugDump* query = New<qSimStateDebugDump>();
		query->binary = false;
		Ask(query);
		const std::wstring dump = query->dump.Unwrap();
		Delete(query);
		ExpectContains(std::string(dump.begin(), dump.end()), wanted, "the simulation's text dump");
	}

	// Counts the frames that CinemaRecord hands over (on the engine's thread).
	static void CountFrame(const sRecordedFrame& frame, void* data)
	{
		if (frame.buffer)
			++*static_cast<int*>(data);
	}

	void VerbRecord(std::istringstream& words)
	{
		std::string path;
		int framerate = 0, width = 0, height = 0, expected = 0;
		float duration = 0.f;
		if (!(words >> path >> framerate >> duration >> width >> height >> expected))
			return Fail("record needs a path, a frame rate, a duration, a width, a height and the frames expected");
		int frames = 0;
		qCinemaRecord* query = New<qCinemaRecord>();
		query->path = Widen(path);
		query->framerate = framerate;
		query->duration = duration;
		query->width = width;
		query->height = height;
		query->callback = &Script::CountFrame;
		query->callbackData = &frames;
		Ask(query);
		Delete(query);
		if (frames != expected)
			Fail("CinemaRecord handed over %d frames, not %d", frames, expected);
	}

	void VerbGenerate(std::istringstream& words)
	{
		std::string outcome, script;
		if (!(words >> outcome >> script) || (outcome != "ok" && outcome != "fails"))
			return Fail("generate needs ok or fails, a script and its settings");
		qGenerateMap* query = New<qGenerateMap>();
		query->script = Widen(script);
		query->settings = Rest(words);
		Ask(query);
		const int status = query->status;
		Delete(query);
		if (status != (outcome == "ok" ? 0 : -1))
			Fail("GenerateMap answers %d", status);
	}

	std::string MapSettings()
	{
		qGetMapSettings* query = New<qGetMapSettings>();
		Ask(query);
		const std::string settings = query->settings.Unwrap();
		Delete(query);
		return settings;
	}

	void VerbMapSettings(std::istringstream& words)
	{
		dSetMapSettings* data = New<dSetMapSettings>();
		data->settings = Rest(words);
		Command("SetMapSettings", data);
	}

	// JSON's layout aside: the text without its blanks.
	static std::string Squeezed(const std::string& text)
	{
		std::string squeezed;
		for (char c : text)
			if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
				squeezed += c;
		return squeezed;
	}

	void VerbMapSettingsHas(std::istringstream& words)
	{
		ExpectContains(Squeezed(MapSettings()), Squeezed(Rest(words)), "GetMapSettings (without blanks)");
	}

	void VerbPlayerSettings(std::istringstream& words)
	{
		SendNumber<mLoadPlayerSettings>(words, "player-settings needs 0 or 1", &mLoadPlayerSettings::newPlayers);
	}

	// The query Q's one text answer holds the rest of the line.
	template<typename Q>
	void AnswerHolds(std::istringstream& words, Shareable<std::string> Q::*field, const char* what)
	{
		Q* query = New<Q>();
		Ask(query);
		const std::string answer = (query->*field).Unwrap();
		Delete(query);
		ExpectContains(answer, Rest(words), what);
	}

	void VerbMapSizes(std::istringstream& words)
	{
		AnswerHolds<qGetMapSizes>(words, &qGetMapSizes::sizes, "GetMapSizes");
	}

	void VerbRMSData(std::istringstream& words)
	{
		size_t least = 0;
		if (!(words >> least))
			return Fail("rms-data needs the least number of texts");
		qGetRMSData* query = New<qGetRMSData>();
		Ask(query);
		const std::vector<std::string> data = query->data.Unwrap();
		Delete(query);
		if (data.size() < least)
			Fail("GetRMSData answers %d texts, not at least %d", (int)data.size(), (int)least);
	}

	void VerbResizeMap(std::istringstream& words)
	{
		int tiles = 0;
		if (!(words >> tiles))
			return Fail("resize-map needs the tiles per side");
		dResizeMap* data = New<dResizeMap>();
		data->tiles = tiles;
		Command("ResizeMap", data);
	}

	void VerbCivData(std::istringstream& words)
	{
		size_t expected = 0;
		if (!(words >> expected))
			return Fail("civ-data needs the number of civilisations");
		qGetCivData* query = New<qGetCivData>();
		Ask(query);
		const std::vector<std::string> data = query->data.Unwrap();
		Delete(query);
		if (data.size() != expected)
			Fail("GetCivData answers %d texts, not %d", (int)data.size(), (int)expected);
		for (const std::string& civ : data)
			if (civ.find('{') == std::string::npos)
				Fail("a civilisation's text is no JSON object: %.100s", civ.c_str());
		const std::string wanted = Rest(words);
		bool found = wanted.empty();
		for (const std::string& civ : data)
			found = found || civ.find(wanted) != std::string::npos;
		if (!found)
			Fail("no civilisation's text holds \"%s\"", wanted.c_str());
	}

	void VerbPlayerDefaults(std::istringstream& words)
	{
		AnswerHolds<qGetPlayerDefaults>(words, &qGetPlayerDefaults::defaults, "GetPlayerDefaults");
	}

	void VerbAIData(std::istringstream& words)
	{
		AnswerHolds<qGetAIData>(words, &qGetAIData::data, "GetAIData");
	}

	// The engine keeps no triggers: the two queries come back as they went.
	void VerbTriggerData(std::istringstream&)
	{
		sTriggerGroup group;
		group.name = std::wstring(L"sent");
		qGetTriggerData* query = New<qGetTriggerData>();
		query->groups = std::vector<sTriggerGroup>{ group };
		Ask(query);
		const std::vector<sTriggerGroup> groups = query->groups.Unwrap();
		Delete(query);
		if (groups.size() != 1 || groups[0].name.Unwrap() != L"sent")
			Fail("GetTriggerData changed what was sent (%d groups)", (int)groups.size());
	}

	void VerbTriggerChoices(std::istringstream& words)
	{
		std::string name;
		if (!(words >> name))
			return Fail("trigger-choices needs a name");
		qGetTriggerChoices* query = New<qGetTriggerChoices>();
		query->name = Widen(name);
		query->choices = std::vector<std::wstring>{ L"sent" };
		Ask(query);
		const std::vector<std::wstring> choices = query->choices.Unwrap();
		Delete(query);
		if (choices != std::vector<std::wstring>{ L"sent" })
			Fail("GetTriggerChoices changed what was sent (%d choices)", (int)choices.size());
	}

	void VerbTriggerSelector(std::istringstream& words)
	{
		SendNumber<mTriggerToggleSelector>(words, "trigger-selector needs 0 or 1", &mTriggerToggleSelector::enable);
	}

	void VerbSetTriggers(std::istringstream& words)
	{
		int groups = 0;
		if (!(words >> groups) || groups < 0)
			return Fail("set-triggers needs a number of groups");
		sTrigger trigger;
		trigger.name = std::wstring(L"trigger");
		trigger.conditions = std::vector<sTriggerCondition>(2);
		sTriggerGroup group;
		group.name = std::wstring(L"group");
		group.triggers = std::vector<sTrigger>{ trigger };
		dSetAllTriggers* data = New<dSetAllTriggers>();
		data->groups = std::vector<sTriggerGroup>((size_t)groups, group);
		Command("SetAllTriggers", data);
	}

	void VerbWorldPosition(std::istringstream& words)
	{
		int x = 0, y = 0;
		if (!(words >> x >> y))
			return Fail("world-position needs x and y");
		qGetWorldPosition* query = New<qGetWorldPosition>();
		query->x = x;
		query->y = y;
		Ask(query);
		const Position position = query->position;
		Delete(query);
		if (position.type != Position::World || position.c.world.x != (float)x || position.c.world.y != (float)y)
			Fail("GetWorldPosition answers kind %d (%g, %g)", position.type, position.c.world.x, position.c.world.y);
	}

	// The query Q's list of names holds every word of the rest of the line.
	template<typename Q>
	void AnswerNames(std::istringstream& words, Shareable<std::vector<std::wstring>> Q::*field, const char* what)
	{
		Q* query = New<Q>();
		Ask(query);
		const std::vector<std::wstring> names = (query->*field).Unwrap();
		Delete(query);
		ExpectNames(words, names, what);
	}

	void VerbTerrainGroups(std::istringstream& words)
	{
		AnswerNames<qGetTerrainGroups>(words, &qGetTerrainGroups::groupNames, "terrain groups");
	}

	void VerbTerrainPreviews(std::istringstream& words)
	{
		std::string group;
		int width = 0, height = 0;
		size_t least = 0;
		if (!(words >> group >> width >> height >> least))
			return Fail("terrain-previews needs a group, a width, a height and the least number of previews");
		qGetTerrainGroupPreviews* query = New<qGetTerrainGroupPreviews>();
		query->groupName = Widen(group);
		query->imageWidth = width;
		query->imageHeight = height;
		Ask(query);
		const std::vector<sTerrainGroupPreview> previews = query->previews.Unwrap();
		Delete(query);
		if (previews.size() < least)
			Fail("the group %s has %d previews, not at least %d", group.c_str(), (int)previews.size(), (int)least);
		for (const sTerrainGroupPreview& preview : previews)
			if (preview.imageWidth != width || preview.imageHeight != height
				|| preview.imageData.Unwrap().size() != (size_t)width * height * 3)
				Fail("the preview of %ls is not %d x %d", preview.name.Unwrap().c_str(), width, height);
	}

	void VerbPassabilityClasses(std::istringstream& words)
	{
		AnswerNames<qGetTerrainPassabilityClasses>(words, &qGetTerrainPassabilityClasses::classNames, "passability classes");
	}

	void VerbObjectsList(std::istringstream& words)
	{
		qGetObjectsList* query = New<qGetObjectsList>();
		Ask(query);
		const std::vector<sObjectsListItem> items = query->objects.Unwrap();
		Delete(query);
		std::vector<std::wstring> ids;
		for (const sObjectsListItem& item : items)
			ids.push_back(item.id.Unwrap());
		ExpectNames(words, ids, "listed objects");
	}

	void VerbPreview(std::istringstream& words)
	{
		std::string name;
		Position position;
		int player = 0;
		if (!(words >> name) || !ReadPosition(words, position) || !(words >> player))
			return Fail("preview needs a template (- for none), a position and a player");
		mObjectPreview* msg = New<mObjectPreview>();
		msg->id = Widen(name == "-" ? std::string() : name);
		msg->settings.player = player;
		msg->position = position;
		Send(msg);
	}

	void VerbSelectAll(std::istringstream& words)
	{
		int player = 0;
		if (!(words >> player))
			return Fail("select-all needs a player");
		m_Selection = PlayerObjects(player);
		if (m_Selection.empty())
			return Fail("player %d owns no object", player);
		m_Selected = m_Selection[0];
	}

	void VerbSelectionPreview(std::istringstream&)
	{
		mSetSelectionPreview* msg = New<mSetSelectionPreview>();
		msg->ids = m_Selection;
		Send(msg);
	}

	void VerbRotate(std::istringstream& words)
	{
		dRotateObject* data = New<dRotateObject>();
		data->id = m_Selected;
		data->useTarget = false;
		data->angle = 0.f;
		std::string word;
		if (!(words >> word))
		{
			Delete(data);
			return Fail("rotate needs an angle or \"to\" and a position");
		}
		if (word == "to")
		{
			data->useTarget = true;
			if (!ReadPosition(words, data->target))
				return Delete(data);
		}
		else
			data->angle = strtof(word.c_str(), nullptr);
		Command("RotateObject", data);
	}

	void VerbDelete(std::istringstream&)
	{
		dDeleteObjects* data = New<dDeleteObjects>();
		data->ids = m_Selection;
		Command("DeleteObjects", data);
	}

	void VerbSetOwner(std::istringstream& words)
	{
		int player = 0;
		if (!(words >> player))
			return Fail("set-owner needs a player");
		dSetObjectSettings* data = New<dSetObjectSettings>();
		data->view = 1;
		data->id = m_Selected;
		data->settings.player = player;
		Command("SetObjectSettings", data);
	}

	void VerbOwnerIs(std::istringstream& words)
	{
		int player = 0;
		if (!(words >> player))
			return Fail("owner-is needs a player");
		qGetObjectSettings* query = New<qGetObjectSettings>();
		query->view = 1;
		query->id = m_Selected;
		Ask(query);
		const int owner = (int)query->settings.player;
		Delete(query);
		if (owner != player)
			Fail("the selected object's owner is %d, not %d", owner, player);
	}

	void VerbScrollConstant(std::istringstream& words)
	{
		int dir = 0;
		float speed = 0.f;
		if (!(words >> dir >> speed))
			return Fail("scroll-constant needs a direction and a speed");
		mScrollConstant* msg = New<mScrollConstant>();
		msg->view = 1;
		msg->dir = dir;
		msg->speed = speed;
		Send(msg);
	}

	template<typename M>
	void FromToPosition(std::istringstream& words, const char* verb)
	{
		std::string type;
		Position position;
		if (!(words >> type) || FromOrTo(type) < 0 || !ReadPosition(words, position))
			return Fail("%s needs from or to and a position", verb);
		M* msg = New<M>();
		msg->view = 1;
		msg->type = FromOrTo(type);
		msg->position = position;
		Send(msg);
	}

	void VerbScroll(std::istringstream& words)
	{
		FromToPosition<mScroll>(words, "scroll");
	}

	void VerbRotateAround(std::istringstream& words)
	{
		FromToPosition<mRotateAround>(words, "rotate-around");
	}

	void VerbZoom(std::istringstream& words)
	{
		float amount = 0.f;
		if (!(words >> amount))
			return Fail("zoom needs an amount");
		mSmoothZoom* msg = New<mSmoothZoom>();
		msg->view = 1;
		msg->amount = amount;
		Send(msg);
	}

	void VerbCameraInfo(std::istringstream&)
	{
		qGetCameraInfo* query = New<qGetCameraInfo>();
		Ask(query);
		const sCameraPose pose = query->info;
		Delete(query);
		fprintf(stderr, "DrevosUI: the camera is at (%.2f, %.2f, %.2f), turned (%.2f, %.2f, %.2f)\n", pose.posX, pose.posY,
			pose.posZ, pose.rotX, pose.rotY, pose.rotZ);
		const float all[] = { pose.posX, pose.posY, pose.posZ, pose.rotX, pose.rotY, pose.rotZ };
		for (float value : all)
			if (!std::isfinite(value))
				return Fail("GetCameraInfo answers a value that is not finite");
		if (pose.posX == 0.f && pose.posY == 0.f && pose.posZ == 0.f)
			Fail("GetCameraInfo answers no camera");
	}

	void VerbCinemaEvent(std::istringstream& words)
	{
		std::string path;
		int mode = 0;
		float t = 0.f;
		if (!(words >> path >> mode >> t))
			return Fail("cinema-event needs a path, a mode and a time");
		mCinemaEvent* msg = New<mCinemaEvent>();
		msg->path = Widen(path);
		msg->mode = mode;
		msg->t = t;
		Send(msg);
	}

	// True for exit.
	bool RunLine(const std::string& word, std::istringstream& words)
	{
		static const std::map<std::string, Verb> verbs = {
			{ "ping", &Script::VerbPing }, { "message", &Script::VerbMessage }, { "query", &Script::VerbQuery },
			{ "do", &Script::VerbDo }, { "undo", &Script::VerbUndo }, { "redo", &Script::VerbRedo },
			{ "merge", &Script::VerbMerge },
			{ "canvas", &Script::VerbCanvas }, { "render", &Script::VerbRender },
			{ "param-b", &Script::VerbParamB }, { "param-c", &Script::VerbParamC }, { "param-s", &Script::VerbParamS },
			{ "actor", &Script::VerbActor }, { "sim-play", &Script::VerbSimPlay },
			{ "sim-save", &Script::VerbSimSave }, { "sim-restore", &Script::VerbSimRestore },
			{ "state", &Script::VerbState }, { "look-at", &Script::VerbLookAt }, { "set-view", &Script::VerbSetView }, { "focus", &Script::VerbFocus },
			{ "screenshot", &Script::VerbScreenshot }, { "page", &Script::VerbPage },
			{ "javascript", &Script::VerbJavaScript },
			{ "frame", &Script::VerbFrame }, { "wait-colour", &Script::VerbWaitColour }, { "colour", &Script::VerbIsColour }, { "not-colour", &Script::VerbNotColour },
			{ "count", &Script::VerbCount }, { "keep-frame", &Script::VerbKeepFrame },
			{ "changed", &Script::VerbChanged }, { "unchanged", &Script::VerbUnchanged },
			{ "write-frame", &Script::VerbWriteFrame },
			{ "load", &Script::VerbLoad }, { "save", &Script::VerbSave }, { "create", &Script::VerbCreate },
			{ "select", &Script::VerbSelect }, { "select-at", &Script::VerbSelectAt }, { "pick", &Script::VerbPick },
			{ "move", &Script::VerbMove }, { "objects", &Script::VerbObjects },
			{ "brush", &Script::VerbBrush }, { "brush-preview", &Script::VerbBrushPreview },
			{ "alter", &Script::VerbAlter }, { "smooth", &Script::VerbSmooth }, { "flatten", &Script::VerbFlatten },
			{ "paint", &Script::VerbPaint }, { "replace", &Script::VerbReplace }, { "fill", &Script::VerbFill },
			{ "environment", &Script::VerbEnvironment }, { "environment-is", &Script::VerbEnvironmentIs },
			{ "sky-sets", &Script::VerbSkySets }, { "cinema-paths", &Script::VerbCinemaPaths },
			{ "set-cinema-paths", &Script::VerbSetCinemaPaths },
			{ "value", &Script::VerbValue }, { "error", &Script::VerbError }, { "no-error", &Script::VerbNoError },
			{ "resize", &Script::VerbResize }, { "render-style", &Script::VerbRenderStyle }, { "trace", &Script::VerbTrace },
			{ "gui-button", &Script::VerbGuiButton }, { "gui-motion", &Script::VerbGuiMotion },
			{ "gui-key", &Script::VerbGuiKey }, { "gui-char", &Script::VerbGuiChar },
			{ "state-text", &Script::VerbStateText }, { "placed", &Script::VerbPlaced }, { "record", &Script::VerbRecord },
			{ "generate", &Script::VerbGenerate }, { "map-settings", &Script::VerbMapSettings },
			{ "map-settings-has", &Script::VerbMapSettingsHas }, { "player-settings", &Script::VerbPlayerSettings },
			{ "map-sizes", &Script::VerbMapSizes }, { "rms-data", &Script::VerbRMSData }, { "resize-map", &Script::VerbResizeMap },
			{ "civ-data", &Script::VerbCivData }, { "player-defaults", &Script::VerbPlayerDefaults }, { "ai-data", &Script::VerbAIData },
			{ "trigger-data", &Script::VerbTriggerData }, { "trigger-choices", &Script::VerbTriggerChoices },
			{ "trigger-selector", &Script::VerbTriggerSelector }, { "set-triggers", &Script::VerbSetTriggers },
			{ "world-position", &Script::VerbWorldPosition },
			{ "terrain-groups", &Script::VerbTerrainGroups }, { "terrain-previews", &Script::VerbTerrainPreviews },
			{ "passability-classes", &Script::VerbPassabilityClasses },
			{ "objects-list", &Script::VerbObjectsList }, { "preview", &Script::VerbPreview },
			{ "select-all", &Script::VerbSelectAll }, { "select-made", &Script::VerbSelectMade }, { "selection-preview", &Script::VerbSelectionPreview },
			{ "rotate", &Script::VerbRotate }, { "delete", &Script::VerbDelete },
			{ "set-owner", &Script::VerbSetOwner }, { "owner-is", &Script::VerbOwnerIs },
			{ "scroll-constant", &Script::VerbScrollConstant }, { "scroll", &Script::VerbScroll },
			{ "rotate-around", &Script::VerbRotateAround }, { "zoom", &Script::VerbZoom },
			{ "camera-info", &Script::VerbCameraInfo }, { "cinema-event", &Script::VerbCinemaEvent },
		};
		if (word == "exit")
		{
			qExit* query = New<qExit>();
			Ask(query);
			Delete(query);
			return true;
		}
		const auto verb = verbs.find(word);
		if (verb == verbs.end())
			Fail("\"%s\" is no script line", word.c_str());
		else
			(this->*verb->second)(words);
		return false;
	}

	std::string m_Path;
	int m_Line = 0;
};

}	// namespace

DREVOSUI_EXPORT void Drevos_SetMessagePasser(MessagePasser* passer)
{
	g_Passer = passer;
}

DREVOSUI_EXPORT void Drevos_SetDataDirectory(const wchar_t* path)
{
	g_DataDirectory = path;
}

DREVOSUI_EXPORT void Drevos_StartWindow(const wchar_t* /*type*/)
{
	atexit(ExitWithResult);
	const char* path = getenv("DREVOS_SCRIPT");
	bool exited = false;
	if (!path || !*path)
	{
		fprintf(stderr, "DrevosUI: no script (set DREVOS_SCRIPT to a message script)\n");
		g_Failures++;
	}
	else
		exited = Script(path).Run();
	// The engine's loop ends only with an Exit query.
	if (!exited)
	{
		qExit* query = New<qExit>();
		Ask(query);
		Delete(query);
	}
	fprintf(stderr, "DrevosUI: %s\n", g_Failures ? "the script failed" : "the script passed");
}

// On the engine's loop thread: the first call opens the canvas's window.
DREVOSUI_EXPORT void Drevos_GLSetCurrent(void* canvas)
{
	Canvas* c = static_cast<Canvas*>(canvas);
	if (!c || c->failed)
		return;
	if (!c->display && !OpenCanvas(*c))
	{
		c->failed = true;
		return;
	}
	if (!glXMakeCurrent(c->display, c->window, c->context))
	{
		fprintf(stderr, "DrevosUI: the canvas's GL context cannot be made current\n");
		c->failed = true;
	}
}

DREVOSUI_EXPORT void Drevos_GLSwapBuffers(void* canvas)
{
	Canvas* c = static_cast<Canvas*>(canvas);
	if (!c || !c->context || c->failed)
		return;
	ReadFrameIfWanted(*c);
	glXSwapBuffers(c->display, c->window);
}

DREVOSUI_EXPORT void Drevos_NotifyEndOfFrame()
{
}

DREVOSUI_EXPORT void Drevos_DisplayError(const wchar_t* text, size_t /*flags*/)
{
	fprintf(stderr, "DrevosUI: error shown: %ls\n", text);
	std::lock_guard<std::mutex> lock(g_ErrorsMutex);
	g_Errors.push_back(text);
}

DREVOSUI_EXPORT void Drevos_ReportError()
{
}

// Asks the engine for the test counter's command and query.
DREVOSUI_EXPORT void Drevos_WantsTestMessages()
{
}
