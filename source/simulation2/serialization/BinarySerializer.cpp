#include "simulation2/serialization/BinarySerializer.h"

#include <cmath>
#include <vector>

#include <js/GCAPI.h>
#include <js/GCVector.h>
#include <js/friend/StackLimits.h>

#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "lib/debug.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	typedef JS::GCVector<JSObject*, 0, js::SystemAllocPolicy> ObjectVector;

	// Whether d is an integral value that the i32 form holds exactly: -0 and
	// NaN are not, nor anything outside the signed 32-bit range.
	bool IsExactInt32(double d, i32& out)
	{
		if (!(d >= -2147483648.0 && d <= 2147483647.0))
			return false;
		if (d != std::trunc(d))
			return false;
		if (d == 0 && std::signbit(d))
			return false;
		out = (i32)d;
		return true;
	}
}

// Identity hashing through the engine's cell hasher costs a unique-id table
// lookup (and an insertion) per object, which dominated the writing of
// states. Instead the objects sit in a rooted vector in tag order (tag t is
// element t-1), which keeps them alive and is updated by the collector when
// they move, and a plain address index over that vector is rebuilt whenever
// a collection (minor or major, either may move objects) has run since it
// was built. Between collections addresses are stable, and no collection can
// run between the lookup and the insertion below, since neither allocates
// on the script heap.
//
// The index is open addressing over tags: a slot holds the tag of an object
// (0 when free) and the object is read from the vector. At four bytes a slot
// it is a fifth of the size of a map from addresses to tags, and nearly every
// look-up is a miss (an object met for the first time) that touches only it.
struct CBinarySerializerScriptImpl::Backrefs
{
	explicit Backrefs(JSContext* cx) : objects(cx), gcNumber(JS_GetGCParameter(cx, JSGC_NUMBER))
	{
		Resize(1024);
	}

	void Refresh(JSContext* cx)
	{
		const u32 now = JS_GetGCParameter(cx, JSGC_NUMBER);
		if (now == gcNumber)
			return;
		gcNumber = now;
		Resize(slots.size());
	}

	// The tag of obj, or 0 with slot set to where its tag goes.
	u32 Find(JSObject* obj, size_t& slot) const
	{
		const ObjectVector& objs = objects.get();
		for (size_t i = Hash(obj);; i = (i + 1) & (slots.size() - 1))
		{
			const u32 tag = slots[i];
			if (tag == 0)
			{
				slot = i;
				return 0;
			}
			if (objs[tag - 1] == obj)
				return tag;
		}
	}

	// Appends obj (not yet known, its free slot from Find) as the next tag.
	u32 Add(JSObject* obj, size_t slot)
	{
		if (!objects.get().append(obj))
			throw std::bad_alloc();
		const u32 tag = (u32)objects.get().length();
		slots[slot] = tag;
		// At most half full, so that runs of taken slots stay short.
		if (tag * 2 > slots.size())
			Resize(slots.size() * 2);
		return tag;
	}

private:
	size_t Hash(JSObject* obj) const
	{
		return (size_t)(((u64)(uintptr_t)obj * 0x9E3779B97F4A7C15ull) >> shift);
	}

	void Resize(size_t capacity)
	{
		slots.assign(capacity, 0);
		shift = 64;
		for (size_t c = capacity; c > 1; c >>= 1)
			--shift;
		const ObjectVector& objs = objects.get();
		for (size_t t = 0; t < objs.length(); ++t)
		{
			size_t i = Hash(objs[t]);
			while (slots[i])
				i = (i + 1) & (capacity - 1);
			slots[i] = (u32)(t + 1);
		}
	}

public:
	JS::PersistentRooted<ObjectVector> objects;
	std::vector<u32> slots;	// a power of two of them
	unsigned shift = 64;
	u32 gcNumber;
};

