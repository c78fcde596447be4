#include "simulation2/serialization/BinarySerializer.h"

#include <atomic>
#include <cmath>
#include <vector>

#include <js/GCAPI.h>
#include <js/GCVector.h>
#include <js/friend/StackLimits.h>
#include <js/String.h>
#include <js/shadow/Object.h>
#include <jsfriendapi.h>

#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "lib/debug.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	typedef JS::GCVector<JSObject*, 0, js::SystemAllocPolicy> ObjectVector;
	typedef JS::GCVector<jsid, 0, js::SystemAllocPolicy> KeyVector;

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
// the collector has traced the vector since it was built (every collection,
// minor or major, traces it, and only a collection moves objects). Between
// collections addresses are stable, and no collection can run between the
// lookup and the insertion below, since neither allocates on the script
// heap.
//
// The index is open addressing over tags: a slot holds the tag of an object
// (0 when free) and the object is read from the vector. At four bytes a slot
// it is a fifth of the size of a map from addresses to tags, and nearly every
// look-up is a miss (an object met for the first time) that touches only it.
// The slot of an address keeps the address's order within each megabyte of
// the heap: objects are written in about the order they were made, which is
// the order of their addresses within an arena, so consecutive look-ups
// touch neighbouring slots instead of a cache line each.
struct CBinarySerializerScriptImpl::Backrefs
{
	// The vector and a mark that the collector has been through it. The mark
	// is read with no call into the engine: asking the engine for its
	// collection count takes a lock, once per object.
	struct Rooted
	{
		ObjectVector objects;
		KeyVector keys;
		// An empty array of the writer's realm: every array with no property
		// but its indices and length has its shape.
		ObjectVector emptyArray;
		bool traced = false;

		void trace(JSTracer* trc)
		{
			objects.trace(trc);
			keys.trace(trc);
			emptyArray.trace(trc);
			traced = true;
		}
	};

	// The own enumerable keys of the objects of one shape: keys[first] to
	// keys[first + count - 1], their names written out as the stream holds
	// them in names.
	struct ShapeKeys
	{
		const void* shape = nullptr;
		u32 first = 0;
		u32 count = 0;
	};

	explicit Backrefs(JSContext* cx) : rooted(cx), shapes(64)
	{
		// The storage of the last writer of this thread, its index all free
		// again: states are written again and again at nearly the same size,
		// and growing the index rebuilds it each time, while the small
		// writers in between (commands) must not pay for clearing a large
		// one.
		WriterStorage& spare = t_Spare;
		rooted.get().objects = std::move(spare.objects);
		slots.swap(spare.slots);
		used.swap(spare.used);
		if (slots.empty())
			slots.assign(1024, 0);
	}

	~Backrefs()
	{
		for (u32 slot : used)
			slots[slot] = 0;
		used.clear();
		rooted.get().objects.clear();
		WriterStorage& spare = t_Spare;
		spare.objects = std::move(rooted.get().objects);
		slots.swap(spare.slots);
		used.swap(spare.used);
	}

	void Refresh()
	{
		Rooted& t = rooted.get();
		if (!t.traced)
			return;
		t.traced = false;
		Rebuild();
		// A shape may have died and its address gone to another one.
		shapes.assign(shapes.size(), ShapeKeys());
		shapeCount = 0;
		if (!keyWalks)
		{
			t.keys.clear();
			names.clear();
			nameEnds.clear();
		}
	}

	// The keys of the plain objects of that shape, when known.
	bool FindKeys(const void* shape, ShapeKeys& out) const
	{
		const size_t mask = shapes.size() - 1;
		for (size_t i = ShapeHash(shape) & mask;; i = (i + 1) & mask)
		{
			if (shapes[i].shape == shape)
			{
				out = shapes[i];
				return true;
			}
			if (!shapes[i].shape)
				return false;
		}
	}

	// Records the keys of a plain object of that shape, as the engine
	// enumerated them; false (nothing recorded) for a key with no name of
	// its own.
	bool AddKeys(JSContext* cx, const void* shape, JS::HandleIdVector ids, ShapeKeys& out)
	{
		KeyVector& keys = rooted.get().keys;
		const size_t oldKeys = keys.length();
		const size_t oldNames = names.size();
		for (size_t i = 0; i < ids.length(); ++i)
		{
			if (!AppendName(cx, ids[i]))
			{
				names.resize(oldNames);
				nameEnds.resize(oldKeys);
				return false;
			}
			nameEnds.push_back((u32)names.size());
		}
		if (!keys.appendAll(ids))
			throw std::bad_alloc();

		if ((shapeCount + 1) * 2 > shapes.size())
		{
			std::vector<ShapeKeys> old(shapes.size() * 2);
			old.swap(shapes);
			for (const ShapeKeys& e : old)
				if (e.shape)
					Insert(e);
		}
		out.shape = shape;
		out.first = (u32)oldKeys;
		out.count = (u32)ids.length();
		Insert(out);
		++shapeCount;
		return true;
	}

