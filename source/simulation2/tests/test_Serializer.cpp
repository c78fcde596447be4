#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/utf8.h"
#include "maths/MD5.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/serialization/DebugSerializer.h"
#include "simulation2/serialization/HashSerializer.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"

namespace
{
	// The engine is started once for the program and shut down at the end
	// (both calls are idempotent, so other test files may do the same).
	class SerializerScriptEnvironment : public testing::Environment
	{
	public:
		void SetUp() override { ScriptInterface::StartUp(); }
		void TearDown() override { ScriptInterface::ShutDown(); }
	};
	testing::Environment* const g_Env = testing::AddGlobalTestEnvironment(new SerializerScriptEnvironment);

	std::string Hex(const std::string& bytes)
	{
		std::string out;
		char buf[4];
		for (unsigned char c : bytes)
		{
			snprintf(buf, sizeof(buf), out.empty() ? "%02x" : " %02x", c);
			out += buf;
		}
		return out;
	}

	std::string Unhex(const std::string& hex)
	{
		std::string out;
		std::istringstream in(hex);
		unsigned v;
		while (in >> std::hex >> v)
			out += (char)v;
		return out;
	}

	bool DisplayedErrorContains(const std::wstring& text)
	{
		for (const std::wstring& e : test_DisplayedErrors())
			if (e.find(text) != std::wstring::npos)
				return true;
		return false;
	}

	// Exposes the reader's protected Get so tests can read the base class's
	// defaults over a plain buffer.
	class BufferDeserializer : public IDeserializer
	{
	public:
		explicit BufferDeserializer(const std::string& bytes) : m_Stream(bytes) {}
		void ScriptVal(const char*, JS::MutableHandleValue) override {}
		void ScriptVal(const char*, CScriptVal&) override {}
		void ScriptVal(const char*, CScriptValRooted&) override {}
		void ScriptObjectAppend(const char*, JS::HandleValue) override {}
		void ScriptString(const char*, JS::MutableHandleString) override {}
		std::istream& GetStream() override { return m_Stream; }

	protected:
		void Get(u8* data, size_t len) override
		{
			m_Stream.read((char*)data, len);
			if (!m_Stream.good())
				throw KTERROR_Deserialize_ReadFailed();
		}

	private:
		std::istringstream m_Stream;
	};
}

class SerializerTest : public testing::Test
{
protected:
	SerializerTest()
		: m_Runtime(ScriptInterface::CreateRuntime()),
		  m_Script(std::make_unique<ScriptInterface>("Engine", "Test", m_Runtime))
	{
		test_ClearDisplayedErrors();
	}

	~SerializerTest() override
	{
		m_Script.reset();
		m_Runtime.reset();
	}

	JSContext* cx() { return m_Script->GetContext(); }

	JS::Value Eval(const char* code)
	{
		JS::RootedValue out(cx());
		EXPECT_TRUE(m_Script->Eval(code, &out)) << code;
		return out;
	}

	// The bytes of one script value.
	std::string EncodeScript(const char* code)
	{
		JS::RootedValue val(cx(), Eval(code));
		std::stringstream stream;
		CStdSerializer serialize(*m_Script, stream);
		serialize.ScriptVal("v", val);
		return stream.str();
	}

	// The value read back, as the JSON-like text of the engine.
	std::string Decode(const std::string& bytes, JS::MutableHandleValue out)
	{
		std::istringstream stream(bytes);
		CStdDeserializer deserialize(*m_Script, stream);
		deserialize.ScriptVal("v", out);
		return utf8_from_wstring(m_Script->ToString(out));
	}

	// The truth of the expression code over x = val and y = other.
	bool Check(JS::HandleValue val, const char* code, JS::HandleValue other = JS::UndefinedHandleValue)
	{
		const std::string fn = std::string("(function(x, y) { return !!(") + code + "); })";
		JS::RootedValue func(cx(), Eval(fn.c_str()));
		JS::RootedValueArray<2> args(cx());
		args[0].set(val);
		args[1].set(other);
		JS::RootedValue result(cx());
		JS::RootedValue thisv(cx());
		EXPECT_TRUE(JS::Call(cx(), thisv, func, args, &result)) << code;
		return result.isBoolean() && result.toBoolean();
	}

	TestLogger m_Logger;
	std::shared_ptr<ScriptRuntime> m_Runtime;
	std::unique_ptr<ScriptInterface> m_Script;
};

//------------------------------------------------------------------------
// Interface checks and the binary encoding of primitives

TEST_F(SerializerTest, BoundsChecksThrowBeforeWriting)
{
	std::stringstream stream;
	CStdSerializer s(*m_Script, stream);
	s.NumberU8("x", 5, 0, 5);
	EXPECT_THROW(s.NumberU8("x", 6, 0, 5), KTERROR_Serialize_OutOfBounds);
	s.NumberI8("x", -1, -1, 0);
	EXPECT_THROW(s.NumberI8("x", -2, -1, 0), KTERROR_Serialize_OutOfBounds);
	EXPECT_THROW(s.NumberU32("x", 0, 1, 0xFFFFFFFF), KTERROR_Serialize_OutOfBounds);
	EXPECT_THROW(s.NumberI32("x", 3, -2, 2), KTERROR_Serialize_OutOfBounds);
	EXPECT_THROW(s.StringASCII("x", "a\x80", 0, 10), KTERROR_Serialize_InvalidCharInString);
	EXPECT_THROW(s.StringASCII("x", std::string("a\0b", 3), 0, 10), KTERROR_Serialize_InvalidCharInString);
	EXPECT_THROW(s.StringASCII("x", "abc", 0, 2), KTERROR_Serialize_OutOfBounds);
	EXPECT_THROW(s.StringASCII("x", "", 1, 2), KTERROR_Serialize_OutOfBounds);
	s.StringASCII("x", "", 0, 0);
	// Three characters, nine UTF-8 bytes: the bound counts characters.
	s.String("x", L"\u20ac\u20ac\u20ac", 0, 3);
	EXPECT_THROW(s.String("x", L"abcd", 0, 3), KTERROR_Serialize_OutOfBounds);
	EXPECT_THROW(s.String("x", std::wstring(1, (wchar_t)0xD800), 0, 3), KTERROR_Serialize_InvalidCharInString);
	// Only the accepted values reached the stream.
	EXPECT_EQ("05 ff 00 00 00 00 09 00 00 00 e2 82 ac e2 82 ac e2 82 ac", Hex(stream.str()));
}

