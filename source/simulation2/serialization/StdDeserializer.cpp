#include "simulation2/serialization/StdDeserializer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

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

	// Strings are read in bounded pieces, so that a damaged count fails on
	// the short stream rather than on a huge allocation.
	const u32 STRING_CHUNK = 64 * 1024;

	// The get area of a stream buffer, which the standard keeps protected:
	// a state is read in values of a few bytes, and every sgetn is a virtual
	// call and a generic copy loop.
	class StreamBufAccess : public std::streambuf
	{
	public:
		static const char* Next(std::streambuf* buf) { return (buf->*&StreamBufAccess::gptr)(); }
		static const char* End(std::streambuf* buf) { return (buf->*&StreamBufAccess::egptr)(); }
		static void Advance(std::streambuf* buf, int n) { (buf->*&StreamBufAccess::gbump)(n); }
	};

	const u32 NO_KEY = 0xFFFFFFFF;

	// A name a reader has made a key of.
	struct KeyEntry
	{
		u64 hash = 0;
		u64 head[2] = {};	// the first 16 bytes of the name, zero-padded
		u32 offset = 0;	// of the name in the pool
		u32 bytes = 0;
		u32 next = NO_KEY;	// the key read after this one last time
		bool isProto = false;
	};

	// The storage of the last reader's tables on this thread: states are
	// loaded again and again at nearly the same size, and new tables would
	// take (and grow, copying) blocks of the heap each time. A request for a
	// block also makes the heap merge every small block freed before, and a
	// load comes right after the components of the old state were freed.
	struct SpareStorage
	{
		ObjectVector objects;
		std::vector<KeyEntry> infos;
		std::vector<u32> index;
		std::vector<u8> pool;
		std::vector<char16_t> units;
	};
	thread_local SpareStorage t_Spare;

	// "__proto__" as the stream holds a name.
	const u8 PROTO_NAME[] = { '_', 0, '_', 0, 'p', 0, 'r', 0, 'o', 0, 't', 0, 'o', 0, '_', 0, '_', 0 };
}

// Tag t is the element t-1: tags are handed out densely from 1. The vector
// is a root, so its objects stay alive and are updated when they move.
struct CStdDeserializer::Backrefs
{
	explicit Backrefs(JSContext* cx) : objects(cx), keys(cx)
	{
		objects.get() = std::move(t_Spare.objects);
		infos.swap(t_Spare.infos);
		index.swap(t_Spare.index);
		pool.swap(t_Spare.pool);
		units.swap(t_Spare.units);
		infos.clear();
		index.assign(std::max<size_t>(index.size(), 256), 0);
		// As many as the last state had, on the first load of a thread.
		const u32 hint = s_LastObjectCount.load(std::memory_order_relaxed);
		if (hint > objects.get().capacity() && !objects.get().reserve(hint))
			throw std::bad_alloc();
	}

	~Backrefs()
	{
		Clear();
		t_Spare.objects = std::move(objects.get());
		pool.clear();
		infos.swap(t_Spare.infos);
		index.swap(t_Spare.index);
		pool.swap(t_Spare.pool);
		units.swap(t_Spare.units);
	}

	void Clear()
	{
		if (objects.get().length())
			s_LastObjectCount.store((u32)objects.get().length(), std::memory_order_relaxed);
		objects.get().clear();
	}

	// The key of a stored property name (its bytes as the stream holds
	// them), atomised once per loader: a state repeats the same few names
	// for every object, and the engine would otherwise hash and look up each
	// one again. Names also come in the same order object after object, so
	// the one that followed the previous name last time is tried first.
	bool Key(JSContext* cx, const u8* bytes, u32 length, JS::MutableHandleId out, bool& isProto)
	{
		u64 head[2];
		Head(bytes, length, head);
		u32 k = previous < infos.size() ? infos[previous].next : NO_KEY;
		if (k == NO_KEY || !Matches(infos[k], bytes, length, head))
		{
			const u64 hash = Hash(head, length);
			const size_t mask = index.size() - 1;
			size_t i = (size_t)(hash >> 40) & mask;
			for (k = NO_KEY; index[i]; i = (i + 1) & mask)
				if (infos[index[i] - 1].hash == hash && Matches(infos[index[i] - 1], bytes, length, head))
				{
					k = index[i] - 1;
					break;
				}
			if (k == NO_KEY)
			{
				if (!Add(cx, bytes, length, head, hash, i))
					return false;
				k = (u32)infos.size() - 1;
			}
			if (previous < infos.size())
				infos[previous].next = k;
		}
		previous = k;
		out.set(keys.get()[k]);
		isProto = infos[k].isProto;
		return true;
	}