	// The name of key k as the stream holds it.
	const u8* Name(u32 k, size_t& len) const
	{
		const u32 start = k ? nameEnds[k - 1] : 0;
		len = nameEnds[k] - start;
		return names.data() + start;
	}

	jsid Key(u32 k) const
	{
		return rooted.get().keys[k];
	}

	void SetEmptyArray(JSObject* array)
	{
		if (!rooted.get().emptyArray.append(array))
			throw std::bad_alloc();
	}

	// The shape of arrays without names, or null.
	const void* ArrayShape() const
	{
		const ObjectVector& a = rooted.get().emptyArray;
		return a.empty() ? nullptr : reinterpret_cast<const JS::shadow::Object*>(a[0])->shape;
	}

	// Whether a collection has run since the last Refresh.
	bool Traced() const
	{
		return rooted.get().traced;
	}

	// Walks over cached keys in progress: their keys and names stay where
	// they are until the last one ends.
	u32 keyWalks = 0;

	// The tag of obj, or 0 with slot set to where its tag goes.
	u32 Find(JSObject* obj, size_t& slot) const
	{
		const ObjectVector& objs = rooted.get().objects;
		const size_t mask = slots.size() - 1;
		for (size_t i = Hash(obj) & mask;; i = (i + 1) & mask)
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
		ObjectVector& objs = rooted.get().objects;
		if (!objs.append(obj))
			throw std::bad_alloc();
		const u32 tag = (u32)objs.length();
		slots[slot] = tag;
		used.push_back((u32)slot);
		// At most half full, so that runs of taken slots stay short.
		if (tag * 2 > slots.size())
		{
			slots.assign(slots.size() * 2, 0);
			used.clear();
			Rebuild();
		}
		return tag;
	}

private:
	static size_t Hash(JSObject* obj)
	{
		// Cells are at least 16 bytes apart; the megabyte's own offset keeps
		// the images of different megabytes apart.
		const uintptr_t a = (uintptr_t)obj;
		return (size_t)((a >> 4) + (u32)(((u64)(a >> 20) * 0x9E3779B97F4A7C15ull) >> 40));
	}

	// Enters every object again at its address of now.
	void Rebuild()
	{
		for (u32 slot : used)
			slots[slot] = 0;
		used.clear();
		const size_t mask = slots.size() - 1;
		const ObjectVector& objs = rooted.get().objects;
		for (size_t t = 0; t < objs.length(); ++t)
		{
			size_t i = Hash(objs[t]) & mask;
			while (slots[i])
				i = (i + 1) & mask;
			slots[i] = (u32)(t + 1);
			used.push_back((u32)i);
		}
	}

	static size_t ShapeHash(const void* shape)
	{
		return (size_t)(((u64)(uintptr_t)shape * 0x9E3779B97F4A7C15ull) >> 32);
	}

	void Insert(const ShapeKeys& e)
	{
		const size_t mask = shapes.size() - 1;
		size_t i = ShapeHash(e.shape) & mask;
		while (shapes[i].shape)
			i = (i + 1) & mask;
		shapes[i] = e;
	}