TEST_F(SerializerTest, PrimitiveEncodingIsLittleEndianWithoutNames)
{
	struct Case
	{
		const char* name;
		std::function<void(ISerializer&)> write;
		const char* bytes;
	};
	const Case cases[] = {
		{ "u8", [](ISerializer& s) { s.NumberU8_Unbounded("n", 0xab); }, "ab" },
		{ "i8", [](ISerializer& s) { s.NumberI8_Unbounded("n", -2); }, "fe" },
		{ "u16", [](ISerializer& s) { s.NumberU16_Unbounded("n", 0x1234); }, "34 12" },
		{ "i16", [](ISerializer& s) { s.NumberI16("n", -2, -5, 5); }, "fe ff" },
		{ "u32", [](ISerializer& s) { s.NumberU32_Unbounded("n", 0x12345678); }, "78 56 34 12" },
		{ "i32", [](ISerializer& s) { s.NumberI32_Unbounded("n", -1); }, "ff ff ff ff" },
		{ "float", [](ISerializer& s) { s.NumberFloat_Unbounded("n", 1.0f); }, "00 00 80 3f" },
		{ "double", [](ISerializer& s) { s.NumberDouble_Unbounded("n", -2.0); }, "00 00 00 00 00 00 00 c0" },
		{ "fixed", [](ISerializer& s) { s.NumberFixed_Unbounded("n", CFixed::FromDouble(1.5)); }, "00 80 01 00" },
		{ "fixed negative", [](ISerializer& s) { s.NumberFixed_Unbounded("n", CFixed::FromDouble(-1.0)); }, "00 00 ff ff" },
		{ "bool", [](ISerializer& s) { s.Bool("b", true); s.Bool("b", false); }, "01 00" },
		{ "ascii", [](ISerializer& s) { s.StringASCII("s", "ab", 0, 10); }, "02 00 00 00 61 62" },
		{ "wide as UTF-8", [](ISerializer& s) { s.String("s", L"\u00e9", 0, 10); }, "02 00 00 00 c3 a9" },
		{ "raw", [](ISerializer& s) { const u8 b[] = { 1, 2, 3 }; s.RawBytes("r", b, 3); }, "01 02 03" },
	};
	for (const Case& c : cases)
	{
		std::stringstream stream;
		CStdSerializer s(*m_Script, stream);
		c.write(s);
		EXPECT_EQ(c.bytes, Hex(stream.str())) << c.name;
	}
}

TEST_F(SerializerTest, ReaderMirrorsWriterAndChecksBounds)
{
	std::stringstream stream;
	{
		CStdSerializer s(*m_Script, stream);
		s.NumberU8("a", 200, 0, 255);
		s.NumberI16_Unbounded("b", -300);
		s.NumberFixed_Unbounded("c", CFixed::FromDouble(-2.25));
		s.NumberDouble_Unbounded("d", 0.1);
		s.Bool("e", true);
		s.StringASCII("f", "hello", 0, 10);
		s.String("g", L"\u20ac\u20ac\u20ac", 0, 3);
	}
	CStdDeserializer d(*m_Script, stream);
	u8 a = 0;
	i16 b = 0;
	CFixed c;
	double dbl = 0;
	bool e = false;
	std::string f;
	std::wstring g;
	d.NumberU8("a", a, 0, 255);
	d.NumberI16_Unbounded("b", b);
	d.NumberFixed_Unbounded("c", c);
	d.NumberDouble_Unbounded("d", dbl);
	d.Bool("e", e);
	d.StringASCII("f", f, 0, 10);
	d.String("g", g, 0, 3);
	EXPECT_EQ(200, a);
	EXPECT_EQ(-300, b);
	EXPECT_EQ(CFixed::FromDouble(-2.25), c);
	EXPECT_EQ(0.1, dbl);
	EXPECT_TRUE(e);
	EXPECT_EQ("hello", f);
	EXPECT_EQ(L"\u20ac\u20ac\u20ac", g);
	// Everything was read: one more byte is past the end.
	EXPECT_THROW(d.NumberU8_Unbounded("x", a), KTERROR_Deserialize_ReadFailed);
}

TEST_F(SerializerTest, ReaderErrors)
{
	struct Case
	{
		const char* name;
		const char* bytes;
		std::function<void(IDeserializer&)> read;
	};
	u8 u;
	bool b;
	std::string s;
	std::wstring w;
	const Case outOfBounds[] = {
		{ "bool 2", "02", [&](IDeserializer& d) { d.Bool("b", b); } },
		{ "u8 above", "06", [&](IDeserializer& d) { d.NumberU8("u", u, 0, 5); } },
		{ "ascii length prefix", "03 00 00 00 61 62 63", [&](IDeserializer& d) { d.StringASCII("s", s, 0, 2); } },
		// Nine bytes but three characters pass; four characters do not.
		{ "wide character count", "04 00 00 00 61 62 63 64", [&](IDeserializer& d) { d.String("w", w, 0, 3); } },
	};
	for (const Case& c : outOfBounds)
	{
		BufferDeserializer d(Unhex(c.bytes));
		EXPECT_THROW(c.read(d), KTERROR_Deserialize_OutOfBounds) << c.name;
	}
	const Case invalidChars[] = {
		{ "ascii 0x80", "02 00 00 00 61 80", [&](IDeserializer& d) { d.StringASCII("s", s, 0, 10); } },
		{ "ascii zero", "02 00 00 00 00 61", [&](IDeserializer& d) { d.StringASCII("s", s, 0, 10); } },
		{ "bad UTF-8", "02 00 00 00 c3 28", [&](IDeserializer& d) { d.String("w", w, 0, 10); } },
	};
	for (const Case& c : invalidChars)
	{
		BufferDeserializer d(Unhex(c.bytes));
		EXPECT_THROW(c.read(d), KTERROR_Deserialize_InvalidCharInString) << c.name;
	}

	// out stays unchanged on a failed bound.
	u = 42;
	BufferDeserializer d(Unhex("09"));
	EXPECT_THROW(d.NumberU8("u", u, 0, 5), KTERROR_Deserialize_OutOfBounds);
	EXPECT_EQ(42, u);

	// A damaged length fails on the short input.
	BufferDeserializer huge(Unhex("ff ff ff ff 61"));
	EXPECT_THROW(huge.String("w", w, 0, 10), KTERROR_Deserialize_ReadFailed);
	BufferDeserializer hugeAscii(Unhex("ff ff ff ff 61"));
	EXPECT_THROW(hugeAscii.StringASCII("s", s, 0, 0xFFFFFFFF), KTERROR_Deserialize_ReadFailed);
	JS::RootedValue v(cx());
	std::istringstream hugeScript(Unhex("04 ff ff ff ff 61 00"));
	CStdDeserializer hugeReader(*m_Script, hugeScript);
	EXPECT_THROW(hugeReader.ScriptVal("v", &v), KTERROR_Deserialize_ReadFailed);

	std::istringstream shortStream(Unhex("01 02"));
	CStdDeserializer sd(*m_Script, shortStream);
	u32 n;
	EXPECT_THROW(sd.NumberU32_Unbounded("n", n), KTERROR_Deserialize_ReadFailed);
}

