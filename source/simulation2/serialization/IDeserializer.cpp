/*
 * Default bodies for the reader's primitives, all of which end in the virtual Get that a concrete
 * reader supplies. Bounded numbers and both string forms are decoded into locals and checked
 * first, so the caller's variable changes only on success. Unbounded numbers go straight into the
 * caller's storage, and nothing restores it if Get throws.
 */
#include "simulation2/serialization/IDeserializer.h"

#include "kt/Errors.h"
#include "lib/debug.h"
#include "lib/utf8.h"

IDeserializer::~IDeserializer() = default;

// Reads into a temporary so that out stays untouched when the check fails.
#define BOUNDED_NUMBER(method, T) \
	void IDeserializer::method(const char* /*name*/, T& out, T lower, T upper) \
	{ \
		T value; \
		Get((u8*)&value, sizeof(value)); \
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
	void IDeserializer::method(const char* /*name*/, T& out) \
	{ \
		Get((u8*)&out, sizeof(out)); \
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

void IDeserializer::NumberFixed_Unbounded(const char* name, CFixed& out)
{
	i32 raw;
	NumberI32_Unbounded(name, raw);
	// Reached only when the read succeeded, so a throwing read leaves out as it was.
	out.SetInternalValue(raw);
}

void IDeserializer::Bool(const char* name, bool& out)
{
	u8 v;
	NumberU8(name, v, 0, 1);
	out = (v != 0);
}

namespace
{
	// Strings are read in pieces of this size: a damaged count must fail on
	// the short input, not allocate gigabytes first.
	const u32 STRING_CHUNK = 64 * 1024;
}

void IDeserializer::StringASCII(const char* /*name*/, std::string& out, u32 minlength, u32 maxlength)
{
	u32 len;
	NumberU32("string length", len, minlength, maxlength);
	std::string bytes;
	while (len)
	{
		// A length of 150000 is read as pieces of 65536, 65536 and 18928 bytes; a length of 0
		// skips the loop and gives an empty string.
		const u32 n = len < STRING_CHUNK ? len : STRING_CHUNK;
		const size_t old = bytes.size();
		bytes.resize(old + n);
		Get((u8*)&bytes[old], n);
		len -= n;
	}
	// The unsigned type matters: as a signed char, bytes from 128 up would be negative and pass
	// the upper test.
	for (unsigned char c : bytes)
		if (c == 0 || c >= 128)
			throw KTERROR_Deserialize_InvalidCharInString();
	out.swap(bytes);
}

void IDeserializer::String(const char* /*name*/, std::wstring& out, u32 minlength, u32 maxlength)
{
	std::string utf8;
	// The limits count decoded characters, so they cannot be applied to the byte count here: an e
	// with an acute accent is two bytes but one character.
	ReadString(utf8);
	Status err = INFO::OK;
	std::wstring wide = wstring_from_utf8(utf8, &err);
	if (err != INFO::OK)
		throw KTERROR_Deserialize_InvalidCharInString();
	if (!(minlength <= wide.length() && wide.length() <= maxlength))
		throw KTERROR_Deserialize_OutOfBounds();
	out.swap(wide);
}

void IDeserializer::RawBytes(const char* /*name*/, u8* data, size_t len)
{
	Get(data, len);
}

int IDeserializer::GetVersion() const
{
	debug_warn(L"GetVersion() not implemented in this subclass");
	return 0;
}

// Pieces are appended directly to out, so a throwing Get leaves it partly filled; String passes a
// local for that reason.
void IDeserializer::ReadString(std::string& out)
{
	u32 len;
	NumberU32_Unbounded("string length", len);
	out.clear();
	while (len)
	{
		const u32 n = len < STRING_CHUNK ? len : STRING_CHUNK;
		const size_t old = out.size();
		out.resize(old + n);
		Get((u8*)&out[old], n);
		len -= n;
	}
}