	// Appends the key's name in the stream's form: a u32 count of UTF-16
	// units, then the units, little-endian.
	bool AppendName(JSContext* cx, jsid id)
	{
		if (id.isInt() && id.toInt() >= 0)
		{
			char16_t units[10];
			u32 length = 0;
			for (u32 index = (u32)id.toInt(); length == 0 || index; index /= 10)
				units[9 - length++] = (char16_t)(u'0' + index % 10);
			AppendUnits(length, [&](u32 i) { return units[10 - length + i]; });
			return true;
		}
		if (!id.isString())
			return false;
		JSLinearString* linear = JS::StringToLinearString(cx, id.toString());
		if (!linear)
		{
			JS_ClearPendingException(cx);
			return false;
		}
		const u32 length = (u32)JS::GetLinearStringLength(linear);
		JS::AutoCheckCannotGC nogc;
		if (JS::LinearStringHasLatin1Chars(linear))
		{
			const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
			AppendUnits(length, [&](u32 i) { return (char16_t)chars[i]; });
		}
		else
		{
			const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear);
			AppendUnits(length, [&](u32 i) { return chars[i]; });
		}
		return true;
	}

	template<typename F>
	void AppendUnits(u32 length, F unit)
	{
		for (int b = 0; b < 4; ++b)
			names.push_back((u8)(length >> (8 * b)));
		for (u32 i = 0; i < length; ++i)
		{
			const char16_t u = unit(i);
			names.push_back((u8)(u & 0xff));
			names.push_back((u8)(u >> 8));
		}
	}

	JS::PersistentRooted<Rooted> rooted;
	std::vector<u32> slots;	// a power of two of them
	std::vector<u32> used;	// the slots taken
	std::vector<ShapeKeys> shapes;	// a power of two of them
	size_t shapeCount = 0;
	std::vector<u8> names;
	std::vector<u32> nameEnds;	// of each key's name in names

	struct WriterStorage
	{
		ObjectVector objects;
		std::vector<u32> slots;
		std::vector<u32> used;
	};
	static thread_local WriterStorage t_Spare;
};

thread_local CBinarySerializerScriptImpl::Backrefs::WriterStorage CBinarySerializerScriptImpl::Backrefs::t_Spare;

namespace
{
	// The elements of an array as the engine stores them in one piece, and
	// how many of them are set; only where DenseElementsKnown holds. The
	// engine keeps four u32 before the first element: flags, the number of
	// elements set, the capacity and the length.
	const JS::Value* DenseElements(JSObject* array, u32& initialized, u32& length)
	{
		const JS::Value* elements = static_cast<const JS::Value*>(reinterpret_cast<const JS::shadow::Object*>(array)->_1);
		const u32* header = reinterpret_cast<const u32*>(elements) - 4;
		initialized = header[1];
		length = header[3];
		return elements;
	}

	// Whether DenseElements reads this engine's arrays right: an array of
	// three set elements and one of length five with none set.
	bool DenseElementsKnown(JSContext* cx)
	{
		JS::RootedValueArray<3> values(cx);
		for (int i = 0; i < 3; ++i)
			values[i].setInt32(10 + i);
		JS::RootedObject full(cx, JS::NewArrayObject(cx, values));
		JS::RootedObject empty(cx, JS::NewArrayObject(cx, 5));
		if (!full || !empty)
		{
			JS_ClearPendingException(cx);
			return false;
		}
		u32 initialized, length;
		const JS::Value* elements = DenseElements(full, initialized, length);
		if (initialized != 3 || length != 3)
			return false;
		for (int i = 0; i < 3; ++i)
			if (!elements[i].isInt32() || elements[i].toInt32() != 10 + i)
				return false;
		DenseElements(empty, initialized, length);
		if (initialized != 0 || length != 5)
			return false;
		bool isArray = false;
		return JS::IsArrayObject(cx, full, &isArray) && isArray;
	}

	// The classes whose objects are known without asking the engine: a plain
	// object is neither callable nor an array, an array is not callable.
	const JSClass* ArrayClass(JSContext* cx)
	{
		// The same for every context of the process.
		static std::atomic<const JSClass*> s_Class(nullptr);
		const JSClass* cls = s_Class.load(std::memory_order_relaxed);
		if (!cls)
		{
			JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
			if (!array)
			{
				JS_ClearPendingException(cx);
				return nullptr;
			}
			cls = JS::GetClass(array);
			s_Class.store(cls, std::memory_order_relaxed);
		}
		return cls;
	}
}