TEST_F(SerializerTest, GetVersionOfBaseReaderReports)
{
	BufferDeserializer d("");
	EXPECT_EQ(0, d.GetVersion());
	EXPECT_TRUE(DisplayedErrorContains(L"GetVersion() not implemented in this subclass"));
}

TEST_F(SerializerTest, RawStreamPassesBlockWritesOnly)
{
	std::stringstream stream;
	CHashSerializer hash(*m_Script);
	hash.GetStream().write("abc", 3);
	EXPECT_TRUE(hash.GetStream().good());
	hash.GetStream().put('d');
	EXPECT_FALSE(hash.GetStream().good());

	u8 expected[16], actual[16];
	MD5 md5;
	md5.Update((const u8*)"abc", 3);
	md5.Final(expected);
	memcpy(actual, hash.ComputeHash(), 16);
	EXPECT_EQ(0, memcmp(expected, actual, 16));

	// The stream writer hands out the underlying stream itself.
	CStdSerializer std(*m_Script, stream);
	EXPECT_EQ(&stream, &std.GetStream());
}

//------------------------------------------------------------------------
// Script values

TEST_F(SerializerTest, ScriptValueGoldenBytes)
{
	struct Case
	{
		const char* code;
		const char* bytes;
	};
	const Case cases[] = {
		{ "undefined", "00" },
		{ "null", "01" },
		{ "({a:1})", "03 01 00 00 00 01 00 00 00 61 00 05 01 00 00 00" },
		{ "[true]", "02 01 00 00 00 01 00 00 00 30 00 07 01" },
		// Indices of several digits, a sparse one and an index-like name of
		// a plain object all become their decimal text.
		{ "(function() { var a = []; a[10] = 1; a[4294967294] = 2; return a; })()",
		  "02 02 00 00 00 02 00 00 00 31 00 30 00 05 01 00 00 00 "
		  "0a 00 00 00 34 00 32 00 39 00 34 00 39 00 36 00 37 00 32 00 39 00 34 00 05 02 00 00 00" },
		{ "({7: 0, 123: 0})", "03 02 00 00 00 01 00 00 00 37 00 05 00 00 00 00 03 00 00 00 31 00 32 00 33 00 05 00 00 00 00" },
		{ "false", "07 00" },
		{ "'h\\u00e9'", "04 02 00 00 00 68 00 e9 00" },
		{ "3.0", "05 03 00 00 00" },
		{ "Math.pow(2, 31) - 1", "05 ff ff ff 7f" },
		{ "-Math.pow(2, 31)", "05 00 00 00 80" },
		{ "0.5", "06 00 00 00 00 00 00 e0 3f" },
		{ "-0", "06 00 00 00 00 00 00 00 80" },
		{ "NaN", "06 00 00 00 00 00 00 f8 7f" },
		{ "Math.pow(2, 32)", "06 00 00 00 00 00 00 f0 41" },
		{ "Math.pow(2, 31)", "06 00 00 00 00 00 00 e0 41" },
		{ "Infinity", "06 00 00 00 00 00 00 f0 7f" },
		// self: type 3, one property "self", back-reference to tag 1.
		{ "(function() { var o = {}; o.self = o; return o; })()",
		  "03 01 00 00 00 04 00 00 00 73 00 65 00 6c 00 66 00 08 01 00 00 00" },
		// Two properties holding the same object: the second is tag 2.
		{ "(function() { var s = {}; return {p: s, q: s}; })()",
		  "03 02 00 00 00 01 00 00 00 70 00 03 00 00 00 00 01 00 00 00 71 00 08 02 00 00 00" },
		// Arrays with gaps, names or a length past their elements, and arrays
		// that a getter met while writing them changes (shrinks, writes an
		// element, adds one and a name): the keys are those the array had
		// when it was met, the values those read when their turn comes.
		{ "[1, 'a', 2.5]", "02 03 00 00 00 01 00 00 00 30 00 05 01 00 00 00 01 00 00 00 31 00 04 01 00 00 00 61 00 01 00 00 00 32 00 06 00 00 00 00 00 00 04 40" },
		{ "[1, , 3]", "02 02 00 00 00 01 00 00 00 30 00 05 01 00 00 00 01 00 00 00 32 00 05 03 00 00 00" },
		{ "(function() { var a = [1, 2]; a.length = 4; return a; })()", "02 02 00 00 00 01 00 00 00 30 00 05 01 00 00 00 01 00 00 00 31 00 05 02 00 00 00" },
		{ "(function() { var a = [5, 6]; a.x = 1; return a; })()", "02 03 00 00 00 01 00 00 00 30 00 05 05 00 00 00 01 00 00 00 31 00 05 06 00 00 00 01 00 00 00 78 00 05 01 00 00 00" },
		{ "(function() { var a = [1, 2, 3]; a.pop(); a.pop(); return a; })()", "02 01 00 00 00 01 00 00 00 30 00 05 01 00 00 00" },
		{ "(function() { var a = new Array(3); a[0] = 1; a[1] = 2; a[2] = 3; return a; })()", "02 03 00 00 00 01 00 00 00 30 00 05 01 00 00 00 01 00 00 00 31 00 05 02 00 00 00 01 00 00 00 32 00 05 03 00 00 00" },
		{ "(function() { var a = [{get g() { a.length = 2; a[1] = 'new'; a.push(9); a.n = 1; return 7; }}, 'old', 'gone']; return a; })()", "02 03 00 00 00 01 00 00 00 30 00 03 01 00 00 00 01 00 00 00 67 00 05 07 00 00 00 01 00 00 00 31 00 04 03 00 00 00 6e 00 65 00 77 00 01 00 00 00 32 00 05 09 00 00 00" },
		{ "(function() { var a = [{get g() { a[5] = 1; return 7; }}, 2]; return a; })()", "02 02 00 00 00 01 00 00 00 30 00 03 01 00 00 00 01 00 00 00 67 00 05 07 00 00 00 01 00 00 00 31 00 05 02 00 00 00" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.bytes, Hex(EncodeScript(c.code))) << c.code;

	// An integral value that the engine holds as a double is still written as
	// an integer.
	std::stringstream stream;
	{
		CStdSerializer s(*m_Script, stream);
		JS::RootedValue three(cx(), JS::DoubleValue(3.0));
		ASSERT_TRUE(three.isDouble());
		s.ScriptVal("v", three);
	}
	EXPECT_EQ("05 03 00 00 00", Hex(stream.str()));

	// Elements moved along by shifting, and frozen ones, are still the
	// array's keys and values.
	const std::string plain = Hex(EncodeScript("[1, 'a', 2.5]"));
	EXPECT_EQ(plain, Hex(EncodeScript("(function() { var a = []; for (var i = 0; i < 40; ++i) a.push(i); a.push(1, 'a', 2.5); "
		"for (var i = 0; i < 40; ++i) a.shift(); return a; })()")));
	EXPECT_EQ(plain, Hex(EncodeScript("Object.freeze([1, 'a', 2.5])")));
}

TEST_F(SerializerTest, ScriptValuesRoundTripWithSharingAndCycles)
{
	JS::RootedValue out(cx());
	Decode(EncodeScript("(function() { var o = {n: 1}; o.self = o; return o; })()"), &out);
	EXPECT_TRUE(Check(out, "x.self === x && x.n === 1"));

	Decode(EncodeScript("(function() { var s = [1, 2]; return {p: s, q: s, r: [s]}; })()"), &out);
	EXPECT_TRUE(Check(out, "x.p === x.q && x.r[0] === x.p && Array.isArray(x.p) && x.p.length === 2 && x.p[1] === 2"));

	Decode(EncodeScript("({s: 'text', d: 2.5, z: -0, n: NaN, b: false, u: undefined, l: null, big: Math.pow(2, 32)})"), &out);
	EXPECT_TRUE(Check(out, "x.s === 'text' && x.d === 2.5 && Object.is(x.z, -0) && isNaN(x.n) && x.b === false && "
		"'u' in x && x.u === undefined && x.l === null && x.big === 4294967296"));

	// Index-like names (each name's key is made once per loader and reused).
	Decode(EncodeScript("(function() { var a = []; a[10] = 'p'; return {a: a, b: [a[10]], o: {7: 1, 123: 2, x7: 3}, p: {7: 4}}; })()"), &out);
	EXPECT_TRUE(Check(out, "x.a.length === 11 && x.a[10] === 'p' && !(0 in x.a) && x.b[0] === 'p' && "
		"x.o[7] === 1 && x.o['123'] === 2 && x.o.x7 === 3 && x.p[7] === 4 && JSON.stringify(Object.keys(x.o)) === '[\"7\",\"123\",\"x7\"]'"));
}

// Arrays are read in one piece when they can: one that refers to itself
// from inside its elements, has names besides its indices or gaps between
// them must come back as the same array all the same.
TEST_F(SerializerTest, ArraysComeBackWhateverTheirElements)
{
	struct Case
	{
		const char* code;
		const char* check;
	};
	const Case cases[] = {
		{ "[]", "Array.isArray(x) && x.length === 0" },
		{ "[1, 'a', [2, [3]]]", "x.length === 3 && x[2][1][0] === 3" },
		{ "var a = [1]; a.push(a); a.push(2); a", "x[1] === x && x[2] === 2 && x.length === 3" },
		{ "var a = [{}]; a[0].up = a; a.push(3); a", "x[0].up === x && x[1] === 3 && x.length === 2" },
		{ "var a = [[1, null]]; a[0][1] = a; a.push(a[0]); a", "x[0][1] === x && x[1] === x[0] && x.length === 2" },
		{ "var a = [5, 6]; a.name = 'n'; a.push(7); a",
		  "x.length === 3 && x.name === 'n' && x[2] === 7 && JSON.stringify(Object.keys(x)) === '[\"0\",\"1\",\"2\",\"name\"]'" },
		{ "var a = [1]; a[3] = 4; a", "x.length === 4 && !(1 in x) && x[3] === 4" },
		{ "var a = []; a[2] = a; a", "x.length === 3 && x[2] === x && !(0 in x)" },
		{ "var a = [0, 1]; a.self = a; a", "x.self === x && x.length === 2" },
	};
	const char* const descriptors = "[0, x.length - 1].every(function(i) { var d = Object.getOwnPropertyDescriptor(x, i); "
		"return !d || (d.writable && d.enumerable && d.configurable); }) && Object.isExtensible(x) && "
		"Object.getPrototypeOf(x) === Array.prototype";
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.code);
		const std::string program = std::string("(function() { ") + (strncmp(c.code, "var", 3) ? "var a = " : "") + c.code + "; return a; })()";
		const std::string bytes = EncodeScript(program.c_str());
		JS::RootedValue out(cx());
		Decode(bytes, &out);
		EXPECT_TRUE(Check(out, c.check));
		EXPECT_TRUE(Check(out, descriptors));
		// Written again, the array gives the same bytes.
		std::stringstream again;
		{
			CStdSerializer s(*m_Script, again);
			s.ScriptVal("v", out);
		}
		EXPECT_EQ(Hex(bytes), Hex(again.str()));
	}
}

