#include "simulation2/serialization/StdDeserializer.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>

#include <js/GCVector.h>
#include <js/friend/StackLimits.h>

#include "kt/Errors.h"
#include "lib/debug.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	typedef JS::GCVector<JSObject*, 0, js::SystemAllocPolicy> ObjectVector;
	typedef JS::GCVector<jsid, 0, js::SystemAllocPolicy> KeyVector;

	const u8 SCRIPT_TYPE_MAX = 8;
}

// Tag t is the element t-1: tags are handed out densely from 1. The vector
// is a root, so its objects stay alive and are updated when they move.
struct CStdDeserializer::Backrefs
{
	explicit Backrefs(JSContext* cx) : objects(cx), keys(cx)
	{
		// As many as the last state had: states are loaded again and again at
		// nearly the same size, and growing the vector copies it each time.
		const u32 hint = s_LastObjectCount.load(std::memory_order_relaxed);
		if (hint && !objects.get().reserve(hint))
			throw std::bad_alloc();
	}

	void Clear()
	{
		if (objects.get().length())
			s_LastObjectCount.store((u32)objects.get().length(), std::memory_order_relaxed);
		objects.get().clear();
	}

	// The key of a stored property name, atomised once per loader: a state
	// repeats the same few names for every object, and the engine would
	// otherwise hash and look up each one again.
	bool Key(JSContext* cx, const std::u16string& name, JS::MutableHandleId out)
	{
		std::unordered_map<std::u16string, size_t>::const_iterator it = keyIndex.find(name);
		if (it != keyIndex.end())
		{
			out.set(keys.get()[it->second]);
			return true;
		}
		// Atomised, then made a key as the engine makes any name one (an
		// index-like name becomes an integer key, as JS_DefineUCProperty
		// would make it).
		JS::RootedString atom(cx, JS_AtomizeUCStringN(cx, name.data(), name.length()));
		if (!atom || !JS_StringToId(cx, atom, out))
			return false;
		if (!keys.get().append(out.get()))
			throw std::bad_alloc();
		keyIndex.emplace(name, keys.get().length() - 1);
		return true;
	}

	JS::PersistentRooted<ObjectVector> objects;
	JS::PersistentRooted<KeyVector> keys;
	std::unordered_map<std::u16string, size_t> keyIndex;
	static std::atomic<u32> s_LastObjectCount;
};

std::atomic<u32> CStdDeserializer::Backrefs::s_LastObjectCount(0);

CStdDeserializer::CStdDeserializer(ScriptInterface& scriptInterface, std::istream& stream)
	: m_ScriptInterface(scriptInterface), m_Stream(stream)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	m_ScriptBackrefs.reset(new Backrefs(rq.cx));
}

CStdDeserializer::~CStdDeserializer()
{
	FreeScriptBackrefs();
}

void CStdDeserializer::Get(u8* data, size_t len)
{
	// Straight from the stream buffer: values are a few bytes each, and the
	// sentry of istream::read cost more than the copy. The stream's state
	// ends as read would leave it.
	if (!m_Stream.good())
	{
		m_Stream.setstate(std::ios_base::failbit);
		throw KTERROR_Deserialize_ReadFailed();
	}
	std::streambuf* buf = m_Stream.rdbuf();
	if (!buf || buf->sgetn((char*)data, (std::streamsize)len) != (std::streamsize)len)
	{
		m_Stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
		throw KTERROR_Deserialize_ReadFailed();
	}
}

std::istream& CStdDeserializer::GetStream()
{
	return m_Stream;
}

void CStdDeserializer::AddScriptBackref(JSObject* obj)
{
	ObjectVector& objects = m_ScriptBackrefs->objects.get();
	if (!objects.append(obj))
		throw KTERROR_Deserialize_ScriptError("JS_AddRoot failed");
}

JSObject* CStdDeserializer::GetScriptBackref(u32 tag)
{
	const ObjectVector& objects = m_ScriptBackrefs->objects.get();
	if (tag == 0 || tag > objects.length())
		return nullptr;
	return objects[tag - 1];
}

void CStdDeserializer::FreeScriptBackrefs()
{
	if (m_ScriptBackrefs)
		m_ScriptBackrefs->Clear();
}

void CStdDeserializer::ReadStringUTF16(std::u16string& out)
{
	u32 length;
	NumberU32_Unbounded("string length", length);
	// Read in bounded pieces, so that a damaged count fails on the short
	// stream rather than on a huge allocation.
	out.clear();
	const u32 chunk = 64 * 1024;
	while (length)
	{
		const u32 n = std::min(length, chunk);
		const size_t old = out.size();
		out.resize(old + n);
		Get((u8*)&out[old], (size_t)n * 2);
		length -= n;
	}
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	for (char16_t& u : out)
		u = (char16_t)((u >> 8) | (u << 8));
#endif
}

