/*
 * Turns simulation messages into script objects and back. Two small helpers do the work: one
 * builds an object field by field, the other reads the fields back, and both carry a sticky ok
 * flag that is checked once at the end. The macros tie the helpers to the message classes and take
 * each script property's name from the C++ field. CMessageFromJSVal, at the end, picks the right
 * reader from a message type id and hands back a newly allocated message or null. Some messages
 * have a direction that only logs a warning and yields undefined or null.
 */
#include "simulation2/MessageTypes.h"

#include "kt/CLogger.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/scripting/EngineScriptConversions.h"

// Each script form is a plain object with one property per field. ToJSVal
// gives undefined when the object or any property cannot be made; FromJSVal
// gives null unless the value is an object whose every field is readable and
// converts.

namespace
{
	// Starts a script form: rq.cx and obj for the property writes.
	struct ObjectBuilder
	{
		ObjectBuilder(ScriptInterface& scriptInterface)
			: rq(scriptInterface), obj(rq.cx, JS_NewPlainObject(rq.cx)), ok(obj != nullptr)
		{
			// A failure is reported through ok alone; an exception left pending would surface in
			// some later, unrelated script call.
			if (!ok)
				JS_ClearPendingException(rq.cx);
		}

		// Once ok is false this does nothing, so callers can chain calls without testing each one.
		template<typename T>
		void Set(const char* name, const T& value)
		{
			if (!ok)
				return;
			// Rooted because the conversion and the property definition can both allocate, and so
			// run the collector.
			JS::RootedValue v(rq.cx);
			ScriptInterface::ToJSVal(rq.cx, &v, value);
			// Defines an own enumerable property, so script code that enumerates the message sees
			// the field.
			if (!JS_DefineProperty(rq.cx, obj, name, v, JSPROP_ENUMERATE))
			{
				JS_ClearPendingException(rq.cx);
				ok = false;
			}
		}

		// An object with only some of its fields is dropped here, so scripts never see a
		// half-filled message.
		void Finish(JS::MutableHandleValue ret)
		{
			if (ok)
				ret.setObject(*obj);
			else
				ret.setUndefined();
		}

		// The order of these members matters: obj and ok are initialised from those before them,
		// and on destruction the root must go before the request whose context it uses.
		ScriptInterface::Request rq;
		JS::RootedObject obj;
		bool ok;
	};

	// Reads the fields of a script form in order; the first failure sticks.
	struct ObjectReader
	{
		// Null does not count as an object here, so it fails like undefined or a number. obj then
		// stays null, which is why Get tests ok before touching it.
		ObjectReader(ScriptInterface& scriptInterface, JS::HandleValue val)
			: rq(scriptInterface), obj(rq.cx), ok(val.isObject())
		{
			if (ok)
				obj = &val.toObject();
		}

		// On failure out may hold anything the conversion left there, so it is usable only after
		// ok has been checked.
		template<typename T>
		void Get(const char* name, T& out)
		{
			if (!ok)
				return;
			// A missing field fails even where undefined would convert (to 0).
			bool found = false;
			JS::RootedValue v(rq.cx);
			// The order is needed: found is valid only if the look-up succeeded, and v only if the
			// read did. Inherited properties count as present too.
			if (!JS_HasProperty(rq.cx, obj, name, &found) || !found || !JS_GetProperty(rq.cx, obj, name, &v) ||
				!ScriptInterface::FromJSVal(rq.cx, v, out))
				ok = false;
		}

		ScriptInterface::Request rq;
		JS::RootedObject obj;
		bool ok;
	};
}

#define TOJSVAL_SETUP() \
	ObjectBuilder b(scriptInterface);