// What the writer reads straight from the engine's storage is checked
// against the engine's answers in every build, the tests' too.
TEST_F(SerializerTest, StorageReadingsAreCrossCheckedInEveryBuild)
{
	EncodeScript("[[1, 2, 3], {a: 1, b: 2}, {a: 3, b: 4}, {a: 5, b: 6}, {a: 7, b: 8}]");
	EXPECT_TRUE(CBinarySerializerScriptImpl::CrossChecksHaveRun());
}

TEST_F(SerializerTest, BackrefsSpanCallsAndSurviveMovingCollections)
{
	std::stringstream stream;
	{
		CStdSerializer s(*m_Script, stream);
		JS::RootedValue shared(cx(), Eval("({tag: 'shared'})"));
		JS::RootedValue first(cx(), Eval("[]"));
		m_Script->SetPropertyInt_(first, 0, shared, false, true);
		s.ScriptVal("first", first);

		// Every object moves; the table must still find the shared one by
		// identity and must not confuse the new objects with freed ones.
		JS::PrepareForFullGC(cx());
		JS::NonIncrementalGC(cx(), JS::GCOptions::Shrink, JS::GCReason::API);
		JS::RootedValue second(cx(), Eval("({fresh: {}, again: null})"));
		m_Script->SetProperty_(second, "again", shared, false, true);
		s.ScriptVal("second", second);
	}
	// first = tag 1, shared = tag 2; second = tag 3, fresh = tag 4, again = back-reference to 2.
	const std::string bytes = stream.str();
	EXPECT_EQ("08 02 00 00 00", Hex(bytes.substr(bytes.size() - 5)));

	CStdDeserializer d(*m_Script, stream);
	JS::RootedValue first(cx()), second(cx());
	d.ScriptVal("first", &first);
	JS::PrepareForFullGC(cx());
	JS::NonIncrementalGC(cx(), JS::GCOptions::Shrink, JS::GCReason::API);
	d.ScriptVal("second", &second);
	EXPECT_TRUE(Check(second, "x.again === y[0] && x.again.tag === 'shared' && x.fresh !== x.again", first));
}