void CStdDeserializer::ReadScriptVal(JSContext* cx, JS::HandleObject appendTo, JS::MutableHandleValue out)
{
	// Nesting comes from the input (saved games, peers' commands): bound it
	// by the native stack instead of crashing.
	js::AutoCheckRecursionLimit recursion(cx);
	if (!recursion.checkDontReport(cx))
		throw KTERROR_Deserialize_ScriptError("too much recursion");

	u8 type;
	NumberU8_Unbounded("type", type);
	if (type > SCRIPT_TYPE_MAX)
		throw KTERROR_Deserialize_OutOfBounds();

	switch (type)
	{
	case 0:
		out.setUndefined();
		return;

	case 1:
		out.setNull();
		return;

	case 2:
	case 3:
	{
		JS::RootedObject obj(cx, appendTo);
		const bool fresh = !obj;
		if (fresh)
		{
			if (type == 2)
				obj = JS::NewArrayObject(cx, 0);
			else
				obj = JS_NewPlainObject(cx);
			if (!obj)
			{
				JS_ClearPendingException(cx);
				throw KTERROR_Deserialize_ScriptError();
			}
		}

		// Before the properties, so that the tags follow the writer's
		// pre-order numbering and self-references resolve.
		AddScriptBackref(obj);

		u32 numProps;
		NumberU32_Unbounded("num props", numProps);
		std::u16string name;
		JS::RootedValue propval(cx);
		JS::RootedId key(cx);
		for (u32 i = 0; i < numProps; ++i)
		{
			ReadStringUTF16(name);
			ReadScriptVal(cx, nullptr, &propval);
			// Objects of our own get their properties defined, so that a
			// stored own property named "__proto__" stays a property instead
			// of replacing the prototype; onto an existing object the stored
			// properties are assigned.
			bool ok = m_ScriptBackrefs->Key(cx, name, &key);
			if (ok && fresh)
				ok = JS_DefinePropertyById(cx, obj, key, propval, JSPROP_ENUMERATE);
			else if (ok)
				ok = JS_SetPropertyById(cx, obj, key, propval);
			if (!ok)
			{
				JS_ClearPendingException(cx);
				throw KTERROR_Deserialize_ScriptError();
			}
		}
		out.setObject(*obj);
		return;
	}

	case 4:
	{
		JS::RootedString str(cx);
		std::u16string units;
		ReadStringUTF16(units);
		str = JS_NewUCStringCopyN(cx, units.data(), units.length());
		if (!str)
		{
			JS_ClearPendingException(cx);
			throw KTERROR_Deserialize_ScriptError("JS_NewUCStringCopyN failed");
		}
		out.setString(str);
		return;
	}

	case 5:
	{
		i32 value;
		NumberI32("value", value, (i32)-2147483647 - 1, 2147483647);
		out.setInt32(value);
		return;
	}

	case 6:
	{
		double value;
		NumberDouble_Unbounded("value", value);
		// A NaN payload from the stream must never become a boxed pointer:
		// on this hardware the engine stores doubles' bits as they are, so
		// NaN is made canonical here (NumberValue keeps integral values as
		// integers).
		out.set(JS::NumberValue(JS::CanonicalizeNaN(value)));
		return;
	}

	case 7:
	{
		u8 value;
		NumberU8("value", value, 0, 1);
		out.setBoolean(value != 0);
		return;
	}

	case 8:
	{
		u32 tag;
		NumberU32_Unbounded("tag", tag);
		JSObject* obj = GetScriptBackref(tag);
		if (!obj)
			throw KTERROR_Deserialize_ScriptError("Invalid backref tag");
		out.setObject(*obj);
		return;
	}
	}
}

void CStdDeserializer::ScriptVal(const char* /*name*/, JS::MutableHandleValue out)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	ReadScriptVal(rq.cx, nullptr, out);
}

void CStdDeserializer::ScriptVal(const char* /*name*/, CScriptVal& out)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	JS::RootedValue val(rq.cx);
	ReadScriptVal(rq.cx, nullptr, &val);
	out.set(val);
}

void CStdDeserializer::ScriptVal(const char* /*name*/, CScriptValRooted& out)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	JS::RootedValue val(rq.cx);
	ReadScriptVal(rq.cx, nullptr, &val);
	out = CScriptValRooted(rq.cx, val);
}

void CStdDeserializer::ScriptObjectAppend(const char* /*name*/, JS::HandleValue objectVal)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	if (!objectVal.isObject())
		throw KTERROR_Deserialize_ScriptError();
	JS::RootedObject obj(rq.cx, &objectVal.toObject());
	JS::RootedValue val(rq.cx);
	ReadScriptVal(rq.cx, obj, &val);
}

void CStdDeserializer::ScriptString(const char* /*name*/, JS::MutableHandleString out)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	std::u16string units;
	ReadStringUTF16(units);
	JSString* str = JS_NewUCStringCopyN(rq.cx, units.data(), units.length());
	if (!str)
	{
		JS_ClearPendingException(rq.cx);
		throw KTERROR_Deserialize_ScriptError("JS_NewUCStringCopyN failed");
	}
	out.set(str);
}
