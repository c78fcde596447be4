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
#include <vector>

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
// Maps

QUERYSTRUCT(GenerateMap)
	Shareable<std::wstring> script;	// random map script name
	Shareable<std::string> settings;	// JSON
	int status = 0;	// out: 0 success, -1 failure
};

MESSAGESTRUCT(LoadMap)
	Shareable<std::wstring> filename;	// with or without ".kmp"
};

MESSAGESTRUCT(SaveMap)
	Shareable<std::wstring> filename;	// below "maps/scenarios"
};

QUERYSTRUCT(GetMapSettings)
	Shareable<std::string> settings;	// out: JSON
};

struct dSetMapSettings
{
	Shareable<std::string> settings;	// JSON
};

MESSAGESTRUCT(LoadPlayerSettings)
	bool newPlayers = false;
};

QUERYSTRUCT(GetMapSizes)
	Shareable<std::string> sizes;	// out: JSON
};

QUERYSTRUCT(GetRMSData)
	Shareable<std::vector<std::string>> data;	// out: one JSON text per file
};

struct dResizeMap
{
	int tiles;	// per side
};

//-----------------------------------------------------------------------------
// Objects: ids are entity ids in the low 32 bits (0 none).

typedef uint64_t ObjectID;

struct sObjectSettings
{
	SHAREABLE_STRUCT;
	int64_t player = 0;	// only the low 32 bits are used
	Shareable<std::vector<std::wstring>> selections;
	Shareable<std::vector<std::vector<std::wstring>>> variantGroups;
};

struct sObjectsListItem
{
	SHAREABLE_STRUCT;
	Shareable<std::wstring> id;	// template name
	Shareable<std::wstring> name;	// display name
	int type = 0;	// 0 entity template, 1 bare actor
};

QUERYSTRUCT(GetObjectsList)
	Shareable<std::vector<sObjectsListItem>> objects;	// out
};

MESSAGESTRUCT(ObjectPreview)
	Shareable<std::wstring> id;
	sObjectSettings settings;
	Position position;
	bool useTarget = false;
	Position target;
	float angle = 0.f;	// radians
};

struct dCreateObject
{
	Shareable<std::wstring> id;
	sObjectSettings settings;
	Position position;
	bool useTarget;
	Position target;
	float angle;
};

QUERYSTRUCT(PickObject)
	Position position;
	ObjectID id = 0;	// out
	int offsetX = 0;	// out: object's ground point minus the cursor, pixels
	int offsetY = 0;	// out
};

struct dMoveObject
{
	ObjectID id;
	Position position;
};

struct dRotateObject
{
	ObjectID id;
	bool useTarget;
	Position target;
	float angle;
};

struct dDeleteObjects
{
	Shareable<std::vector<ObjectID>> ids;
};

MESSAGESTRUCT(SetSelectionPreview)
	Shareable<std::vector<ObjectID>> ids;
};

QUERYSTRUCT(GetObjectSettings)
	int view = 0;	// 0 none, 1 game, 2 actor
	ObjectID id = 0;
	sObjectSettings settings;	// out
};

struct dSetObjectSettings
{
	int view;
	ObjectID id;
	sObjectSettings settings;
};

QUERYSTRUCT(GetPlayerObjects)
	int player = 0;
	Shareable<std::vector<ObjectID>> ids;	// out
};

//-----------------------------------------------------------------------------
// Player data: JSON texts as the simulation reads them

QUERYSTRUCT(GetCivData)
	Shareable<std::vector<std::string>> data;	// out: one per civilisation file
};

QUERYSTRUCT(GetPlayerDefaults)
	Shareable<std::string> defaults;	// out
};

QUERYSTRUCT(GetAIData)
	Shareable<std::string> data;	// out
};

//-----------------------------------------------------------------------------
// Triggers: the engine keeps none, so only the records' shapes matter (a
// command frees its whole tree).

struct sTriggerCondition
{
	SHAREABLE_STRUCT;
	Shareable<std::wstring> name;
	Shareable<std::wstring> functionName;
	Shareable<std::wstring> displayName;
	Shareable<std::vector<std::wstring>> parameters;
	int linkLogic = 0;
	bool negated = false;
};

struct sTriggerEffect
{
	SHAREABLE_STRUCT;
	Shareable<std::wstring> name;
	Shareable<std::wstring> functionName;
	Shareable<std::wstring> displayName;
	Shareable<std::vector<std::wstring>> parameters;
};

struct sTrigger
{
	SHAREABLE_STRUCT;
	Shareable<std::wstring> name;
	Shareable<std::wstring> group;
	Shareable<std::vector<sTriggerCondition>> conditions;
	Shareable<std::vector<sTriggerEffect>> effects;
	Shareable<std::vector<int>> logicNots;
	Shareable<std::vector<int>> logicBlocks;
	Shareable<std::vector<int>> logicBlockEnds;
	bool active = true;
	float timeValue = 0.f;
	int maxRunCount = 0;
};

struct sTriggerGroup
{
	SHAREABLE_STRUCT;
	Shareable<std::wstring> parentName;
	Shareable<std::wstring> name;
	Shareable<std::vector<std::wstring>> children;
	Shareable<std::vector<sTrigger>> triggers;
};

QUERYSTRUCT(GetTriggerData)
	Shareable<std::vector<sTriggerGroup>> groups;	// out (left as sent)
};

QUERYSTRUCT(GetTriggerChoices)
	Shareable<std::wstring> name;
	Shareable<std::vector<std::wstring>> choices;	// out (left as sent)
	Shareable<std::vector<std::wstring>> translations;	// out (left as sent)
};

MESSAGESTRUCT(TriggerToggleSelector)
	bool enable = false;
};

struct dSetAllTriggers
{
	Shareable<std::vector<sTriggerGroup>> groups;
};

QUERYSTRUCT(GetWorldPosition)
	int x = 0;
	int y = 0;
	Position position;	// out: world kind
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