namespace
{
	// The script value encoding done literally, one engine enumeration per
	// object: what the writer must produce whatever it remembers between
	// objects.
	class ReferenceEncoder
	{
	public:
		explicit ReferenceEncoder(JSContext* cx) : m_Cx(cx), m_Seen(cx) {}

		std::string Encode(JS::HandleValue v)
		{
			// Object numbering spans calls, as in the writer.
			m_Out.clear();
			Value(v);
			return m_Out;
		}

	private:
		template<typename N>
		void Put(N n)
		{
			m_Out.append((const char*)&n, sizeof(n));
		}

		void Units(JSString* str)
		{
			std::u16string units(JS_GetStringLength(str), u'\0');
			ASSERT_TRUE(JS_CopyStringChars(m_Cx, mozilla::Range<char16_t>(&units[0], units.size()), str));
			Put((u32)units.size());
			m_Out.append((const char*)units.data(), units.size() * 2);
		}

		void Value(JS::HandleValue v)
		{
			if (v.isUndefined())
				Put((u8)0);
			else if (v.isNull())
				Put((u8)1);
			else if (v.isBoolean())
			{
				Put((u8)7);
				Put((u8)v.toBoolean());
			}
			else if (v.isString())
			{
				Put((u8)4);
				Units(v.toString());
			}
			else if (v.isInt32())
			{
				Put((u8)5);
				Put(v.toInt32());
			}
			else if (v.isDouble())
			{
				const double d = v.toDouble();
				if (d == (double)(i32)d && !(d == 0 && std::signbit(d)) && d >= -2147483648.0 && d <= 2147483647.0)
				{
					Put((u8)5);
					Put((i32)d);
				}
				else
				{
					Put((u8)6);
					Put(d);
				}
			}
			else
			{
				ASSERT_TRUE(v.isObject());
				JS::RootedObject obj(m_Cx, &v.toObject());
				for (size_t i = 0; i < m_Seen.length(); ++i)
					if (m_Seen[i] == obj)
					{
						Put((u8)8);
						Put((u32)(i + 1));
						return;
					}
				ASSERT_TRUE(m_Seen.append(obj));
				bool isArray = false;
				ASSERT_TRUE(JS::IsArrayObject(m_Cx, obj, &isArray));
				Put((u8)(isArray ? 2 : 3));
				JS::Rooted<JS::IdVector> ids(m_Cx, JS::IdVector(m_Cx));
				ASSERT_TRUE(JS_Enumerate(m_Cx, obj, &ids));
				Put((u32)ids.length());
				JS::RootedValue idval(m_Cx), prop(m_Cx);
				for (size_t i = 0; i < ids.length(); ++i)
				{
					ASSERT_TRUE(JS_IdToValue(m_Cx, ids[i], &idval));
					JS::RootedString name(m_Cx, JS::ToString(m_Cx, idval));
					ASSERT_TRUE(name);
					Units(name);
					ASSERT_TRUE(JS_GetPropertyById(m_Cx, obj, ids[i], &prop));
					Value(prop);
				}
			}
		}

		JSContext* m_Cx;
		JS::RootedObjectVector m_Seen;
		std::string m_Out;
	};
}