CBinarySerializerScriptImpl::CBinarySerializerScriptImpl(ScriptInterface& scriptInterface, ISerializer& serializer)
	: m_ScriptInterface(scriptInterface), m_Serializer(serializer), m_Out(new u8[OUT_CAPACITY])
{
	ScriptInterface::Request rq(m_ScriptInterface);
	m_ScriptBackrefs.reset(new Backrefs(rq.cx));
	m_ArrayClass = ArrayClass(rq.cx);

	// The elements of every plain object that has none. Slices of an
	// incremental collection could free a shape and give its address to
	// another between two traces of the table: keys are then asked for
	// object by object.
	JS::RootedObject empty(rq.cx, JS_NewPlainObject(rq.cx));
	if (!empty)
		JS_ClearPendingException(rq.cx);
	else if (!JS_GetGCParameter(rq.cx, JSGC_INCREMENTAL_GC_ENABLED))
	{
		m_EmptyElements = reinterpret_cast<const JS::shadow::Object*>(empty.get())->_1;
		m_KeysByShape = true;
	}

	// Whether arrays can be read from their storage.
	static std::atomic<int> s_DenseKnown(-1);
	int known = s_DenseKnown.load(std::memory_order_relaxed);
	if (known < 0)
	{
		known = m_ArrayClass && DenseElementsKnown(rq.cx) ? 1 : 0;
		s_DenseKnown.store(known, std::memory_order_relaxed);
	}
	if (known)
	{
		JS::RootedObject array(rq.cx, JS::NewArrayObject(rq.cx, 0));
		if (!array)
			JS_ClearPendingException(rq.cx);
		else
			m_ScriptBackrefs->SetEmptyArray(array);
	}
}

CBinarySerializerScriptImpl::~CBinarySerializerScriptImpl() = default;

void CBinarySerializerScriptImpl::HandleScriptVal(JS::HandleValue val)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	try
	{
		HandleValue(rq.cx, val);
	}
	catch (...)
	{
		// What was written before the failure reaches the output, as it did
		// when every piece went out on its own.
		FlushOut();
		throw;
	}
	FlushOut();
}

inline u8* CBinarySerializerScriptImpl::OutSpace(size_t len)
{
	if (len > OUT_CAPACITY - m_OutLength)
		FlushOut();
	u8* space = m_Out.get() + m_OutLength;
	m_OutLength += len;
	return space;
}

inline void CBinarySerializerScriptImpl::Out(const void* data, size_t len)
{
	if (len > OUT_CAPACITY - m_OutLength)
	{
		FlushOut();
		if (len >= OUT_CAPACITY)
		{
			m_Serializer.RawBytes("script value", (const u8*)data, len);
			return;
		}
	}
	memcpy(m_Out.get() + m_OutLength, data, len);
	m_OutLength += len;
}

template<typename N>
inline void CBinarySerializerScriptImpl::OutLE(N value)
{
	u8* bytes = OutSpace(sizeof(N));
	memcpy(bytes, &value, sizeof(N));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	for (size_t i = 0; i < sizeof(N) / 2; ++i)
		std::swap(bytes[i], bytes[sizeof(N) - 1 - i]);
#endif
}

void CBinarySerializerScriptImpl::FlushOut()
{
	if (m_OutLength)
		m_Serializer.RawBytes("script value", m_Out.get(), m_OutLength);
	m_OutLength = 0;
}

