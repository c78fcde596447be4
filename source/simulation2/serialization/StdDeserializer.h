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

#include "simulation2/serialization/IDeserializer.h"

class CStdDeserializer : public IDeserializer
{
public:
	CStdDeserializer(ScriptInterface& scriptInterface, std::istream& stream);
	~CStdDeserializer() override;

	CStdDeserializer(const CStdDeserializer&) = delete;
	CStdDeserializer& operator=(const CStdDeserializer&) = delete;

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
	// Drops every stored object.
	void FreeScriptBackrefs();

private:
	struct Backrefs;

	// One stored value; properties of a stored object go onto appendTo when
	// it is given.
	void ReadScriptVal(JSContext* cx, JS::HandleObject appendTo, JS::MutableHandleValue out);

	std::unique_ptr<Backrefs> m_ScriptBackrefs;
	ScriptInterface& m_ScriptInterface;
	std::istream& m_Stream;
};

#endif
