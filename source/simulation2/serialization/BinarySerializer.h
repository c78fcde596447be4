#ifndef INCLUDED_BINARYSERIALIZER
#define INCLUDED_BINARYSERIALIZER

// The binary state encoding shared by every binary writer (the state stream,
// the state hash, the network layer's buffers), as a template over where the
// bytes go.
//
// Values are written in call order with no names, type marks or padding:
// numbers little-endian in their own width (CFixed as its signed raw i32),
// bools as one byte 0 or 1, strings as a u32 byte count and the bytes, raw
// bytes as given. Script values use a tagged recursive form (one type byte,
// then its payload):
//   0 undefined, 1 null,
//   2 array / 3 other object (first occurrence): u32 property count, then
//     each property as u32 count of UTF-16 units + units + value,
//   4 string: u32 count of UTF-16 units + units (little-endian),
//   5 number as i32, 6 number as double (fractions, -0, NaN, infinities and
//     integers outside the i32 range),
//   7 boolean: one byte 0 or 1,
//   8 object already written by this writer: u32 tag.
// Objects get tags 1, 2, ... in the order they are first met, depth first,
// each before its properties; the numbering spans every ScriptVal call of one
// writer, so a later value may refer to an object of an earlier one. Shared
// objects and cycles therefore survive a round trip (CStdDeserializer).
//
// A function anywhere in a value cannot be stored: the error "Cannot
// serialise JS objects of type 'function'" is logged and
// KTERROR_Serialize_InvalidScriptValue thrown. A failing engine call throws
// KTERROR_Serialize_ScriptError naming the call.
//
// The output type T needs only Put(const char* name, const u8* data,
// size_t len), appending len bytes. One that keeps the bytes in storage of
// its own may also lend it to the script value encoder: u8* Window(size_t
// min, size_t& available) gives room for at least min bytes at the end of
// the output, and WindowUsed(size_t len) appends the first len of them.

#include <memory>
#include <ostream>
#include <streambuf>
#include <cstring>
#include <utility>
#include <vector>

#include "simulation2/serialization/ISerializer.h"

class CBinarySerializerBase;

class CBinarySerializerScriptImpl
{
public:
	// serializer is the writer that owns this encoder: every byte goes out
	// through its hooks.
	CBinarySerializerScriptImpl(ScriptInterface& scriptInterface, CBinarySerializerBase& serializer);
	~CBinarySerializerScriptImpl();

	CBinarySerializerScriptImpl(const CBinarySerializerScriptImpl&) = delete;
	CBinarySerializerScriptImpl& operator=(const CBinarySerializerScriptImpl&) = delete;

	void HandleScriptVal(JS::HandleValue val);

	// Whether this process has checked what the writers read straight from
	// the engine's storage (a dense array's elements, a shape's keys and its
	// slots) against the engine's own answers, each at least once. A build
	// without NDEBUG checks every such value, any other the first of each
	// kind; a difference is a failed assertion.
	static bool CrossChecksHaveRun();

private:
	// The back-reference table, keyed by object identity. It follows objects
	// the collector moves, and it keeps every tagged object alive for the
	// writer's lifetime, so an address can never be reused by a new object
	// while a tag refers to it.
	struct Backrefs;
	// The keys of the plain objects of one shape, in the backref table.
	struct ShapeKeys;

	void HandleValue(JSContext* cx, JS::HandleValue val);
	// The properties of a new object: their count, then each name and value.
	void WriteProperties(JSContext* cx, JS::HandleObject obj, JS::HandleIdVector ids);
	// The indices and elements of an array with nothing but set elements, as
	// WriteProperties would write them; false, with nothing written, for
	// any other array.
	bool WriteDenseArray(JSContext* cx, JS::HandleObject obj);
	// The same with the keys of the object's shape in the cache, which the
	// backref table keeps.
	void WriteCachedProperties(JSContext* cx, JS::HandleObject obj, ShapeKeys& keys);
	// Learns where the objects of that shape keep their values, from obj.
	void MapSlots(JSContext* cx, JS::HandleObject obj, ShapeKeys& keys);
	void WriteString(JSContext* cx, JSString* str);
	// An array index as its property name, as WriteString would write it.
	void WriteIndexName(u32 index);

	// A script value is a run of tiny pieces (a type byte, a count, a few
	// characters): they are written straight into a window onto the
	// output's own storage (CBinarySerializerBase::ScriptWindow), or gathered
	// in a buffer of this encoder's and handed to the writer in blocks, since
	// a virtual call and the output's own bookkeeping per piece cost more
	// than the bytes. The writer sees the same bytes in the same order;
	// everything is handed over before HandleScriptVal returns or throws.
	void Out(const void* data, size_t len);
	template<typename N>
	void OutLE(N value);
	// Room for len bytes (at most OUT_CAPACITY) at the end of the window.
	u8* OutSpace(size_t len);
	// Hands the window over and takes a new one with room for len bytes.
	void NewWindow(size_t len);
	void ReleaseWindow();

	static const size_t OUT_CAPACITY = 8192;

