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

// Where the values of a shape's keys are stored, as far as known: a key's
// slot is taken from one object of the shape (Candidate) and trusted once
// a second object has the same value there (Known).
namespace
{
	enum class SlotMap : u8 { None, Candidate, Known, Never };
}

// The own enumerable keys of the objects of one shape: keys[first] to
// keys[first + count - 1], their names written out as the stream holds
// them in names.
struct CBinarySerializerScriptImpl::ShapeKeys
{
	const void* shape = nullptr;
	u32 first = 0;
	u32 count = 0;
	SlotMap slotMap = SlotMap::None;
	u8 tries = 0;
};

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
// (0 when free) beside the address's bits above the 16 bytes of a cell, and
// the object is read from the vector only when those agree. Nearly every
// look-up is a miss (an object met for the first time), which then touches
// the index alone. The objects of each kilobyte of the heap share a run of 64
// slots (eight cache lines) in address order, and those runs are spread over
// the index at random: objects are written in about the order they were
// made, which is the order of their addresses within an arena, so
// consecutive look-ups touch the same or the next line, and no layout of the
// heap lines the objects of different places up on the same stretch of slots
// (a fixed offset per megabyte would, on heaps whose arenas lie a megabyte
// apart, and every look-up would then be long).
struct CBinarySerializerScriptImpl::Backrefs
{
	// The vector and a count of the collector's passes through it, read
	// with no call into the engine: asking the engine for its collection
	// count takes a lock, once per object.
	struct Rooted
	{
		ObjectVector objects;
		KeyVector keys;
		// An empty array of the writer's realm: every array with no property
		// but its indices and length has its shape.
		ObjectVector emptyArray;
		u32 collections = 0;

		void trace(JSTracer* trc)
		{
			objects.trace(trc);
			keys.trace(trc);
			emptyArray.trace(trc);
			++collections;
		}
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
			slots.assign(1024, Slot());
	}

	~Backrefs()
	{
		ClearSlots();
		rooted.get().objects.clear();
		WriterStorage& spare = t_Spare;
		spare.objects = std::move(rooted.get().objects);
		slots.swap(spare.slots);
		used.swap(spare.used);
	}

	void Refresh()
	{
		Rooted& t = rooted.get();
		if (t.collections == refreshedAt)
			return;
		refreshedAt = t.collections;
		Rebuild();
		// A shape may have died and its address gone to another one.
		shapes.assign(shapes.size(), ShapeKeys());
		shapeCount = 0;
		if (!keyWalks)
		{
			t.keys.clear();
			names.clear();
			nameEnds.clear();
			keySlots.clear();
		}
	}

	// The keys of the plain objects of that shape, or null; valid until the
	// next Refresh or AddKeys.
	ShapeKeys* FindKeys(const void* shape)
	{
		const size_t mask = shapes.size() - 1;
		for (size_t i = ShapeHash(shape) & mask;; i = (i + 1) & mask)
		{
			if (shapes[i].shape == shape)
				return &shapes[i];
			if (!shapes[i].shape)
				return nullptr;
		}
	}