	JS::PersistentRooted<ObjectVector> objects;
	JS::PersistentRooted<KeyVector> keys;
	static std::atomic<u32> s_LastObjectCount;

private:
	// The first 16 bytes of a name, zero-padded.
	static void Head(const u8* bytes, u32 length, u64 head[2])
	{
		u8 padded[16] = {};
		memcpy(padded, bytes, std::min<u32>(length, 16));
		memcpy(head, padded, 16);
	}

	static u64 Hash(const u64 head[2], u32 length)
	{
		return (head[0] * 0x9E3779B97F4A7C15ull) ^ (head[1] * 0xC2B2AE3D27D4EB4Full) ^ ((u64)length << 40);
	}

	bool Matches(const KeyEntry& e, const u8* bytes, u32 length, const u64 head[2]) const
	{
		return e.bytes == length && e.head[0] == head[0] && e.head[1] == head[1] &&
			(length <= 16 || memcmp(pool.data() + e.offset + 16, bytes + 16, length - 16) == 0);
	}

	// A new name, at the free slot of the index that its look-up ended on.
	bool Add(JSContext* cx, const u8* bytes, u32 length, const u64 head[2], u64 hash, size_t slot)
	{
		// Atomised, then made a key as the engine makes any name one (an
		// index-like name becomes an integer key, as JS_DefineUCProperty
		// would make it).
		const u32 n = length / 2;
		units.resize(n);
		for (u32 k = 0; k < n; ++k)
			units[k] = (char16_t)(bytes[2 * k] | (bytes[2 * k + 1] << 8));
		JS::RootedId id(cx);
		JS::RootedString atom(cx, ScriptInterface::Atomize(cx, units.data(), n));
		if (!atom || !JS_StringToId(cx, atom, &id))
			return false;
		if (!keys.get().append(id.get()))
			throw std::bad_alloc();

		KeyEntry e;
		e.hash = hash;
		e.head[0] = head[0];
		e.head[1] = head[1];
		e.offset = (u32)pool.size();
		e.bytes = length;
		e.isProto = length == sizeof(PROTO_NAME) && memcmp(bytes, PROTO_NAME, length) == 0;
		pool.insert(pool.end(), bytes, bytes + length);
		infos.push_back(e);
		index[slot] = (u32)infos.size();

		if (infos.size() * 2 > index.size())
		{
			index.assign(index.size() * 2, 0);
			const size_t mask = index.size() - 1;
			for (size_t k = 0; k < infos.size(); ++k)
			{
				size_t j = (size_t)(infos[k].hash >> 40) & mask;
				while (index[j])
					j = (j + 1) & mask;
				index[j] = (u32)(k + 1);
			}
		}
		return true;
	}