// The writer asks the engine for the keys once per shape of plain objects,
// and reads their values from where the objects of the shape keep them:
// objects made alike but changed afterwards, one by one, must still be
// written with their own keys and values.
TEST_F(SerializerTest, ObjectsMadeAlikeKeepTheirOwnKeys)
{
	const char* const cases[] = {
		"var a = []; for (var i = 0; i < 4; ++i) a.push({x: i, y: 'v' + i}); a",
		// An added, a deleted, a hidden and a redefined property.
		("var a = [{x: 1, y: 2}, {x: 1, y: 2}, {x: 1, y: 2}, {x: 1, y: 2}, {x: 1, y: 2}]; a[1].z = 3; delete a[2].x; "
		"Object.defineProperty(a[3], 'y', {enumerable: false}); Object.defineProperty(a[4], 'x', {value: 9, enumerable: true}); a"),
		// Elements: an index-like name, an element added and deleted again, a
		// sparse index.
		"var a = [{x: 1}, {x: 1}, {x: 1}, {x: 1}, {x: 1}]; a[1][0] = 'e'; a[2][3] = 'f'; delete a[2][3]; a[3][100000] = 'g'; a[4]['7'] = 'h'; a",
		// Frozen and sealed ones, and one with a getter.
		"var a = [{x: 1, y: 2}, Object.freeze({x: 1, y: 2}), Object.seal({x: 1, y: 2}), {x: 1, get y() { return 5; }}, {x: 1, y: 2}]; a",
		// Many properties, deleted ones among them (the engine's dictionary form).
		"var a = []; for (var j = 0; j < 3; ++j) { var o = {}; for (var i = 0; i < 80; ++i) o['p' + i] = i; delete o.p3; delete o['p' + (10 + j)]; a.push(o); } a",
		// A getter that changes a later object of the same shape before it is written.
		"var q = {x: 1, y: 2}; var a = [{x: 0, y: 0}, {x: 1, get y() { q.z = 'late'; delete q.x; return 2; }}, q, {x: 3, y: 4}]; a",
		// Constructed objects with a prototype of their own, and an own __proto__.
		"function C(n) { this.n = n; this.m = [n]; } var a = [new C(1), new C(2), JSON.parse('{\"__proto__\": 1, \"n\": 2}'), new C(3)]; a[1].extra = {}; a",
		// Values read where the objects of a shape keep them: hidden ones equal
		// to written ones at first, zeros of both signs, a value not a number.
		("function D(n) { this.a = n % 3; Object.defineProperty(this, 'h', {value: n < 4 ? n % 3 : 0}); this.b = [n]; this.c = 'c' + n; "
		"this.d = n % 2 ? 0 : -0; this.e = n == 7 ? NaN : n / 4 + 0.5; } var a = []; for (var i = 0; i < 12; ++i) a.push(new D(i)); a"),
		// A getter met in a value that changes a later value of the object
		// being written, and one that deletes it and adds another.
		("var a = []; for (var i = 0; i < 6; ++i) a.push({p: {}, q: i}); "
		"a[3].p = {get g() { a[3].q = 'changed'; a[4].q = 'early'; return 1; }}; "
		"a[5].p = {get g() { delete a[5].q; a[5].r = 1; return 2; }}; a"),
		// Objects each of a shape of their own after a deletion.
		"var a = []; for (var i = 0; i < 4; ++i) { var o = {x: i, y: i + 10, z: i + 20}; delete o.y; o.w = i + 30; a.push(o); } a",
	};
	for (const char* code : cases)
	{
		SCOPED_TRACE(code);
		const std::string program = std::string("(function() { ") + code + "; return a; })()";
		const std::string written = EncodeScript(program.c_str());
		JS::RootedValue fresh(cx(), Eval(program.c_str()));
		ReferenceEncoder reference(cx());
		EXPECT_EQ(Hex(reference.Encode(fresh)), Hex(written));
	}

	// Across calls of one writer, with the shapes of the objects written
	// before left behind, freed and their addresses perhaps given to new
	// shapes of other keys.
	std::stringstream stream;
	std::string expected;
	{
		CStdSerializer s(*m_Script, stream);
		ReferenceEncoder reference(cx());
		JS::RootedValue previous(cx());
		const char* const programs[] = {
			"(function() { var a = []; for (var i = 0; i < 50; ++i) a.push({k1: i, k2: i}); return a; })()",
			"(function() { var a = []; for (var i = 0; i < 50; ++i) a.push({m1: i, m2: i, m3: i}); return a; })()",
			"(function() { var a = []; for (var i = 0; i < 50; ++i) a.push({k2: i, k1: i}); return a; })()",
		};
		for (const char* program : programs)
		{
			if (previous.isObject())
			{
				EXPECT_TRUE(Check(previous, "x.every(function(o) { o.later = 1; return true; })"));
			}
			JS::PrepareForFullGC(cx());
			JS::NonIncrementalGC(cx(), JS::GCOptions::Shrink, JS::GCReason::API);
			previous = Eval(program);
			s.ScriptVal("v", previous);
			expected += reference.Encode(previous);
		}
	}
	EXPECT_EQ(Hex(expected), Hex(stream.str()));
}

TEST_F(SerializerTest, UnstorableValuesAreRefused)
{
	std::stringstream stream;
	CStdSerializer s(*m_Script, stream);
	JS::RootedValue val(cx(), Eval("({a: 1, f: function() {}})"));
	EXPECT_THROW(s.ScriptVal("v", val), KTERROR_Serialize_InvalidScriptValue);
	EXPECT_NE(std::wstring::npos, m_Logger.GetOutput().find(L"Cannot serialise JS objects of type 'function'"));

	val = Eval("Symbol('s')");
	EXPECT_THROW(s.ScriptVal("v", val), KTERROR_Serialize_InvalidScriptValue);
	EXPECT_TRUE(DisplayedErrorContains(L"Invalid TypeOfValue"));

	// Nesting beyond the native stack fails cleanly instead of crashing.
	val = Eval("(function() { var o = {}; for (var i = 0; i < 100000; ++i) o = {a: o}; return o; })()");
	EXPECT_THROW(s.ScriptVal("v", val), KTERROR_Serialize_ScriptError);
}