// The stringised field name becomes the property name, so renaming the C++ field also changes what
// scripts see.
#define SET_MSG_PROPERTY(name) \
	b.Set(#name, this->name);
#define TOJSVAL_FINISH() \
	b.Finish(ret);

#define FROMJSVAL_SETUP() \
	ObjectReader r(scriptInterface, val);
// Declares a local named after the field, for the constructor call that follows. It is
// value-initialised, so it has a defined value even when Get skips it after an earlier failure.
#define GET_MSG_PROPERTY(type, name) \
	type name = type(); \
	r.Get(#name, name);
// Must come before the message is allocated, so that a failed read has nothing to free.
#define FROMJSVAL_CHECK() \
	if (!r.ok) \
		return nullptr;

////////////////////////////////

void CMessageTurnStart::ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const
{
	TOJSVAL_SETUP();
	TOJSVAL_FINISH();
}

CMessage* CMessageTurnStart::FromJSVal(ScriptInterface&, JS::HandleValue)
{
	// The value is not looked at: with no fields to read, even undefined gives a message.
	return new CMessageTurnStart();
}

////////////////////////////////

#define MESSAGE_1(name, t0, a0) \
	void CMessage##name::ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const \
	{ \
		TOJSVAL_SETUP(); \
		SET_MSG_PROPERTY(a0); \
		TOJSVAL_FINISH(); \
	} \
	CMessage* CMessage##name::FromJSVal(ScriptInterface& scriptInterface, JS::HandleValue val) \
	{ \
		FROMJSVAL_SETUP(); \
		GET_MSG_PROPERTY(t0, a0); \
		FROMJSVAL_CHECK(); \
		return new CMessage##name(a0); \
	}

// Each line generates both directions for a message with one field. For example, an Update whose
// turnLength is raw 32768 becomes {turnLength: 0.5}, and reading that object gives raw 32768
// again.
MESSAGE_1(Update, CFixed, turnLength)
MESSAGE_1(Update_MotionFormation, CFixed, turnLength)
MESSAGE_1(Update_MotionUnit, CFixed, turnLength)
MESSAGE_1(Update_Final, CFixed, turnLength)
MESSAGE_1(Create, entity_id_t, entity)
MESSAGE_1(Destroy, entity_id_t, entity)

////////////////////////////////

void CMessageInterpolate::ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const
{
	TOJSVAL_SETUP();
	SET_MSG_PROPERTY(frameTime);
	SET_MSG_PROPERTY(offset);
	TOJSVAL_FINISH();
}

CMessage* CMessageInterpolate::FromJSVal(ScriptInterface& scriptInterface, JS::HandleValue val)
{
	FROMJSVAL_SETUP();
	GET_MSG_PROPERTY(float, frameTime);
	GET_MSG_PROPERTY(float, offset);
	FROMJSVAL_CHECK();
	return new CMessageInterpolate(frameTime, offset);
}

////////////////////////////////

void CMessageRenderSubmit::ToJSVal(ScriptInterface&, JS::MutableHandleValue ret) const
{
	LOGWARNING(L"CMessageRenderSubmit::ToJSVal not implemented");
	ret.setUndefined();
}

CMessage* CMessageRenderSubmit::FromJSVal(ScriptInterface&, JS::HandleValue)
{
	LOGWARNING(L"CMessageRenderSubmit::FromJSVal not implemented");
	return nullptr;
}

////////////////////////////////

void CMessageProgressiveLoad::ToJSVal(ScriptInterface&, JS::MutableHandleValue ret) const
{
	LOGWARNING(L"CMessageProgressiveLoad::ToJSVal not implemented");
	ret.setUndefined();
}

CMessage* CMessageProgressiveLoad::FromJSVal(ScriptInterface&, JS::HandleValue)
{
	LOGWARNING(L"CMessageProgressiveLoad::FromJSVal not implemented");
	return nullptr;
}

////////////////////////////////

void CMessageOwnershipChanged::ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const
{
	TOJSVAL_SETUP();
	SET_MSG_PROPERTY(entity);
	SET_MSG_PROPERTY(from);
	SET_MSG_PROPERTY(to);
	TOJSVAL_FINISH();
}

CMessage* CMessageOwnershipChanged::FromJSVal(ScriptInterface& scriptInterface, JS::HandleValue val)
{
	FROMJSVAL_SETUP();
	GET_MSG_PROPERTY(entity_id_t, entity);
	GET_MSG_PROPERTY(i32, from);
	GET_MSG_PROPERTY(i32, to);
	FROMJSVAL_CHECK();
	// from and to have the same type, so swapping them here would still compile.
	return new CMessageOwnershipChanged(entity, from, to);
}

////////////////////////////////

void CMessagePositionChanged::ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const
{
	TOJSVAL_SETUP();
	SET_MSG_PROPERTY(entity);
	SET_MSG_PROPERTY(inWorld);
	SET_MSG_PROPERTY(x);
	SET_MSG_PROPERTY(z);
	SET_MSG_PROPERTY(a);
	TOJSVAL_FINISH();
}

// All five fields are required whatever inWorld says: {entity: 5, inWorld: false} gives null
// because x is missing.
CMessage* CMessagePositionChanged::FromJSVal(ScriptInterface& scriptInterface, JS::HandleValue val)
{
	FROMJSVAL_SETUP();
	GET_MSG_PROPERTY(entity_id_t, entity);
	GET_MSG_PROPERTY(bool, inWorld);
	GET_MSG_PROPERTY(CFixed, x);
	GET_MSG_PROPERTY(CFixed, z);
	GET_MSG_PROPERTY(CFixed, a);
	FROMJSVAL_CHECK();
	return new CMessagePositionChanged(entity, inWorld, x, z, a);
}

////////////////////////////////

void CMessageMotionChanged::ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const
{
	TOJSVAL_SETUP();
	SET_MSG_PROPERTY(starting);
	SET_MSG_PROPERTY(error);
	TOJSVAL_FINISH();
}

CMessage* CMessageMotionChanged::FromJSVal(ScriptInterface& scriptInterface, JS::HandleValue val)
{
	FROMJSVAL_SETUP();
	GET_MSG_PROPERTY(bool, starting);
	GET_MSG_PROPERTY(bool, error);
	FROMJSVAL_CHECK();
	return new CMessageMotionChanged(starting, error);
}

////////////////////////////////

void CMessageRangeUpdate::ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const
{
	TOJSVAL_SETUP();
	SET_MSG_PROPERTY(tag);
	SET_MSG_PROPERTY(added);
	SET_MSG_PROPERTY(removed);
	TOJSVAL_FINISH();
}

CMessage* CMessageRangeUpdate::FromJSVal(ScriptInterface&, JS::HandleValue)
{
	// This message goes to scripts only; reading one back always gives null.
	LOGWARNING(L"CMessageRangeUpdate::FromJSVal not implemented");
	return nullptr;
}

////////////////////////////////

void CMessageTerrainChanged::ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const
{
	TOJSVAL_SETUP();
	SET_MSG_PROPERTY(i0);
	SET_MSG_PROPERTY(j0);
	SET_MSG_PROPERTY(i1);
	SET_MSG_PROPERTY(j1);
	TOJSVAL_FINISH();
}

CMessage* CMessageTerrainChanged::FromJSVal(ScriptInterface& scriptInterface, JS::HandleValue val)
{
	FROMJSVAL_SETUP();
	GET_MSG_PROPERTY(i32, i0);
	GET_MSG_PROPERTY(i32, j0);
	GET_MSG_PROPERTY(i32, i1);
	GET_MSG_PROPERTY(i32, j1);
	FROMJSVAL_CHECK();
	// Four integers of one type: the order i0, j0, i1, j1 is kept by hand, with no help from the
	// compiler.
	return new CMessageTerrainChanged(i0, j0, i1, j1);
}

////////////////////////////////

void CMessageTerritoriesChanged::ToJSVal(ScriptInterface& scriptInterface, JS::MutableHandleValue ret) const
{
	TOJSVAL_SETUP();
	TOJSVAL_FINISH();
}

CMessage* CMessageTerritoriesChanged::FromJSVal(ScriptInterface&, JS::HandleValue)
{
	return new CMessageTerritoriesChanged();
}

////////////////////////////////

void CMessagePathResult::ToJSVal(ScriptInterface&, JS::MutableHandleValue ret) const
{
	LOGWARNING(L"CMessagePathResult::ToJSVal not implemented");
	ret.setUndefined();
}

CMessage* CMessagePathResult::FromJSVal(ScriptInterface&, JS::HandleValue)
{
	LOGWARNING(L"CMessagePathResult::FromJSVal not implemented");
	return nullptr;
}

////////////////////////////////

CMessage* CMessageFromJSVal(int mtid, ScriptInterface& scriptInterface, JS::HandleValue val)
{
	// The cases come from including the type list with its three macros defined for this spot, so
	// a message added to the list gets its case here and must have a FromJSVal.
	switch (mtid)
	{
// MESSAGE(Update) becomes case MT_Update, returning CMessageUpdate::FromJSVal(scriptInterface,
// val).
#define MESSAGE(name) case MT_##name: return CMessage##name::FromJSVal(scriptInterface, val);
// Interfaces and components share the list but have no message to read, so their entries expand to
// nothing.
#define INTERFACE(name)
#define COMPONENT(name)
#include "simulation2/TypeList.h"
#undef COMPONENT
#undef INTERFACE
#undef MESSAGE
	// An id outside the list gives null with no log line, which the caller cannot tell from a
	// failed conversion.
	default:
		return nullptr;
	}
}
