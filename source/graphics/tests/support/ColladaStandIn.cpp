// A stand-in for the COLLADA converter library, built with the tests: it
// implements the library's four entry points and answers every conversion
// with a small canned .kmd or .kta, delivered in pieces of a few bytes.
//
// A document asks for a failure by containing one of:
//   <fail/>   half of the output is delivered, then the result is -1
//   <empty/>  nothing is delivered, the result is 0
// and skeleton definitions containing "<bad/>" are refused.

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

typedef void (*LogFn)(void* cookie, int severity, const char* text);
typedef void (*OutputFn)(void* cookie, const char* data, unsigned int length);

LogFn g_Logger = nullptr;
void* g_Cookie = nullptr;

void Log(int severity, const char* text)
{
	if (g_Logger)
		g_Logger(g_Cookie, severity, text);
}

void U32(std::string& out, uint32_t v)
{
	for (int i = 0; i < 4; ++i)
		out.push_back(char((v >> (8 * i)) & 0xFF));
}

void F32(std::string& out, float f)
{
	uint32_t v;
	memcpy(&v, &f, 4);
	U32(out, v);
}

std::string Container(const char* magic, uint32_t version, const std::string& body)
{
	std::string out(magic, 4);
	U32(out, version);
	U32(out, (uint32_t)body.size());
	return out + body;
}

// A static triangle with the prop point "canned".
std::string CannedMesh()
{
	std::string body;
	U32(body, 3);
	const float corners[3][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 0, 1 } };
	for (const auto& c : corners)
	{
		for (float f : c)
			F32(body, f);
		F32(body, 0); F32(body, 1); F32(body, 0);
		F32(body, c[0]); F32(body, c[2]);
		body.append("\xFF\xFF\xFF\xFF", 4);
		for (int i = 0; i < 4; ++i)
			F32(body, 0);
	}
	U32(body, 1);
	for (uint16_t v : { 0, 1, 2 })
	{
		body.push_back(char(v & 0xFF));
		body.push_back(char(v >> 8));
	}
	U32(body, 0);
	U32(body, 1);
	U32(body, 6);
	body += "canned";
	for (float f : { 0.f, 2.f, 0.f, 0.f, 0.f, 0.f, 1.f })
		F32(body, f);
	body.push_back('\xFF');
	return Container("KTMD", 3, body);
}

// One bone, two frames of 100 ms.
std::string CannedAnimation()
{
	std::string body;
	U32(body, 0);
	F32(body, 100.f);
	U32(body, 1);
	U32(body, 2);
	for (int frame = 0; frame < 2; ++frame)
		for (float f : { (float)frame, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f })
			F32(body, f);
	return Container("KTSA", 1, body);
}

int Convert(const char* text, OutputFn output, void* cookie, const std::string& result)
{
	const std::string document(text);
	Log(0, "converting");
	if (document.find("<empty/>") != std::string::npos)
		return 0;
	const bool fail = document.find("<fail/>") != std::string::npos;
	const size_t length = fail ? result.size() / 2 : result.size();
	for (size_t pos = 0; pos < length; pos += 7)
	{
		const size_t piece = length - pos < 7 ? length - pos : 7;
		output(cookie, result.data() + pos, (unsigned int)piece);
	}
	if (fail)
	{
		Log(2, "conversion failed");
		return -1;
	}
	return 0;
}

}	// namespace

extern "C" __attribute__((visibility("default"))) void set_logger(LogFn logger, void* cookie)
{
	g_Logger = logger;
	g_Cookie = cookie;
}

extern "C" __attribute__((visibility("default"))) int set_skeleton_definitions(const char* text, int length)
{
	const std::string definitions(text, length);
	if (definitions.find("<bad/>") != std::string::npos)
	{
		Log(1, "bad skeleton definitions");
		return -1;
	}
	Log(0, "skeleton definitions loaded");
	return 0;
}

extern "C" __attribute__((visibility("default"))) int convert_dae_to_kmd(const char* text, OutputFn output, void* cookie)
{
	return Convert(text, output, cookie, CannedMesh());
}

extern "C" __attribute__((visibility("default"))) int convert_dae_to_kta(const char* text, OutputFn output, void* cookie)
{
	return Convert(text, output, cookie, CannedAnimation());
}
