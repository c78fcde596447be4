#ifndef INCLUDED_MESSAGETYPES
#define INCLUDED_MESSAGETYPES

// The native simulation messages (ids MT_* of Components.h).
//
// Each class holds its fields as public members, in the order its
// constructor takes them; its script form is a new object with one property
// per field under the field's name (fixed-point numbers as raw / 65536,
// entity lists as arrays). Scripts may send the types that can be built back
// from such an object (FromJSVal: null when a field is missing or does not
// convert); RenderSubmit, ProgressiveLoad and PathResult have no script form
// either way, and RangeUpdate none from script - those directions log a
// warning and give undefined / null.

#include <vector>

#include "maths/Fixed.h"
#include "simulation2/components/ICmpPathfinder.h"
#include "simulation2/system/Components.h"
#include "simulation2/system/Entity.h"
#include "simulation2/system/Message.h"

class CFrustum;
class SceneCollector;

#define DEFAULT_MESSAGE_IMPL(name) \
	int GetType() const override { return MT_##name; } \
	const char* GetScriptHandlerName() const override { return "On" #name; } \
	const char* GetScriptGlobalHandlerName() const override { return "OnGlobal" #name; } \
	void ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const override; \
	static CMessage* FromJSVal(ScriptInterface& scriptInterface, JS::HandleValue val);

// The start of a turn, before anything else of it.
class CMessageTurnStart : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(TurnStart)

	CMessageTurnStart() {}
};

// The turn's update, in four phases; turnLength in seconds.
class CMessageUpdate : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(Update)

	CMessageUpdate(CFixed turnLength) : turnLength(turnLength) {}

	CFixed turnLength;
};

// Formations move first, then units, so that units follow this turn's
// formation positions.
class CMessageUpdate_MotionFormation : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(Update_MotionFormation)

	CMessageUpdate_MotionFormation(CFixed turnLength) : turnLength(turnLength) {}

	CFixed turnLength;
};

class CMessageUpdate_MotionUnit : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(Update_MotionUnit)

	CMessageUpdate_MotionUnit(CFixed turnLength) : turnLength(turnLength) {}

	CFixed turnLength;
};

class CMessageUpdate_Final : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(Update_Final)

	CMessageUpdate_Final(CFixed turnLength) : turnLength(turnLength) {}

	CFixed turnLength;
};

// Each frame: frameTime in seconds since the previous frame; offset (0 to 1)
// how far the frame is between the last two turns. Floating point, so
// handlers must not let it touch the synchronised state.
class CMessageInterpolate : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(Interpolate)

	CMessageInterpolate(float frameTime, float offset) : frameTime(frameTime), offset(offset) {}

	float frameTime;
	float offset;
};

// Each frame: submit what the entity draws to the collector, culled against
// the frustum when culling is set.
class CMessageRenderSubmit : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(RenderSubmit)

	CMessageRenderSubmit(SceneCollector& collector, const CFrustum& frustum, bool culling)
		: collector(collector), frustum(frustum), culling(culling)
	{
	}

	SceneCollector& collector;
	const CFrustum& frustum;
	bool culling;
};

// One step of progressive loading: a handler adds its amount of work to
// *total and the work done to *progress, and does one slice of work (setting
// *progressed) only while *progressed is still false.
class CMessageProgressiveLoad : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(ProgressiveLoad)

	CMessageProgressiveLoad(bool* progressed, int* total, int* progress)
		: progressed(progressed), total(total), progress(progress)
	{
	}

	bool* progressed;
	int* total;
	int* progress;
};

// Posted to an entity when all its components exist.
class CMessageCreate : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(Create)

	CMessageCreate(entity_id_t entity) : entity(entity) {}

	entity_id_t entity;
};

// Posted to an entity just before its components are destroyed.
class CMessageDestroy : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(Destroy)

	CMessageDestroy(entity_id_t entity) : entity(entity) {}

	entity_id_t entity;
};

// The owner of entity changed from player from to player to (-1: none).
class CMessageOwnershipChanged : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(OwnershipChanged)

	CMessageOwnershipChanged(entity_id_t entity, i32 from, i32 to) : entity(entity), from(from), to(to) {}

	entity_id_t entity;
	i32 from;
	i32 to;
};

// The entity moved or turned (x, z, angle a), or left or entered the world.
class CMessagePositionChanged : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(PositionChanged)

	CMessagePositionChanged(entity_id_t entity, bool inWorld, CFixed x, CFixed z, CFixed a)
		: entity(entity), inWorld(inWorld), x(x), z(z), a(a)
	{
	}

	entity_id_t entity;
	bool inWorld;
	CFixed x, z, a;
};

// The entity started or stopped moving; error when the move failed.
class CMessageMotionChanged : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(MotionChanged)

	CMessageMotionChanged(bool starting, bool error) : starting(starting), error(error) {}

	bool starting;
	bool error;
};

// Entities that entered (added) or left (removed) the range query tag.
class CMessageRangeUpdate : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(RangeUpdate)

	CMessageRangeUpdate(u32 tag) : tag(tag) {}
	CMessageRangeUpdate(u32 tag, const std::vector<entity_id_t>& added, const std::vector<entity_id_t>& removed)
		: tag(tag), added(added), removed(removed)
	{
	}
	CMessageRangeUpdate(const CMessageRangeUpdate& other)
		: CMessage(other), tag(other.tag), added(other.added), removed(other.removed)
	{
	}
	CMessageRangeUpdate& operator=(const CMessageRangeUpdate& other)
	{
		CMessage::operator=(other);
		tag = other.tag;
		added = other.added;
		removed = other.removed;
		return *this;
	}

	u32 tag;
	std::vector<entity_id_t> added;
	std::vector<entity_id_t> removed;
};

// The terrain changed in the tile range [i0, i1] x [j0, j1].
class CMessageTerrainChanged : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(TerrainChanged)

	CMessageTerrainChanged(i32 i0, i32 j0, i32 i1, i32 j1) : i0(i0), j0(j0), i1(i1), j1(j1) {}

	i32 i0, j0, i1, j1;
};

class CMessageTerritoriesChanged : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(TerritoriesChanged)

	CMessageTerritoriesChanged() {}
};

// The path that request ticket asked for (copied with the message).
class CMessagePathResult : public CMessage
{
public:
	DEFAULT_MESSAGE_IMPL(PathResult)

	CMessagePathResult(u32 ticket, const ICmpPathfinder::Path& path) : ticket(ticket), path(path) {}

	u32 ticket;
	ICmpPathfinder::Path path;
};

#undef DEFAULT_MESSAGE_IMPL

// A new native message of type mtid (1 to 17) from a script value, owned by
// the caller; null when the value does not convert, for types without a
// script form and for any other id.
CMessage* CMessageFromJSVal(int mtid, ScriptInterface& scriptInterface, JS::HandleValue val);

#endif