CBinarySerializerScriptImpl::CBinarySerializerScriptImpl(ScriptInterface& scriptInterface, ISerializer& serializer)
	: m_ScriptInterface(scriptInterface), m_Serializer(serializer)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	m_ScriptBackrefs.reset(new Backrefs(rq.cx));
}

CBinarySerializerScriptImpl::~CBinarySerializerScriptImpl() = default;

void CBinarySerializerScriptImpl::HandleScriptVal(JS::HandleValue val)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	HandleValue(rq.cx, val);
}

void CBinarySerializerScriptImpl::WriteString(JSContext* cx, const char* name, JSString* str)
{
	// Read in place from the engine's own characters: states hold many short
	// strings, and copying each through a zero-filled buffer cost more than
	// writing it.
	JS::RootedString rooted(cx, str);
	JSLinearString* linear = JS_EnsureLinearString(cx, rooted);
	if (!linear)
	{
		JS_ClearPendingException(cx);
		throw KTERROR_Serialize_ScriptError("JS_GetStringCharsAndLength failed");
	}
	const size_t length = JS::GetLinearStringLength(linear);
	m_Serializer.NumberU32_Unbounded("string length", (u32)length);
	if (!length)
	{
		m_Serializer.RawBytes(name, nullptr, 0);
		return;
	}

	// Nothing below can run the collector: the writer only appends bytes.
	JS::AutoCheckCannotGC nogc;
	if (JS::LinearStringHasLatin1Chars(linear))
	{
		const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
		if (m_Units.size() < length)
			m_Units.resize(length);
		for (size_t i = 0; i < length; ++i)
			m_Units[i] = (char16_t)chars[i];
	}
	else
	{
		const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		m_Serializer.RawBytes(name, (const u8*)chars, length * 2);
		return;
#else
		if (m_Units.size() < length)
			m_Units.resize(length);
		std::copy(chars, chars + length, m_Units.begin());
#endif
	}
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	for (size_t i = 0; i < length; ++i)
		m_Units[i] = (char16_t)((m_Units[i] >> 8) | (m_Units[i] << 8));
#endif
	m_Serializer.RawBytes(name, (const u8*)m_Units.data(), length * 2);
}

void CBinarySerializerScriptImpl::WriteIndexName(const char* name, u32 index)
{
	// The text JS::ToString gives an index: its decimal digits.
	char16_t units[10];
	size_t length = 0;
	do
	{
		units[9 - length++] = (char16_t)(u'0' + index % 10);
		index /= 10;
	} while (index);
	m_Serializer.NumberU32_Unbounded("string length", (u32)length);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	for (size_t i = 10 - length; i < 10; ++i)
		units[i] = (char16_t)((units[i] >> 8) | (units[i] << 8));
#endif
	m_Serializer.RawBytes(name, (const u8*)(units + 10 - length), length * 2);
}