TEST_F(SerializerTest, BadScriptInputIsRefused)
{
	JS::RootedValue out(cx());
	EXPECT_THROW(Decode(Unhex("09"), &out), KTERROR_Deserialize_OutOfBounds);
	EXPECT_THROW(Decode(Unhex("07 02"), &out), KTERROR_Deserialize_OutOfBounds);
	EXPECT_THROW(Decode(Unhex("03 01 00 00 00"), &out), KTERROR_Deserialize_ReadFailed);
	for (const char* bytes : { "08 00 00 00 00", "08 01 00 00 00", "03 01 00 00 00 01 00 00 00 61 00 08 02 00 00 00" })
	{
		try
		{
			Decode(Unhex(bytes), &out);
			ADD_FAILURE() << bytes;
		}
		catch (const KTERROR_Deserialize_ScriptError& e)
		{
			EXPECT_STREQ("Invalid backref tag", e.what()) << bytes;
		}
	}

	// A huge nesting from a peer or a file: an exception, not a crash.
	std::string deep;
	const std::string level = Unhex("03 01 00 00 00 00 00 00 00");
	for (int i = 0; i < 1000000; ++i)
		deep += level;
	deep += Unhex("00");
	EXPECT_THROW(Decode(deep, &out), KTERROR_Deserialize_ScriptError);

	// A NaN payload from the stream is stored as the canonical NaN: on
	// x86-64 the high bits 0xfff9 and above are tags of boxed values, so
	// 0xfffe000041414140 would otherwise be an object at 0x41414140.
	for (const char* bytes : { "06 01 00 00 00 00 00 f8 ff", "06 40 41 41 41 00 00 fe ff", "06 00 00 00 00 00 00 f9 ff",
		"06 ff ff ff ff ff ff ff ff", "06 01 00 00 00 00 00 f0 7f" })
	{
		SCOPED_TRACE(bytes);
		Decode(Unhex(bytes), &out);
		ASSERT_TRUE(out.isDouble());
		EXPECT_TRUE(std::isnan(out.toDouble()));
	}
}

TEST_F(SerializerTest, OwnProtoPropertyStaysAProperty)
{
	JS::RootedValue out(cx());
	Decode(EncodeScript("JSON.parse('{\"__proto__\": {\"evil\": 1}, \"k\": 2}')"), &out);
	EXPECT_TRUE(Check(out, "Object.getPrototypeOf(x) === Object.prototype && x.evil === undefined && "
		"Object.getOwnPropertyNames(x).indexOf('__proto__') >= 0 && x.k === 2"));
}

TEST_F(SerializerTest, ScriptObjectAppendKeepsOtherProperties)
{
	const std::string bytes = EncodeScript("({a: 10, b: 20})");
	JS::RootedValue target(cx(), Eval("({b: 1, c: 3})"));
	{
		std::istringstream stream(bytes);
		CStdDeserializer d(*m_Script, stream);
		d.ScriptObjectAppend("v", target);
	}
	EXPECT_TRUE(Check(target, "x.a === 10 && x.b === 20 && x.c === 3"));

	// A stored value that is not an object leaves the target untouched.
	{
		std::istringstream stream(EncodeScript("5"));
		CStdDeserializer d(*m_Script, stream);
		d.ScriptObjectAppend("v", target);
	}
	EXPECT_TRUE(Check(target, "Object.keys(x).length === 3"));

	std::istringstream stream(bytes);
	CStdDeserializer d(*m_Script, stream);
	JS::RootedValue notObject(cx(), JS::Int32Value(1));
	EXPECT_THROW(d.ScriptObjectAppend("v", notObject), KTERROR_Deserialize_ScriptError);
}

TEST_F(SerializerTest, ScriptStringAndRootedForms)
{
	std::stringstream stream;
	{
		CStdSerializer s(*m_Script, stream);
		JS::RootedValue str(cx(), Eval("'\\u20acx'"));
		s.ScriptVal("a", str);
		s.ScriptVal("b", CScriptValRooted(cx(), JS::RootedValue(cx(), Eval("({k: [1]})"))));
	}
	CStdDeserializer d(*m_Script, stream);
	u8 type;
	d.NumberU8_Unbounded("type", type);
	EXPECT_EQ(4, type);
	JS::RootedString str(cx());
	d.ScriptString("a", &str);
	JS::RootedValue strVal(cx(), JS::StringValue(str));
	EXPECT_TRUE(Check(strVal, "x === '\\u20acx'"));
	CScriptValRooted rooted;
	d.ScriptVal("b", rooted);
	EXPECT_TRUE(Check(rooted.get(), "x.k[0] === 1"));
}

//------------------------------------------------------------------------
// Hash and debug writers

TEST_F(SerializerTest, HashIsMD5OfTheStreamBytes)
{
	auto write = [this](ISerializer& s) {
		s.NumberU32_Unbounded("a", 7);
		s.StringASCII("b", "text", 0, 10);
		s.NumberFixed_Unbounded("c", CFixed::FromInt(3));
		JS::RootedValue v(cx(), Eval("({x: [1, 2.5, 'y'], y: null})"));
		s.ScriptVal("d", v);
		s.ScriptVal("e", v);
	};
	std::stringstream stream;
	{
		CStdSerializer s(*m_Script, stream);
		write(s);
	}
	u8 expected[16];
	MD5 md5;
	md5.Update((const u8*)stream.str().data(), stream.str().size());
	md5.Final(expected);

	CHashSerializer h1(*m_Script), h2(*m_Script);
	write(h1);
	write(h2);
	ASSERT_EQ(16u, h1.GetHashLength());
	EXPECT_EQ(0, memcmp(expected, h1.ComputeHash(), 16));
	EXPECT_EQ(0, memcmp(expected, h2.ComputeHash(), 16));

	// The digest taken in parts while writing, over more bytes than the
	// writer gathers at once, pieces both small and larger than that.
	std::string bytes;
	std::vector<std::function<void(ISerializer&)>> pieces;
	for (int i = 0; i < 3000; ++i)
		pieces.push_back([i](ISerializer& s) { s.NumberU32_Unbounded("n", (u32)i * 2654435761u); });
	const std::string big(100000, 'x');
	pieces.push_back([&big](ISerializer& s) { s.RawBytes("big", (const u8*)big.data(), big.size()); });
	for (int i = 0; i < 20000; ++i)
		pieces.push_back([i](ISerializer& s) { s.NumberU8_Unbounded("b", (u8)i); });
	pieces.push_back(write);
	{
		std::stringstream all;
		CStdSerializer s(*m_Script, all);
		for (auto& piece : pieces)
			piece(s);
		bytes = all.str();
	}
	MD5 md5All;
	md5All.Update((const u8*)bytes.data(), bytes.size());
	md5All.Final(expected);
	CHashSerializer parts(*m_Script);
	const size_t steps[] = { 0, 1, 63, 64, 200, 5000 };
	for (size_t i = 0; i < pieces.size(); ++i)
	{
		pieces[i](parts);
		parts.DigestSome(steps[i % 6]);
	}
	EXPECT_EQ(0, memcmp(expected, parts.ComputeHash(), 16));
}

