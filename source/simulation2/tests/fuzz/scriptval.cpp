// Script values as saved games and peers' messages carry them: the value
// reader, onto a fresh value and appended onto an existing object.

#include <memory>
#include <sstream>
#include <string>

#include "kt/CLogger.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/serialization/StdDeserializer.h"
#include "simulation2/serialization/StdSerializer.h"

namespace
{

// Never destroyed: the process ends with them, after statics they depend on.
std::shared_ptr<ScriptRuntime>* g_Runtime = nullptr;
ScriptInterface* g_Script = nullptr;

// Values of every kind the writer stores, with sharing and a cycle.
void WriteSeeds()
{
	const char* const values[] = {
		"undefined", "null", "true", "-7", "2147483648", "0.5", "-0", "NaN", "'text \\u00e9\\u4e2d'",
		"[1, 'a', [null, {}]]", "({ a: 1, b: { c: [true, 2.5] }, d: 'x' })",
		"(function() { var o = { n: 1 }; o.self = o; return [o, o]; })()",
		"(function() { var a = []; a[5] = 1; return a; })()",
	};
	int n = 0;
	for (const char* code : values)
	{
		ScriptInterface::Request rq(*g_Script);
		JS::RootedValue value(rq.cx);
		if (!g_Script->Eval(code, &value))
			abort();
		std::stringstream stream;
		CStdSerializer serializer(*g_Script, stream);
		serializer.ScriptVal("v", value);
		fuzz_WriteSeed("value" + std::to_string(n++), stream.str());
	}
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	ScriptInterface::StartUp();
	fuzz_SkipStaticDestructors();
	g_Runtime = new std::shared_ptr<ScriptRuntime>(ScriptInterface::CreateRuntime());
	g_Script = new ScriptInterface("Engine", "Fuzz", *g_Runtime);
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// The main loop trims the on-screen log each frame; here each input does.
	g_Logger->CleanupRenderQueue();
	const std::string bytes(reinterpret_cast<const char*>(data), size);
	ScriptInterface::Request rq(*g_Script);
	try
	{
		std::istringstream stream(bytes);
		CStdDeserializer deserializer(*g_Script, stream);
		JS::RootedValue value(rq.cx);
		deserializer.ScriptVal("v", &value);
		// What was read must be a sound value: walk it as the engine would.
		(void)g_Script->StringifyJSON(value);
		// Written, read and written again, it gives the same bytes: the
		// writer's and the reader's shortcuts (keys known by shape, arrays
		// made in one piece) must agree with what they stand for.
		std::string first, second;
		for (std::string* bytesOut : { &first, &second })
		{
			std::stringstream out;
			{
				CStdSerializer serializer(*g_Script, out);
				serializer.ScriptVal("v", value);
			}
			*bytesOut = out.str();
			std::istringstream in(*bytesOut);
			CStdDeserializer again(*g_Script, in);
			again.ScriptVal("v", &value);
		}
		if (first != second)
			abort();
	}
	catch (...)
	{
	}
	try
	{
		std::istringstream stream(bytes);
		CStdDeserializer deserializer(*g_Script, stream);
		JS::RootedValue target(rq.cx);
		if (!g_Script->Eval("({ keep: 1 })", &target))
			abort();
		deserializer.ScriptObjectAppend("v", target);
	}
	catch (...)
	{
	}
	JS_ClearPendingException(rq.cx);
	return 0;
}