void CBinarySerializerScriptImpl::HandleValue(JSContext* cx, JS::HandleValue val)
{
	// A script can nest objects deeper than the native stack allows.
	js::AutoCheckRecursionLimit recursion(cx);
	if (!recursion.checkDontReport(cx))
		throw KTERROR_Serialize_ScriptError("too much recursion");

	// The classification of typeof, without its call for the common kinds.
	JSType type;
	if (val.isUndefined())
		type = JSTYPE_UNDEFINED;
	else if (val.isBoolean())
		type = JSTYPE_BOOLEAN;
	else if (val.isString())
		type = JSTYPE_STRING;
	else if (val.isNumber())
		type = JSTYPE_NUMBER;
	else if (val.isNull())
		type = JSTYPE_OBJECT;
	else
		type = JS_TypeOfValue(cx, val);

	switch (type)
	{
	case JSTYPE_UNDEFINED:
		m_Serializer.NumberU8_Unbounded("type", 0);
		return;

	case JSTYPE_BOOLEAN:
		m_Serializer.NumberU8_Unbounded("type", 7);
		m_Serializer.NumberU8_Unbounded("value", val.toBoolean() ? 1 : 0);
		return;

	case JSTYPE_STRING:
		m_Serializer.NumberU8_Unbounded("type", 4);
		WriteString(cx, "string", val.toString());
		return;

	case JSTYPE_NUMBER:
	{
		i32 i;
		if (val.isInt32())
		{
			m_Serializer.NumberU8_Unbounded("type", 5);
			m_Serializer.NumberI32_Unbounded("value", val.toInt32());
		}
		else if (IsExactInt32(val.toDouble(), i))
		{
			m_Serializer.NumberU8_Unbounded("type", 5);
			m_Serializer.NumberI32_Unbounded("value", i);
		}
		else
		{
			m_Serializer.NumberU8_Unbounded("type", 6);
			m_Serializer.NumberDouble_Unbounded("value", val.toDouble());
		}
		return;
	}

	case JSTYPE_OBJECT:
	{
		if (val.isNull())
		{
			m_Serializer.NumberU8_Unbounded("type", 1);
			return;
		}

		JS::RootedObject obj(cx, &val.toObject());

		Backrefs& backrefs = *m_ScriptBackrefs;
		backrefs.Refresh(cx);
		size_t slot;
		if (const u32 tag = backrefs.Find(obj.get(), slot))
		{
			m_Serializer.NumberU8_Unbounded("type", 8);
			m_Serializer.NumberU32_Unbounded("tag", tag);
			return;
		}
		backrefs.Add(obj.get(), slot);

		bool isArray = false;
		if (!JS::IsArrayObject(cx, obj, &isArray))
		{
			JS_ClearPendingException(cx);
			isArray = false;
		}
		m_Serializer.NumberU8_Unbounded("type", isArray ? 2 : 3);

		JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
		if (!JS_Enumerate(cx, obj, &ids))
		{
			JS_ClearPendingException(cx);
			throw KTERROR_Serialize_ScriptError("JS_Enumerate failed");
		}
		m_Serializer.NumberU32_Unbounded("num props", (u32)ids.length());

		JS::RootedValue idval(cx);
		JS::RootedValue propval(cx);
		for (size_t i = 0; i < ids.length(); ++i)
		{
			// Names are atoms already; array indices become their decimal text,
			// written here without making a script string of it.
			JSString* name = nullptr;
			if (ids[i].isInt() && ids[i].toInt() >= 0)
				WriteIndexName("prop name", (u32)ids[i].toInt());
			else if (ids[i].isString())
				name = ids[i].toString();
			else
			{
				if (!JS_IdToValue(cx, ids[i], &idval))
				{
					JS_ClearPendingException(cx);
					throw KTERROR_Serialize_ScriptError("JS_IdToValue failed");
				}
				name = JS::ToString(cx, idval);
				if (!name)
				{
					JS_ClearPendingException(cx);
					throw KTERROR_Serialize_ScriptError("JS_ValueToString failed");
				}
			}
			if (name)
				WriteString(cx, "prop name", name);

			if (!JS_GetPropertyById(cx, obj, ids[i], &propval))
			{
				JS_ClearPendingException(cx);
				throw KTERROR_Serialize_ScriptError("JS_LookupPropertyById failed");
			}
			HandleValue(cx, propval);
		}
		return;
	}

	case JSTYPE_FUNCTION:
		LOGERROR(L"Cannot serialise JS objects of type 'function'");
		throw KTERROR_Serialize_InvalidScriptValue();

	default:
		debug_warn(L"Invalid TypeOfValue");
		throw KTERROR_Serialize_InvalidScriptValue();
	}
}

CBinarySerializerBase::CBinarySerializerBase(ScriptInterface& scriptInterface)
	: m_ScriptImpl(new CBinarySerializerScriptImpl(scriptInterface, *this))
{
}

CBinarySerializerBase::~CBinarySerializerBase() = default;

void CBinarySerializerBase::PutScriptVal(const char* /*name*/, JS::HandleValue value)
{
	m_ScriptImpl->HandleScriptVal(value);
}