	// Records the keys of a plain object of that shape, as the engine
	// enumerated them; null (nothing recorded) for a key with no name of its
	// own. Valid as FindKeys's.
	ShapeKeys* AddKeys(JSContext* cx, const void* shape, JS::HandleIdVector ids)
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
				return nullptr;
			}
			nameEnds.push_back((u32)names.size());
		}
		if (!keys.appendAll(ids))
			throw std::bad_alloc();
		keySlots.resize(keys.length(), 0);

		if ((shapeCount + 1) * 2 > shapes.size())
		{
			std::vector<ShapeKeys> old(shapes.size() * 2);
			old.swap(shapes);
			for (const ShapeKeys& e : old)
				if (e.shape)
					Insert(e);
		}
		ShapeKeys entry;
		entry.shape = shape;
		entry.first = (u32)oldKeys;
		entry.count = (u32)ids.length();
		++shapeCount;
		return Insert(entry);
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

	// The slot of key k's value in the objects of its shape, where the shape's
	// slot map says so.
	u32& KeySlot(u32 k)
	{
		return keySlots[k];
	}

	u32 Collections() const
	{
		return rooted.get().collections;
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
	bool CollectedSinceRefresh() const
	{
		return rooted.get().collections != refreshedAt;
	}

	// Walks over cached keys in progress: their keys and names stay where
	// they are until the last one ends.
	u32 keyWalks = 0;
	// The collections at the last Refresh.
	u32 refreshedAt = 0;

	// The tag of obj, or 0 with slot set to where its tag goes.
	u32 Find(JSObject* obj, size_t& slot) const
	{
		const ObjectVector& objs = rooted.get().objects;
		const size_t mask = slots.size() - 1;
		const u32 key = Key(obj);
		for (size_t i = Hash(obj) & mask;; i = (i + 1) & mask)
		{
			const u32 tag = slots[i].tag;
			if (tag == 0)
			{
				slot = i;
				return 0;
			}
			if (slots[i].key == key && objs[tag - 1] == obj)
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
		slots[slot] = Slot{tag, Key(obj)};
		used.push_back((u32)slot);
		// At most half full, so that runs of taken slots stay short.
		if (tag * 2 > slots.size())
		{
			slots.assign(slots.size() * 2, Slot());
			used.clear();
			Rebuild();
		}
		return tag;
	}

private:
	struct Slot
	{
		u32 tag = 0;
		u32 key = 0;
	};

	// Cells are at least 16 bytes apart.
	static u32 Key(JSObject* obj)
	{
		return (u32)((uintptr_t)obj >> 4);
	}

	static size_t Hash(JSObject* obj)
	{
		// The run of the address's kilobyte, and the cell's place in it.
		const uintptr_t a = (uintptr_t)obj;
		return (size_t)(((((u64)(a >> 10) * 0x9E3779B97F4A7C15ull) >> 32) << 6) | ((a >> 4) & 63));
	}

	// Frees every slot taken: one by one when they are few, else all at once
	// in order, which is faster than that many scattered writes.
	void ClearSlots()
	{
		if (used.size() * 16 > slots.size())
			std::fill(slots.begin(), slots.end(), Slot());
		else
			for (u32 slot : used)
				slots[slot] = Slot();
		used.clear();
	}

	// Enters every object again at its address of now.
	void Rebuild()
	{
		ClearSlots();
		const size_t mask = slots.size() - 1;
		const ObjectVector& objs = rooted.get().objects;
		for (size_t t = 0; t < objs.length(); ++t)
		{
			size_t i = Hash(objs[t]) & mask;
			while (slots[i].tag)
				i = (i + 1) & mask;
			slots[i] = Slot{(u32)(t + 1), Key(objs[t])};
			used.push_back((u32)i);
		}
	}

	static size_t ShapeHash(const void* shape)
	{
		return (size_t)(((u64)(uintptr_t)shape * 0x9E3779B97F4A7C15ull) >> 32);
	}

	ShapeKeys* Insert(const ShapeKeys& e)
	{
		const size_t mask = shapes.size() - 1;
		size_t i = ShapeHash(e.shape) & mask;
		while (shapes[i].shape)
			i = (i + 1) & mask;
		shapes[i] = e;
		return &shapes[i];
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
	std::vector<Slot> slots;	// a power of two of them
	std::vector<u32> used;	// the slots taken
	std::vector<ShapeKeys> shapes;	// a power of two of them
	size_t shapeCount = 0;
	std::vector<u8> names;
	std::vector<u32> nameEnds;	// of each key's name in names
	std::vector<u32> keySlots;	// of each key, see ShapeKeys::slotMap

	struct WriterStorage
	{
		ObjectVector objects;
		std::vector<Slot> slots;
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

	// Whether the writer reads the array from its storage: it has the shape
	// of arrays without names (arrayShape), and every element up to its
	// length is set (a hole is a magic value there).
	bool ReadsAsDense(JSObject* array, const void* arrayShape, u32& length)
	{
		if (!arrayShape || reinterpret_cast<const JS::shadow::Object*>(array)->shape != arrayShape)
			return false;
		u32 initialized;
		const JS::Value* elements = DenseElements(array, initialized, length);
		if (initialized != length)
			return false;
		for (u32 i = 0; i < length; ++i)
			if (elements[i].isMagic())
				return false;
		return true;
	}

	// Whether DenseElements and ReadsAsDense read this engine's arrays right:
	// an array of three set elements is read with its values; one of length
	// five with none set, one with a hole ([10, , 12]) and one with a name
	// beside its elements are not read from storage; a frozen one either is
	// not, or is read with its values.
	bool DenseElementsKnown(JSContext* cx)
	{
		JS::RootedValueArray<3> values(cx);
		for (int i = 0; i < 3; ++i)
			values[i].setInt32(10 + i);
		JS::RootedObject plain(cx, JS::NewArrayObject(cx, 0));
		JS::RootedObject full(cx, JS::NewArrayObject(cx, values));
		JS::RootedObject empty(cx, JS::NewArrayObject(cx, 5));
		JS::RootedObject holed(cx, JS::NewArrayObject(cx, values));
		JS::RootedObject frozen(cx, JS::NewArrayObject(cx, values));
		JS::RootedObject named(cx, JS::NewArrayObject(cx, values));
		bool isArray = false;
		if (!plain || !full || !empty || !holed || !frozen || !named ||
			!JS_DeleteElement(cx, holed, 1) || !JS_FreezeObject(cx, frozen) ||
			!JS_DefineProperty(cx, named, "x", JS::UndefinedHandleValue, JSPROP_ENUMERATE) ||
			!JS::IsArrayObject(cx, full, &isArray))
		{
			JS_ClearPendingException(cx);
			return false;
		}
		const void* arrayShape = reinterpret_cast<const JS::shadow::Object*>(plain.get())->shape;
		const auto readRight = [&](JSObject* array) {
			u32 initialized, length;
			const JS::Value* elements = DenseElements(array, initialized, length);
			if (!ReadsAsDense(array, arrayShape, length) || length != 3)
				return false;
			for (int i = 0; i < 3; ++i)
				if (!elements[i].isInt32() || elements[i].toInt32() != 10 + i)
					return false;
			return true;
		};
		u32 initialized, length;
		DenseElements(empty, initialized, length);
		if (!isArray || !readRight(full) || initialized != 0 || length != 5 || ReadsAsDense(empty, arrayShape, length))
			return false;
		if (ReadsAsDense(holed, arrayShape, length) || ReadsAsDense(named, arrayShape, length))
			return false;
		return !ReadsAsDense(frozen, arrayShape, length) || readRight(frozen);
	}

	// The cross-checks of what the writer reads from the engine's storage
	// against the engine's own answers run on every value in a build without
	// NDEBUG, and on the first value of each kind of the process in any other,
	// so that the tests of every build run them.
	enum CrossCheck { CROSS_CHECK_DENSE_ARRAY, CROSS_CHECK_SHAPE_KEYS, CROSS_CHECK_SHAPE_SLOTS, CROSS_CHECK_KINDS };
	std::atomic<bool> s_CrossChecked[CROSS_CHECK_KINDS];

	bool CrossCheckDue(CrossCheck kind)
	{
#ifdef NDEBUG
		if (s_CrossChecked[kind].load(std::memory_order_relaxed) || s_CrossChecked[kind].exchange(true))
			return false;
#else
		s_CrossChecked[kind].store(true, std::memory_order_relaxed);
#endif
		return true;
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

CBinarySerializerScriptImpl::CBinarySerializerScriptImpl(ScriptInterface& scriptInterface, CBinarySerializerBase& serializer)
	: m_ScriptInterface(scriptInterface), m_Serializer(serializer)
{
	ScriptInterface::Request rq(m_ScriptInterface);
	m_ScriptBackrefs.reset(new Backrefs(rq.cx));
	m_ArrayClass = ArrayClass(rq.cx);

	// The elements of every plain object that has none. A collection in
	// slices frees only what was dead at its first slice, which traces the
	// table, and the engine makes everything born during the collection
	// alive: so no shape met after that first slice is freed, nor its
	// address given to another, before the next collection traces the table.
	JS::RootedObject empty(rq.cx, JS_NewPlainObject(rq.cx));
	if (!empty)
		JS_ClearPendingException(rq.cx);
	else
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

bool CBinarySerializerScriptImpl::CrossChecksHaveRun()
{
	for (const std::atomic<bool>& checked : s_CrossChecked)
		if (!checked.load(std::memory_order_relaxed))
			return false;
	return true;
}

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
		ReleaseWindow();
		throw;
	}
	ReleaseWindow();
}

void CBinarySerializerScriptImpl::NewWindow(size_t len)
{
	ReleaseWindow();
	size_t available = 0;
	m_Window = m_Serializer.ScriptWindow(len, available);
	m_OwnWindow = !m_Window;
	if (m_OwnWindow)
	{
		if (!m_Out)
			m_Out.reset(new u8[OUT_CAPACITY]);
		m_Window = m_Out.get();
		available = OUT_CAPACITY;
	}
	m_Cur = m_Window;
	m_End = m_Window + available;
}

void CBinarySerializerScriptImpl::ReleaseWindow()
{
	const size_t len = (size_t)(m_Cur - m_Window);
	if (m_OwnWindow)
	{
		if (len)
			m_Serializer.RawBytes("script value", m_Window, len);
	}
	else if (m_Window)
		m_Serializer.ScriptWindowUsed(len);
	m_Window = m_Cur = m_End = nullptr;
	m_OwnWindow = false;
}

inline u8* CBinarySerializerScriptImpl::OutSpace(size_t len)
{
	if (len > (size_t)(m_End - m_Cur))
		NewWindow(len);
	u8* space = m_Cur;
	m_Cur += len;
	return space;
}

inline void CBinarySerializerScriptImpl::Out(const void* data, size_t len)
{
	if (len > (size_t)(m_End - m_Cur))
	{
		if (len >= OUT_CAPACITY)
		{
			ReleaseWindow();
			m_Serializer.RawBytes("script value", (const u8*)data, len);
			return;
		}
		NewWindow(len);
	}
	memcpy(m_Cur, data, len);
	m_Cur += len;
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
	// Most arrays are short: their names are one unit long.
	if (index < 10)
	{
		OutLE((u32)1);
		OutLE((u16)(u'0' + index));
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
		if (plain)
			if (ShapeKeys* keys = backrefs.FindKeys(shadow->shape))
			{
				WriteCachedProperties(cx, obj, *keys);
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
		if (plain && !backrefs.CollectedSinceRefresh())
			if (ShapeKeys* keys = backrefs.AddKeys(cx, shadow->shape, ids))
			{
				WriteCachedProperties(cx, obj, *keys);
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
	u32 length;
	if (!ReadsAsDense(obj, m_ScriptBackrefs->ArrayShape(), length))
		return false;
	if (CrossCheckDue(CROSS_CHECK_DENSE_ARRAY))
	{
		JS::RootedIdVector ids(cx);
		ENSURE(js::GetPropertyKeys(cx, obj, JSITER_OWNONLY, &ids) && ids.length() == length);
		for (u32 i = 0; i < length; ++i)
			ENSURE(ids[i].isInt() && ids[i].toInt() == (i32)i);
	}
	OutLE(length);

	JS::RootedValue propval(cx);
	for (u32 i = 0; i < length; ++i)
	{
		WriteIndexName(i);
		// A getter met in an earlier element may have changed the array or
		// moved its storage: read where it is now, or ask the engine as for
		// any other key once the element is no longer where it was.
		u32 initialized, lengthNow;
		const JS::Value* elements = DenseElements(obj, initialized, lengthNow);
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

void CBinarySerializerScriptImpl::MapSlots(JSContext* cx, JS::HandleObject obj, ShapeKeys& keys)
{
	// A shape whose values cannot be placed after a few objects is left to
	// the engine's look-ups.
	static const u8 MAX_TRIES = 9;
	static const u32 MAX_KEYS = 32;
	static const u32 MAX_PROPERTIES = 64;
	if (keys.slotMap == SlotMap::Known || keys.slotMap == SlotMap::Never)
		return;
	if (keys.count > MAX_KEYS || ++keys.tries > MAX_TRIES)
	{
		keys.slotMap = SlotMap::Never;
		return;
	}
	// The first object of a shape is often the only one (a state holds many
	// objects made once): it is left to the engine's look-ups.
	if (keys.tries == 1)
		return;
	Backrefs& backrefs = *m_ScriptBackrefs;
	const u32 collections = backrefs.Collections();

	// An object whose shape is shared has its slots handed out in order with
	// no gaps: with n own properties in all (the keys, the hidden ones and
	// those named by symbols), the slots 0 to n - 1 hold their values. The
	// descriptors read the keys' values without running a getter, and show
	// that there is none.
	JS::RootedIdVector all(cx);
	if (!js::GetPropertyKeys(cx, obj, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &all))
	{
		JS_ClearPendingException(cx);
		keys.slotMap = SlotMap::Never;
		return;
	}
	const u32 properties = (u32)all.length();
	if (properties < keys.count || properties > MAX_PROPERTIES)
	{
		keys.slotMap = SlotMap::Never;
		return;
	}
	u64 bits[MAX_KEYS];
	JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
	JS::RootedId key(cx);
	for (u32 i = 0; i < keys.count; ++i)
	{
		key = backrefs.Key(keys.first + i);
		if (!JS_GetOwnPropertyDescriptorById(cx, obj, key, &desc))
		{
			JS_ClearPendingException(cx);
			keys.slotMap = SlotMap::Never;
			return;
		}
		if (desc.isNothing() || !desc->isDataDescriptor())
		{
			keys.slotMap = SlotMap::Never;
			return;
		}
		bits[i] = desc->value().asRawBits();
	}
	// The shape may be gone.
	if (backrefs.Collections() != collections)
		return;

	const JS::shadow::Object* shadow = reinterpret_cast<const JS::shadow::Object*>(obj.get());
	if (keys.slotMap == SlotMap::Candidate)
	{
		// A second object of the shape: its shape is shared, not one of an
		// object of its own, which may have gaps in its slots.
		for (u32 i = 0; i < keys.count; ++i)
			if (shadow->slotRef(backrefs.KeySlot(keys.first + i)).asRawBits() != bits[i])
			{
				keys.slotMap = SlotMap::Never;
				return;
			}
		keys.slotMap = SlotMap::Known;
		return;
	}

	// Each value in exactly one slot; equal values leave it to another object.
	u32 found[MAX_KEYS];
	for (u32 i = 0; i < keys.count; ++i)
	{
		found[i] = properties;
		for (u32 j = 0; j < properties; ++j)
			if (shadow->slotRef(j).asRawBits() == bits[i])
			{
				if (found[i] != properties)
					return;
				found[i] = j;
			}
		if (found[i] == properties)
		{
			keys.slotMap = SlotMap::Never;
			return;
		}
	}
	for (u32 i = 0; i < keys.count; ++i)
		backrefs.KeySlot(keys.first + i) = found[i];
	keys.slotMap = SlotMap::Candidate;
}

void CBinarySerializerScriptImpl::WriteCachedProperties(JSContext* cx, JS::HandleObject obj, ShapeKeys& shapeKeys)
{
	Backrefs& backrefs = *m_ScriptBackrefs;
	// The shape is the object's own until a collection runs.
	const u32 collections = backrefs.Collections();
	MapSlots(cx, obj, shapeKeys);
	// The table may change while the values are written.
	const ShapeKeys keys = shapeKeys;
	const bool bySlot = keys.slotMap == SlotMap::Known;
	// The keys of the shape are those the engine gives the object, and the
	// slots hold their values.
	const bool checkKeys = CrossCheckDue(CROSS_CHECK_SHAPE_KEYS);
	const bool checkSlots = bySlot && CrossCheckDue(CROSS_CHECK_SHAPE_SLOTS);
	if (checkKeys || checkSlots)
	{
		JS::RootedIdVector ids(cx);
		ENSURE(js::GetPropertyKeys(cx, obj, JSITER_OWNONLY, &ids) && ids.length() == keys.count);
		for (u32 i = 0; i < keys.count; ++i)
			ENSURE(ids[i] == backrefs.Key(keys.first + i));
		JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
		for (u32 i = 0; checkSlots && i < keys.count; ++i)
			ENSURE(JS_GetOwnPropertyDescriptorById(cx, obj, ids[i], &desc) && desc.isSome() &&
				desc->isDataDescriptor() &&
				desc->value() == reinterpret_cast<const JS::shadow::Object*>(obj.get())->slotRef(backrefs.KeySlot(keys.first + i)));
	}
	OutLE(keys.count);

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
	for (u32 k = keys.first; k < keys.first + keys.count; ++k)
	{
		size_t len;
		const u8* name = backrefs.Name(k, len);
		Out(name, len);
		// Straight from the slot while the object keeps its shape: a getter
		// met in an earlier value may have changed it, and a collection may
		// have given the shape's address to another.
		const JS::shadow::Object* shadow = reinterpret_cast<const JS::shadow::Object*>(obj.get());
		if (bySlot && backrefs.Collections() == collections && shadow->shape == keys.shape)
			propval = shadow->slotRef(backrefs.KeySlot(k));
		else
		{
			key = backrefs.Key(k);
			if (!JS_GetPropertyById(cx, obj, key, &propval))
			{
				JS_ClearPendingException(cx);
				throw KTERROR_Serialize_ScriptError("JS_LookupPropertyById failed");
			}
		}
		HandleValue(cx, propval);
	}
}

CBinarySerializerBase::CBinarySerializerBase(ScriptInterface& scriptInterface)
	: m_ScriptImpl(new CBinarySerializerScriptImpl(scriptInterface, *this))
{
}

CBinarySerializerBase::~CBinarySerializerBase() = default;

u8* CBinarySerializerBase::ScriptWindow(size_t /*min*/, size_t& available)
{
	available = 0;
	return nullptr;
}

void CBinarySerializerBase::ScriptWindowUsed(size_t /*len*/)
{
}

void CBinarySerializerBase::PutScriptVal(const char* /*name*/, JS::HandleValue value)
{
	m_ScriptImpl->HandleScriptVal(value);
}
