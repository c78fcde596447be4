#ifndef INCLUDED_STDDESERIALIZER
#define INCLUDED_STDDESERIALIZER

// The reader of the binary state encoding (BinarySerializer.h) from a
// std::istream. Script values are rebuilt in the given script context:
// objects are registered under tags 1, 2, ... in the order they are read
// (each before its properties), matching the writer, so back-references
// resolve to the same rebuilt object, cycles included. The tag table spans
// the reader's lifetime and keeps its objects alive until the reader goes.
//
// Errors as IDeserializer.h lists; here in particular:
// - a short or failed stream: KTERROR_Deserialize_ReadFailed;
// - a script type byte above 8, a boolean byte above 1:
//   KTERROR_Deserialize_OutOfBounds;
// - an unknown back-reference tag: KTERROR_Deserialize_ScriptError
//   "Invalid backref tag".

#include <istream>
#include <memory>
#include <vector>

#include "simulation2/serialization/IDeserializer.h"

class CStdDeserializer : public IDeserializer
{
public:
	CStdDeserializer(ScriptInterface& scriptInterface, std::istream& stream);
	~CStdDeserializer() override;

	CStdDeserializer(const CStdDeserializer&) = delete;
	CStdDeserializer& operator=(const CStdDeserializer&) = delete;

	// Numbers straight from the stream's buffer, with the checks of
	// IDeserializer (final, so that the script value reader calls them
	// without a virtual call each).
	void NumberU8(const char* name, u8& out, u8 lower, u8 upper) final;
	void NumberI8(const char* name, i8& out, i8 lower, i8 upper) final;
	void NumberU16(const char* name, u16& out, u16 lower, u16 upper) final;
	void NumberI16(const char* name, i16& out, i16 lower, i16 upper) final;
	void NumberU32(const char* name, u32& out, u32 lower, u32 upper) final;
	void NumberI32(const char* name, i32& out, i32 lower, i32 upper) final;
	void NumberU8_Unbounded(const char* name, u8& out) final;
	void NumberI8_Unbounded(const char* name, i8& out) final;
	void NumberU16_Unbounded(const char* name, u16& out) final;
	void NumberI16_Unbounded(const char* name, i16& out) final;
	void NumberU32_Unbounded(const char* name, u32& out) final;
	void NumberI32_Unbounded(const char* name, i32& out) final;
	void NumberFloat_Unbounded(const char* name, float& out) final;
	void NumberDouble_Unbounded(const char* name, double& out) final;
	void NumberFixed_Unbounded(const char* name, CFixed& out) final;

	void ScriptVal(const char* name, JS::MutableHandleValue out) override;
	void ScriptVal(const char* name, CScriptVal& out) override;
	void ScriptVal(const char* name, CScriptValRooted& out) override;
	void ScriptObjectAppend(const char* name, JS::HandleValue objectVal) override;
	void ScriptString(const char* name, JS::MutableHandleString out) override;

	std::istream& GetStream() override;

	// Registers obj under the next tag (number of entries + 1).
	virtual void AddScriptBackref(JSObject* obj);
	// The object of that tag, or null.
	virtual JSObject* GetScriptBackref(u32 tag);

protected:
	void Get(u8* data, size_t len) override;

	// A u32 count of UTF-16 units and the units.
	void ReadStringUTF16(std::u16string& out);
	// Exactly len bytes: from the stream's buffer when it holds them (the
	// common case of a state in memory), else through Get.
	void Read(void* data, size_t len);
	// The next len bytes without reading them, or null when the stream's
	// buffer does not hold them all.
	const u8* Peek(size_t len);
	void Skip(size_t len);
	// Drops every stored object.
	void FreeScriptBackrefs();

private:
	struct Backrefs;

	// One stored value; properties of a stored object go onto appendTo when
	// it is given.
	void ReadScriptVal(JSContext* cx, JS::HandleObject appendTo, JS::MutableHandleValue out);

	// The units of a property name in the stream's form (little-endian pairs
	// of bytes); the key of that name.
	void ReadKey(JSContext* cx, JS::MutableHandleId key, bool& isProto);
	// Appends length UTF-16 units read from the stream to out.
	void ReadUnitsInChunks(u32 length, std::u16string& out);

	// A new array (type 2 without a target).
	void ReadArray(JSContext* cx, JS::MutableHandleValue out);
	struct PendingArray;
	// The array of a tag whose elements are still being read, made now from
	// those read so far; null for any other tag.
	JSObject* MakePendingArray(JSContext* cx, u32 tag);
	void MakeArray(JSContext* cx, PendingArray& pending);
	std::vector<PendingArray*> m_PendingArrays;

	std::unique_ptr<Backrefs> m_ScriptBackrefs;
	ScriptInterface& m_ScriptInterface;
	std::istream& m_Stream;
	std::u16string m_Units;
};

#endif
