#ifndef INCLUDED_DREVOS_MESSAGES
#define INCLUDED_DREVOS_MESSAGES

// The records that the editor's user interface and the engine exchange: the
// message and query bases, the passer they travel through, and the record of
// every message, query and command data that stands so far.
//
// Both sides compile this header and must agree on each layout: the record's
// table pointer takes bytes 0-7, a message's fields start at byte 8, a query's
// at 16 (after m_Semaphore), a command's data record at 0. Fields follow in
// declaration order at their natural alignment. Header-only.

#include <cstdint>
#include <string>

#include "tools/drevos/GameInterface/Shareable.h"

namespace DrevosMessage {

class IMessage
{
public:
	enum Type
	{
		Message = 0,
		Query = 1
	};

	virtual const char* GetName() const = 0;
	virtual ~IMessage() {}
	virtual Type GetType() const = 0;
};

// Every query derives from this: the waiting side's semaphore (null while the
// query is not queued) comes first.
class QueryMessage : public IMessage
{
public:
	QueryMessage() : m_Semaphore(nullptr) {}
	Type GetType() const override { return Query; }
	void* m_Semaphore;
};

class MessagePasser
{
public:
	virtual ~MessagePasser() {}
	// Queues a plain message and returns at once; the engine frees it.
	virtual void Add(IMessage* msg) = 0;
	// The oldest queued record, or null.
	virtual IMessage* Retrieve() = 0;
	// Queues a query and blocks until the engine has answered it; the caller
	// then reads and frees it. timeoutCallback is not used.
	virtual void Query(QueryMessage* qry, void (*timeoutCallback)()) = 0;
};

struct Colour
{
	Colour() : r(0), g(0), b(0) {}
	Colour(unsigned char r_, unsigned char g_, unsigned char b_) : r(r_), g(g_), b(b_) {}
	unsigned char r, g, b;
};

}	// namespace DrevosMessage

#include "tools/drevos/GameInterface/Position.h"

// MESSAGESTRUCT(N) opens the record mN of the message N, QUERYSTRUCT(N) the
// record qN of the query N; the fields and "};" follow.
#define MESSAGESTRUCT(N) \
	struct m##N : public DrevosMessage::IMessage \
	{ \
		const char* GetName() const override { return #N; } \
		Type GetType() const override { return IMessage::Message; }

#define QUERYSTRUCT(N) \
	struct q##N : public DrevosMessage::QueryMessage \
	{ \
		const char* GetName() const override { return #N; }

namespace DrevosMessage {

//-----------------------------------------------------------------------------
// Command control

MESSAGESTRUCT(DoCommand)
	mDoCommand() : data(nullptr) {}
	mDoCommand(const std::string& name_, void* data_) : name(name_), data(data_) {}
	Shareable<std::string> name;	// without the "c"
	void* data;	// the command's data record, which passes to the command
};

MESSAGESTRUCT(UndoCommand)
};

MESSAGESTRUCT(RedoCommand)
};

MESSAGESTRUCT(MergeCommand)
};

//-----------------------------------------------------------------------------
// Set-up and end, views

MESSAGESTRUCT(Init)
};

MESSAGESTRUCT(InitGraphics)
};

MESSAGESTRUCT(Shutdown)
};

MESSAGESTRUCT(RenderEnable)
	int view = 0;	// 0 none, 1 game, 2 actor
};

MESSAGESTRUCT(SetViewParamB)
	int view = 0;
	Shareable<std::wstring> name;
	bool value = false;
};

MESSAGESTRUCT(SetViewParamC)
	int view = 0;
	Shareable<std::wstring> name;
	Colour value;
};

MESSAGESTRUCT(SetViewParamS)
	int view = 0;
	Shareable<std::wstring> name;
	Shareable<std::wstring> value;
};

MESSAGESTRUCT(SetCanvas)
	void* canvas = nullptr;
};

MESSAGESTRUCT(ResizeScreen)
	int width = 0;
	int height = 0;
};

MESSAGESTRUCT(RenderStyle)
	bool wireframe = false;
};

MESSAGESTRUCT(SetActorViewer)
	Shareable<std::wstring> id;
	Shareable<std::wstring> animation;
	float speed = 0.f;
	bool flushcache = false;
};

QUERYSTRUCT(Exit)
};

//-----------------------------------------------------------------------------
// Camera control

MESSAGESTRUCT(ScrollConstant)
	int view = 0;	// not read
	int dir = 0;	// an index of the loop's scroll speeds
	float speed = 0.f;
};

MESSAGESTRUCT(Scroll)
	int view = 0;
	int type = 0;	// 0 from, 1 to
	Position position;
};

MESSAGESTRUCT(SmoothZoom)
	int view = 0;
	float amount = 0.f;
};

MESSAGESTRUCT(RotateAround)
	int view = 0;
	int type = 0;	// 0 from, 1 to
	Position position;
};

MESSAGESTRUCT(LookAt)
	int view = 0;
	Position position;	// the eye
	Position target;
};

MESSAGESTRUCT(CameraReset)
};

// A point in world units and Euler angles in degrees.
struct sCameraPose
{
	float posX = 0.f, posY = 0.f, posZ = 0.f;
	float rotX = 0.f, rotY = 0.f, rotZ = 0.f;
};

QUERYSTRUCT(GetView)
	sCameraPose info;
};

MESSAGESTRUCT(SetView)
	sCameraPose info;	// only the position is read
};

//-----------------------------------------------------------------------------
// Miscellaneous

QUERYSTRUCT(Ping)
};

MESSAGESTRUCT(GuiCharEvent)
	int sdlKey = 0;
	int unichar = 0;
};

MESSAGESTRUCT(GuiKeyEvent)
	int sdlKey = 0;
	int unichar = 0;
	bool pressed = false;
};

MESSAGESTRUCT(GuiMouseMotionEvent)
	Position position;
};

MESSAGESTRUCT(GuiMouseButtonEvent)
	int button = 0;
	bool pressed = false;
	Position position;
};

MESSAGESTRUCT(SimPlay)
	float speed = 0.f;	// 0 pauses
};

MESSAGESTRUCT(MessageTrace)
	bool enable = false;
};

QUERYSTRUCT(SimStateDebugDump)
	bool binary = false;
	Shareable<std::wstring> dump;	// out
};

MESSAGESTRUCT(SimStateSave)
	Shareable<std::wstring> label;
};

MESSAGESTRUCT(SimStateRestore)
	Shareable<std::wstring> label;
};

MESSAGESTRUCT(GuiSwitchPage)
	Shareable<std::wstring> page;
};

MESSAGESTRUCT(JavaScript)
	Shareable<std::wstring> code;
};

MESSAGESTRUCT(Screenshot)
	int tiles = 0;	// per side
};

// One recorded frame: width x height pixels of r, g, b, top row first. The
// engine's buffer, valid during the callback only.
struct sRecordedFrame
{
	void* buffer;
};

QUERYSTRUCT(CinemaRecord)
	Shareable<std::wstring> path;
	int framerate = 0;
	float duration = 0.f;
	int width = 0;
	int height = 0;
	void (*callback)(const sRecordedFrame&, void*) = nullptr;
	void* callbackData = nullptr;
};

//-----------------------------------------------------------------------------
// For the stand-in UI library's scripts only (registered when the library asks
// for them): a counter that commands change, and its query.

struct dTestAdd
{
	int delta;
};

QUERYSTRUCT(GetTestValue)
	int value = 0;
};

}	// namespace DrevosMessage

#endif