// The block writer and the hash let the script value encoder write into
// their own storage: the bytes must be the plain writer's wherever a value
// meets the end of a block, for values small and large, between numbers.
TEST_F(SerializerTest, WritersWithBlocksWriteTheSameBytes)
{
	JS::RootedValue values(cx(), Eval(
		"(function() { var a = []; for (var i = 0; i < 3000; ++i) a.push({k: i, s: 'n' + i, t: [i, {u: i / 3}]}); "
		"var longs = ['x'.repeat(5000), '\\u0101'.repeat(4100), 'y'.repeat(70000), '\\u0102'.repeat(40000)]; "
		"return {many: a, longs: longs}; })()"));
	JS::RootedValue many(cx()), longs(cx());
	ASSERT_TRUE(m_Script->GetProperty(values, "many", &many));
	ASSERT_TRUE(m_Script->GetProperty(values, "longs", &longs));
	auto write = [&](ISerializer& s) {
		for (int i = 0; i < 3; ++i)
		{
			s.NumberU32_Unbounded("n", (u32)i);
			s.ScriptVal("many", many);
			s.StringASCII("text", std::string(1000 + i, 'z'), 0, 5000);
			s.ScriptVal("longs", longs);
			s.ScriptVal("values", values);
		}
	};
	std::stringstream plain, blocks;
	{
		CStdSerializer s(*m_Script, plain);
		write(s);
	}
	{
		CBlockStdSerializer s(*m_Script, blocks);
		write(s);
	}
	ASSERT_GT(plain.str().size(), 3u * 64 * 1024);
	EXPECT_TRUE(plain.str() == blocks.str());

	u8 expected[16];
	MD5 md5;
	md5.Update((const u8*)plain.str().data(), plain.str().size());
	md5.Final(expected);
	CHashSerializer hash(*m_Script);
	write(hash);
	EXPECT_EQ(0, memcmp(expected, hash.ComputeHash(), 16));

	// As the state hash writes: letting the digest catch up between values,
	// before and after its buffers go to the digesting thread, and a value
	// longer than a buffer put at once.
	CHashSerializer some(*m_Script);
	some.DigestSome(256);
	write(some);
	const std::string huge(200 * 1024, 'h');
	some.RawBytes("huge", (const u8*)huge.data(), huge.size());
	some.DigestSome(256);
	some.NumberU8_Unbounded("end", 1);
	MD5 md5Some;
	md5Some.Update((const u8*)plain.str().data(), plain.str().size());
	md5Some.Update((const u8*)huge.data(), huge.size());
	const u8 end = 1;
	md5Some.Update(&end, 1);
	u8 expectedSome[16];
	md5Some.Final(expectedSome);
	EXPECT_EQ(0, memcmp(expectedSome, some.ComputeHash(), 16));
}

TEST_F(SerializerTest, DebugLines)
{
	struct Case
	{
		const char* name;
		std::function<void(ISerializer&)> write;
		const char* text;
	};
	const Case cases[] = {
		{ "u8 as a number", [](ISerializer& s) { s.NumberU8_Unbounded("x", 65); }, "x: 65\n" },
		{ "i8", [](ISerializer& s) { s.NumberI8_Unbounded("x", -5); }, "x: -5\n" },
		{ "u32", [](ISerializer& s) { s.NumberU32_Unbounded("x", 4000000000u); }, "x: 4000000000\n" },
		{ "i16", [](ISerializer& s) { s.NumberI16_Unbounded("x", -300); }, "x: -300\n" },
		{ "float", [](ISerializer& s) { s.NumberFloat_Unbounded("x", 0.1f); }, "x: 0.1\n" },
		{ "double", [](ISerializer& s) { s.NumberDouble_Unbounded("x", 0.1); }, "x: 0.10000000000000001\n" },
		{ "exponent", [](ISerializer& s) { s.NumberDouble_Unbounded("x", 1e20); s.NumberDouble_Unbounded("y", 1e100); }, "x: 1e+20\ny: 1e+100\n" },
		{ "fixed", [](ISerializer& s) { s.NumberFixed_Unbounded("x", CFixed::FromDouble(-1.5)); }, "x: -1.5\n" },
		{ "bool", [](ISerializer& s) { s.Bool("x", true); s.Bool("y", false); }, "x: true\ny: false\n" },
		{ "string escapes", [](ISerializer& s) { s.StringASCII("x", "a\"b\\c\nd", 0, 20); }, "x: \"a\\\"b\\\\c\\nd\"\n" },
		{ "raw", [](ISerializer& s) { const u8 b[] = { 0x00, 0xab }; s.RawBytes("x", b, 2); }, "x: (2 bytes) 00 ab\n" },
	};
	for (const Case& c : cases)
	{
		std::stringstream stream;
		CDebugSerializer s(*m_Script, stream);
		EXPECT_TRUE(s.IsDebug());
		c.write(s);
		EXPECT_EQ(c.text, stream.str()) << c.name;
	}
}

TEST_F(SerializerTest, DebugIndentationCommentsAndScriptValues)
{
	std::stringstream stream;
	CDebugSerializer s(*m_Script, stream);
	s.TextLine("top");
	s.Indent(4);
	s.Comment("note");
	JS::RootedValue v(cx(), Eval("({a: [1]})"));
	s.ScriptVal("v", v);
	s.Dedent(4);
	s.NumberU8_Unbounded("n", 1);
	EXPECT_EQ("top\n    # note\n    v: {\n  \"a\": [\n    1\n  ]\n}\nn: 1\n", stream.str());

	s.Dedent(1);
	EXPECT_TRUE(DisplayedErrorContains(L"spaces <= m_Indent"));
	s.TextLine("still at zero");
	EXPECT_NE(std::string::npos, stream.str().find("\nstill at zero\n"));
}