	ScriptInterface& m_ScriptInterface;
	CBinarySerializerBase& m_Serializer;
	std::unique_ptr<Backrefs> m_ScriptBackrefs;
	std::vector<char16_t> m_Units;
	std::unique_ptr<u8[]> m_Out;
	u8* m_Window = nullptr;
	u8* m_Cur = nullptr;
	u8* m_End = nullptr;
	bool m_OwnWindow = false;
	const JSClass* m_ArrayClass = nullptr;
	const void* m_EmptyElements = nullptr;
	bool m_KeysByShape = false;
};

// A std::streambuf without a buffer that hands every block write to the
// output. Only block writes (ostream::write) reach it; a single character
// fails and sets the stream's error state.
template<typename T>
class CSerializerStreamBuf : public std::streambuf
{
public:
	explicit CSerializerStreamBuf(T& impl) : m_Impl(impl)
	{
	}

protected:
	std::streamsize xsputn(const char* s, std::streamsize n) override
	{
		m_Impl.Put("stream", (const u8*)s, (size_t)n);
		return n;
	}

private:
	T& m_Impl;
};

// The part of every binary writer that does not depend on the output: the
// script value encoder.
class CBinarySerializerBase : public ISerializer
{
protected:
	explicit CBinarySerializerBase(ScriptInterface& scriptInterface);
	~CBinarySerializerBase() override;

	void PutScriptVal(const char* name, JS::HandleValue value) override;

	// Room at the end of the output that the script encoder fills directly:
	// at least min bytes (min is at most 8 KiB), available in all, or null
	// (the default) for an output with no storage of its own, which then gets
	// the bytes through PutRaw. Nothing else is written to the output until
	// ScriptWindowUsed says how many of them were filled.
	virtual u8* ScriptWindow(size_t min, size_t& available);
	virtual void ScriptWindowUsed(size_t len);
	friend class CBinarySerializerScriptImpl;

private:
	std::unique_ptr<CBinarySerializerScriptImpl> m_ScriptImpl;
};

template<typename T>
class CBinarySerializer : public CBinarySerializerBase
{
public:
	explicit CBinarySerializer(ScriptInterface& scriptInterface)
		: CBinarySerializerBase(scriptInterface), m_Impl(), m_RawStreamBuf(m_Impl), m_RawStream(&m_RawStreamBuf)
	{
	}

	// Constructs the output from a.
	template<typename A>
	CBinarySerializer(ScriptInterface& scriptInterface, A& a)
		: CBinarySerializerBase(scriptInterface), m_Impl(a), m_RawStreamBuf(m_Impl), m_RawStream(&m_RawStreamBuf)
	{
	}

	std::ostream& GetStream() override
	{
		return m_RawStream;
	}

protected:
	void PutNumber(const char* name, u8 value) override { PutLE(name, value); }
	void PutNumber(const char* name, i8 value) override { PutLE(name, value); }
	void PutNumber(const char* name, u16 value) override { PutLE(name, value); }
	void PutNumber(const char* name, i16 value) override { PutLE(name, value); }
	void PutNumber(const char* name, u32 value) override { PutLE(name, value); }
	void PutNumber(const char* name, i32 value) override { PutLE(name, value); }
	void PutNumber(const char* name, float value) override { PutLE(name, value); }
	void PutNumber(const char* name, double value) override { PutLE(name, value); }
	void PutNumber(const char* name, CFixed value) override { PutLE(name, (i32)value.GetInternalValue()); }

	void PutBool(const char* name, bool value) override
	{
		NumberU8(name, value ? 1 : 0, 0, 1);
	}

	void PutString(const char* name, const std::string& value) override
	{
		// Written through the u32 hook, so a derived writer sees the count as
		// a number of its own.
		PutNumber("string length", (u32)value.length());
		m_Impl.Put(name, (const u8*)value.data(), value.length());
	}

	void PutRaw(const char* name, const u8* data, size_t len) override
	{
		m_Impl.Put(name, data, len);
	}

	// Through the output's Window(min, available) and WindowUsed(len), where
	// it has them.
	u8* ScriptWindow(size_t min, size_t& available) override
	{
		return WindowOf(m_Impl, min, available, 0);
	}

	void ScriptWindowUsed(size_t len) override
	{
		WindowUsedOf(m_Impl, len, 0);
	}

	T m_Impl;

private:
	template<typename U>
	static auto WindowOf(U& impl, size_t min, size_t& available, int) -> decltype(impl.Window(min, available))
	{
		return impl.Window(min, available);
	}

	template<typename U>
	static u8* WindowOf(U&, size_t, size_t& available, long)
	{
		available = 0;
		return nullptr;
	}

	template<typename U>
	static auto WindowUsedOf(U& impl, size_t len, int) -> decltype(impl.WindowUsed(len))
	{
		impl.WindowUsed(len);
	}

	template<typename U>
	static void WindowUsedOf(U&, size_t, long)
	{
	}

	// Straight from the variable's storage, reversed only on a big-endian
	// machine.
	template<typename N>
	void PutLE(const char* name, N value)
	{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
		u8 bytes[sizeof(N)];
		memcpy(bytes, &value, sizeof(N));
		for (size_t i = 0; i < sizeof(N) / 2; ++i)
			std::swap(bytes[i], bytes[sizeof(N) - 1 - i]);
		m_Impl.Put(name, bytes, sizeof(N));
#else
		m_Impl.Put(name, (const u8*)&value, sizeof(N));
#endif
	}

	CSerializerStreamBuf<T> m_RawStreamBuf;
	std::ostream m_RawStream;
};

#endif