void CBinarySerializerScriptImpl::WriteString(JSContext* cx, JSString* str)
{
	// Read in place from the engine's own characters: states hold many short
	// strings, and copying each through a zero-filled buffer cost more than
	// writing it.
	// Property names and most values are linear already; the engine's inline
	// check skips the call and the root for them.
	JSLinearString* linear = JS::StringToLinearString(cx, str);
	if (!linear)
	{
		JS_ClearPendingException(cx);
		throw KTERROR_Serialize_ScriptError("JS_GetStringCharsAndLength failed");
	}
	const size_t length = JS::GetLinearStringLength(linear);
	OutLE((u32)length);
	if (!length)
		return;

	// Nothing below can run the collector: the writer only appends bytes.
	JS::AutoCheckCannotGC nogc;
	if (JS::LinearStringHasLatin1Chars(linear))
	{
		const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
		if (length * 2 <= OUT_CAPACITY)
		{
			u8* bytes = OutSpace(length * 2);
			// Units of the machine's order (little-endian here), which lets the
			// compiler widen several characters at once.
			for (size_t i = 0; i < length; ++i)
			{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
				bytes[2 * i] = chars[i];
				bytes[2 * i + 1] = 0;
#else
				const u16 unit = chars[i];
				memcpy(bytes + 2 * i, &unit, 2);
#endif
			}
			return;
		}
		if (m_Units.size() < length)
			m_Units.resize(length);
		for (size_t i = 0; i < length; ++i)
			m_Units[i] = (char16_t)chars[i];
	}
	else
	{
		const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		Out(chars, length * 2);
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
	Out(m_Units.data(), length * 2);
}

void CBinarySerializerScriptImpl::WriteIndexName(u32 index)
{
	// Most arrays are short: their names are written in one piece.
	if (index < 10)
	{
		const u8 name[6] = { 1, 0, 0, 0, (u8)('0' + index), 0 };
		Out(name, sizeof(name));
		return;
	}
	// The text JS::ToString gives an index: its decimal digits.
	char16_t units[10];
	size_t length = 0;
	do
	{
		units[9 - length++] = (char16_t)(u'0' + index % 10);
		index /= 10;
	} while (index);
	OutLE((u32)length);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	for (size_t i = 10 - length; i < 10; ++i)
		units[i] = (char16_t)((units[i] >> 8) | (units[i] << 8));
#endif
	Out(units + 10 - length, length * 2);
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
	else if (val.isObject() && (JS::GetClass(&val.toObject()) == js::ObjectClassPtr ||
		JS::GetClass(&val.toObject()) == m_ArrayClass))
		type = JSTYPE_OBJECT;
	else
		type = JS_TypeOfValue(cx, val);

	switch (type)
	{
	case JSTYPE_UNDEFINED:
		OutLE((u8)0);
		return;

	case JSTYPE_BOOLEAN:
		OutLE((u8)7);
		OutLE((u8)(val.toBoolean() ? 1 : 0));
		return;

	case JSTYPE_STRING:
		OutLE((u8)4);
		WriteString(cx, val.toString());
		return;

	case JSTYPE_NUMBER:
	{
		i32 i;
		if (val.isInt32())
		{
			OutLE((u8)5);
			OutLE((i32)val.toInt32());
		}
		else if (IsExactInt32(val.toDouble(), i))
		{
			OutLE((u8)5);
			OutLE((i32)i);
		}
		else
		{
			OutLE((u8)6);
			OutLE(val.toDouble());
		}
		return;
	}

	case JSTYPE_OBJECT:
	{
		if (val.isNull())
		{
			OutLE((u8)1);
			return;
		}

		JS::RootedObject obj(cx, &val.toObject());

		Backrefs& backrefs = *m_ScriptBackrefs;
		backrefs.Refresh();
		size_t slot;
		if (const u32 tag = backrefs.Find(obj.get(), slot))
		{
			OutLE((u8)8);
			OutLE((u32)tag);
			return;
		}
		backrefs.Add(obj.get(), slot);

		const JSClass* cls = JS::GetClass(obj);
		const JS::shadow::Object* shadow = reinterpret_cast<const JS::shadow::Object*>(obj.get());
		// The values are read one by one below, each an engine call apart:
		// asking for the memory of those stored in the object itself, and for
		// its elements, now lets their waits overlap. Only a hint, so it may
		// look at the object's storage directly.
		if (cls == js::ObjectClassPtr)
		{
			const size_t fixed = shadow->numFixedSlots();
			const JS::Value* slots = shadow->fixedSlots();
			for (size_t i = 0; i < fixed; ++i)
				if (slots[i].isGCThing())
					__builtin_prefetch(slots[i].toGCThing());
		}
		else if (cls == m_ArrayClass && shadow->_1 != m_EmptyElements)
			__builtin_prefetch(shadow->_1);

		bool isArray = cls == m_ArrayClass;
		if (!isArray && cls != js::ObjectClassPtr && !JS::IsArrayObject(cx, obj, &isArray))
		{
			JS_ClearPendingException(cx);
			isArray = false;
		}
		OutLE((u8)(isArray ? 2 : 3));

		if (cls == m_ArrayClass && WriteDenseArray(cx, obj))
			return;

		// The keys of a plain object without elements follow from its shape
		// alone (the engine's own lookups rely on that), so they are asked for
		// once per shape. Arrays keep their indices in their elements.
		const bool plain = m_KeysByShape && cls == js::ObjectClassPtr && shadow->_1 == m_EmptyElements;
		Backrefs::ShapeKeys keys;
		if (plain && backrefs.FindKeys(shadow->shape, keys))
		{
			WriteCachedProperties(cx, obj, keys.first, keys.count);
			return;
		}

		// What JS_Enumerate returns, without its copy into a vector on the
		// heap: the stack vector holds a few keys inline, which covers most
		// objects of a state.
		JS::RootedIdVector ids(cx);
		if (!js::GetPropertyKeys(cx, obj, JSITER_OWNONLY, &ids))
		{
			JS_ClearPendingException(cx);
			throw KTERROR_Serialize_ScriptError("JS_Enumerate failed");
		}
		// Unless a collection ran meanwhile: the shape read above may be gone.
		if (plain && !backrefs.Traced() && backrefs.AddKeys(cx, shadow->shape, ids, keys))
		{
			WriteCachedProperties(cx, obj, keys.first, keys.count);
			return;
		}
		WriteProperties(cx, obj, ids);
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

bool CBinarySerializerScriptImpl::WriteDenseArray(JSContext* cx, JS::HandleObject obj)
{
	// An array with no names and every element up to its length set has
	// exactly its indices as keys, and their values are in its storage: no
	// getter can sit on such an element.
	const void* shape = m_ScriptBackrefs->ArrayShape();
	if (!shape || reinterpret_cast<const JS::shadow::Object*>(obj.get())->shape != shape)
		return false;
	u32 initialized, length;
	const JS::Value* elements = DenseElements(obj, initialized, length);
	if (initialized != length)
		return false;
	for (u32 i = 0; i < length; ++i)
		if (elements[i].isMagic())
			return false;
#ifndef NDEBUG
	{
		JS::RootedIdVector ids(cx);
		ENSURE(js::GetPropertyKeys(cx, obj, JSITER_OWNONLY, &ids) && ids.length() == length);
		for (u32 i = 0; i < length; ++i)
			ENSURE(ids[i].isInt() && ids[i].toInt() == (i32)i);
	}
#endif
	OutLE(length);

	JS::RootedValue propval(cx);
	for (u32 i = 0; i < length; ++i)
	{
		WriteIndexName(i);
		// A getter met in an earlier element may have changed the array or
		// moved its storage: read where it is now, or ask the engine as for
		// any other key once the element is no longer where it was.
		u32 lengthNow;
		elements = DenseElements(obj, initialized, lengthNow);
		const JS::Value* element = i < initialized ? &elements[i] : nullptr;
		if (reinterpret_cast<const JS::shadow::Object*>(obj.get())->shape == m_ScriptBackrefs->ArrayShape() &&
			element && !element->isMagic())
			propval = *element;
		else if (!JS_GetElement(cx, obj, i, &propval))
		{
			JS_ClearPendingException(cx);
			throw KTERROR_Serialize_ScriptError("JS_LookupPropertyById failed");
		}
		HandleValue(cx, propval);
	}
	return true;
}

void CBinarySerializerScriptImpl::WriteProperties(JSContext* cx, JS::HandleObject obj, JS::HandleIdVector ids)
{
	OutLE((u32)ids.length());

	JS::RootedValue idval(cx);
	JS::RootedValue propval(cx);
	for (size_t i = 0; i < ids.length(); ++i)
	{
		// Names are atoms already; array indices become their decimal text,
		// written here without making a script string of it.
		JSString* name = nullptr;
		if (ids[i].isInt() && ids[i].toInt() >= 0)
			WriteIndexName((u32)ids[i].toInt());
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
			WriteString(cx, name);

		if (!JS_GetPropertyById(cx, obj, ids[i], &propval))
		{
			JS_ClearPendingException(cx);
			throw KTERROR_Serialize_ScriptError("JS_LookupPropertyById failed");
		}
		HandleValue(cx, propval);
	}
}

void CBinarySerializerScriptImpl::WriteCachedProperties(JSContext* cx, JS::HandleObject obj, u32 first, u32 count)
{
	Backrefs& backrefs = *m_ScriptBackrefs;
#ifndef NDEBUG
	{
		// The keys of the shape are those the engine gives the object.
		JS::RootedIdVector ids(cx);
		ENSURE(js::GetPropertyKeys(cx, obj, JSITER_OWNONLY, &ids) && ids.length() == count);
		for (u32 i = 0; i < count; ++i)
			ENSURE(ids[i] == backrefs.Key(first + i));
	}
#endif
	OutLE(count);

	// The keys and names stay in place while values below, whose getters may
	// run the collector, are written.
	struct Walk
	{
		explicit Walk(Backrefs& b) : backrefs(b) { ++backrefs.keyWalks; }
		~Walk() { --backrefs.keyWalks; }
		Backrefs& backrefs;
	} walk(backrefs);

	JS::RootedId key(cx);
	JS::RootedValue propval(cx);
	for (u32 k = first; k < first + count; ++k)
	{
		size_t len;
		const u8* name = backrefs.Name(k, len);
		Out(name, len);
		key = backrefs.Key(k);
		if (!JS_GetPropertyById(cx, obj, key, &propval))
		{
			JS_ClearPendingException(cx);
			throw KTERROR_Serialize_ScriptError("JS_LookupPropertyById failed");
		}
		HandleValue(cx, propval);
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