	std::vector<KeyEntry> infos;	// by key, in the order of keys
	std::vector<u32> index;	// key + 1 by hash, 0 when free; a power of two of them
	u32 previous = NO_KEY;	// the key of the last name read
	std::vector<u8> pool;
	std::vector<char16_t> units;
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
	// The stream's state ends as read would leave it.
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

inline const u8* CStdDeserializer::Peek(size_t len)
{
	if (m_Stream.rdstate() != std::ios_base::goodbit)
		return nullptr;
	std::streambuf* buf = m_Stream.rdbuf();
	if (!buf)
		return nullptr;
	const char* next = StreamBufAccess::Next(buf);
	if ((size_t)(StreamBufAccess::End(buf) - next) < len || len > (size_t)INT_MAX)
		return nullptr;
	return (const u8*)next;
}

inline void CStdDeserializer::Skip(size_t len)
{
	StreamBufAccess::Advance(m_Stream.rdbuf(), (int)len);
}

inline void CStdDeserializer::Read(void* data, size_t len)
{
	if (const u8* bytes = Peek(len))
	{
		memcpy(data, bytes, len);
		Skip(len);
	}
	else
		Get((u8*)data, len);
}

// Reads into a temporary so that out stays untouched when the check fails;
// numbers are little-endian, the machine order here.
#define BOUNDED_NUMBER(method, T) \
	void CStdDeserializer::method(const char* /*name*/, T& out, T lower, T upper) \
	{ \
		T value; \
		Read(&value, sizeof(value)); \
		if (!(lower <= value && value <= upper)) \
			throw KTERROR_Deserialize_OutOfBounds(); \
		out = value; \
	}
BOUNDED_NUMBER(NumberU8, u8)
BOUNDED_NUMBER(NumberI8, i8)
BOUNDED_NUMBER(NumberU16, u16)
BOUNDED_NUMBER(NumberI16, i16)
BOUNDED_NUMBER(NumberU32, u32)
BOUNDED_NUMBER(NumberI32, i32)
#undef BOUNDED_NUMBER

#define UNBOUNDED_NUMBER(method, T) \
	void CStdDeserializer::method(const char* /*name*/, T& out) \
	{ \
		Read(&out, sizeof(out)); \
	}
UNBOUNDED_NUMBER(NumberU8_Unbounded, u8)
UNBOUNDED_NUMBER(NumberI8_Unbounded, i8)
UNBOUNDED_NUMBER(NumberU16_Unbounded, u16)
UNBOUNDED_NUMBER(NumberI16_Unbounded, i16)
UNBOUNDED_NUMBER(NumberU32_Unbounded, u32)
UNBOUNDED_NUMBER(NumberI32_Unbounded, i32)
UNBOUNDED_NUMBER(NumberFloat_Unbounded, float)
UNBOUNDED_NUMBER(NumberDouble_Unbounded, double)
#undef UNBOUNDED_NUMBER

void CStdDeserializer::NumberFixed_Unbounded(const char* name, CFixed& out)
{
	i32 raw;
	NumberI32_Unbounded(name, raw);
	out.SetInternalValue(raw);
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
	out.clear();
	if (const u8* bytes = Peek((size_t)length * 2))
	{
		out.resize(length);
		memcpy(&out[0], bytes, (size_t)length * 2);
		Skip((size_t)length * 2);
	}
	else
		ReadUnitsInChunks(length, out);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	for (char16_t& u : out)
		u = (char16_t)((u >> 8) | (u << 8));
#endif
}

// A damaged length cannot make this allocate more than the stream holds:
// the units grow one chunk at a time, and a short stream throws.
void CStdDeserializer::ReadUnitsInChunks(u32 length, std::u16string& out)
{
	while (length)
	{
		const u32 n = std::min(length, STRING_CHUNK);
		const size_t old = out.size();
		out.resize(old + n);
		Get((u8*)&out[old], (size_t)n * 2);
		length -= n;
	}
}

void CStdDeserializer::ReadKey(JSContext* cx, JS::MutableHandleId key, bool& isProto)
{
	u32 length;
	NumberU32_Unbounded("string length", length);
	const size_t bytes = (size_t)length * 2;
	bool ok;
	if (const u8* name = Peek(bytes))
	{
		// Straight from the stream's buffer, copied only when new.
		ok = m_ScriptBackrefs->Key(cx, name, (u32)bytes, key, isProto);
		Skip(bytes);
	}
	else
	{
		m_Units.clear();
		ReadUnitsInChunks(length, m_Units);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
		// The stream's form: little-endian pairs.
		for (char16_t& u : m_Units)
			u = (char16_t)((u >> 8) | (u << 8));
#endif
		ok = m_ScriptBackrefs->Key(cx, (const u8*)m_Units.data(), (u32)(m_Units.size() * 2), key, isProto);
	}
	if (!ok)
	{
		JS_ClearPendingException(cx);
		throw KTERROR_Deserialize_ScriptError();
	}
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
		if (type == 2 && !appendTo)
		{
			ReadArray(cx, out);
			return;
		}
		JS::RootedObject obj(cx, appendTo);
		const bool fresh = !obj;
		if (fresh)
		{
			// A new array went to ReadArray above.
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
		JS::RootedValue propval(cx);
		JS::RootedId key(cx);
		for (u32 i = 0; i < numProps; ++i)
		{
			bool isProto;
			ReadKey(cx, &key, isProto);
			ReadScriptVal(cx, nullptr, &propval);
			// Objects of our own get their properties defined, so that a
			// stored own property named "__proto__" stays a property instead
			// of replacing the prototype; onto an existing object the stored
			// properties are assigned.
			// Assigning "__proto__" onto a component's own object would swap
			// its prototype, and with it every method the component runs.
			if (!fresh && isProto)
				throw KTERROR_Deserialize_ScriptError("stored property __proto__ would replace the object's prototype");
			const bool ok = fresh ? JS_DefinePropertyById(cx, obj, key, propval, JSPROP_ENUMERATE) :
				JS_SetPropertyById(cx, obj, key, propval);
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
		ReadStringUTF16(m_Units);
		JSString* str = JS_NewUCStringCopyN(cx, m_Units.data(), m_Units.length());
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
			obj = MakePendingArray(cx, tag);
		if (!obj)
			throw KTERROR_Deserialize_ScriptError("Invalid backref tag");
		out.setObject(*obj);
		return;
	}
	}
}

// An array whose elements are "0", "1", ... in order is made in one piece
// from its values once they are read: defining its elements one by one took
// a third of the time of loading script values. Its tag is taken before its
// elements are read, as for any object; a back-reference to it from inside
// its elements makes it at once from those read until then, and the rest are
// defined on it one by one, so that it is the same array either way.
struct CStdDeserializer::PendingArray
{
	explicit PendingArray(JSContext* cx) : values(cx) {}
	size_t slot = 0;	// its place in the tag table
	JS::RootedValueVector values;
	JS::RootedObject* obj = nullptr;
};

void CStdDeserializer::MakeArray(JSContext* cx, PendingArray& pending)
{
	JSObject* array = JS::NewArrayObject(cx, JS::HandleValueArray(pending.values));
	if (!array)
	{
		JS_ClearPendingException(cx);
		throw KTERROR_Deserialize_ScriptError();
	}
	pending.obj->set(array);
	m_ScriptBackrefs->objects.get()[pending.slot] = array;
}

JSObject* CStdDeserializer::MakePendingArray(JSContext* cx, u32 tag)
{
	for (PendingArray* pending : m_PendingArrays)
		if (tag != 0 && pending->slot == tag - 1 && !*pending->obj)
		{
			MakeArray(cx, *pending);
			return *pending->obj;
		}
	return nullptr;
}

void CStdDeserializer::ReadArray(JSContext* cx, JS::MutableHandleValue out)
{
	PendingArray pending(cx);
	// The array's tag, taken before its elements so that the tags follow
	// the writer's pre-order numbering; the array fills it once made.
	pending.slot = m_ScriptBackrefs->objects.get().length();
	AddScriptBackref(nullptr);
	JS::RootedObject obj(cx);
	pending.obj = &obj;

	struct Register
	{
		Register(std::vector<PendingArray*>& l, PendingArray& p) : list(l) { list.push_back(&p); }
		~Register() { list.pop_back(); }
		std::vector<PendingArray*>& list;
	} registered(m_PendingArrays, pending);

	u32 numProps;
	NumberU32_Unbounded("num props", numProps);
	JS::RootedValue propval(cx);
	JS::RootedId key(cx);
	for (u32 i = 0; i < numProps; ++i)
	{
		bool isProto;
		ReadKey(cx, &key, isProto);
		if (!obj && !(key.isInt() && (size_t)key.toInt() == pending.values.length()))
			MakeArray(cx, pending);
		ReadScriptVal(cx, nullptr, &propval);
		if (!obj)
		{
			if (!pending.values.append(propval))
				throw std::bad_alloc();
			continue;
		}
		if (!JS_DefinePropertyById(cx, obj, key, propval, JSPROP_ENUMERATE))
		{
			JS_ClearPendingException(cx);
			throw KTERROR_Deserialize_ScriptError();
		}
	}
	if (!obj)
		MakeArray(cx, pending);
	out.setObject(*obj);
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
	ReadStringUTF16(m_Units);
	JSString* str = JS_NewUCStringCopyN(rq.cx, m_Units.data(), m_Units.length());
	if (!str)
	{
		JS_ClearPendingException(rq.cx);
		throw KTERROR_Deserialize_ScriptError("JS_NewUCStringCopyN failed");
	}
	out.set(str);
}
