// Shader texts come from mods: any bytes, with any defines, must give an
// output or a reported error, never a crash, a leak or a read outside them.
//
// Input: a first byte giving the number of defines (0-7), then that many
// "name\0value\0" pairs, then the source text.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kt/Preprocessor.h"
#include "lib/tests/fuzz/FuzzSupport.h"

namespace {

void IgnoreError(void*, int, const char*, const char*, size_t)
{
}

typedef std::vector<std::pair<std::string, std::string>> Defines;

// An input of the text with at most 7 defines.
std::string Input(const Defines& defines, const std::string& text)
{
	const size_t count = std::min<size_t>(defines.size(), 7);
	std::string input(1, char(count));
	for (size_t i = 0; i < count; ++i)
		input += defines[i].first + '\0' + defines[i].second + '\0';
	return input + text;
}

// The names that the text's #ifdef, #ifndef and defined() ask about, in
// their first order, each defined as 1.
Defines AskedNames(const std::string& text)
{
	Defines names;
	for (const char* asking : { "#ifdef ", "#ifndef ", "defined(" })
	{
		for (size_t pos = text.find(asking); pos != std::string::npos; pos = text.find(asking, pos + 1))
		{
			const size_t start = pos + strlen(asking);
			size_t end = start;
			while (end < text.size() && (isalnum((unsigned char)text[end]) || text[end] == '_'))
				++end;
			const std::pair<std::string, std::string> define(text.substr(start, end - start), "1");
			if (!define.first.empty() && std::find(names.begin(), names.end(), define) == names.end())
				names.push_back(define);
		}
	}
	return names;
}

// The sample mod's shader texts that have options, with those options set;
// a text of every directive and macro form; texts that stop at an error (a
// macro called with too few arguments, which is none, before one); and text
// cut within a comment.
void WriteSeeds()
{
	for (const char* extension : { ".vp", ".fp", ".vs", ".fs" })
	{
		for (const auto& file : fuzz_SampleFiles(extension))
		{
			const Defines options = AskedNames(file.second);
			if (!options.empty())
				fuzz_WriteSeed(fuzz_SeedName(file.first), Input(options, file.second));
		}
	}

	const std::string forms =
		"#version 110\n"
		"#define SCALE(x, y) ((x) * (y) + OFFSET)\n"
		"#define OFFSET 2\n"
		"#if defined(QUALITY) && QUALITY >= 2 && (SCALE(3, 4) % 5 == 4 || !defined(LOW))\n"
		"float high = SCALE(1.0, 2.0); /* a comment\n"
		"   over two lines */\n"
		"#else\n"
		"float low = 0.0; // gone\n"
		"#endif\n"
		"#ifndef LOW\n"
		"#define LONG_LINE NAME + \\\n"
		"  b\n"
		"vec2 v = vec2(LONG_LINE, -1 << 3 >> 1 ^ ~0);\n"
		"#endif\n"
		"#undef OFFSET\n"
		"#pragma passes through\n"
		"int i = SCALE(i, j);\n";
	fuzz_WriteSeed("forms", Input({ { "QUALITY", "3" }, { "NAME", "colour.a" } }, forms));
	fuzz_WriteSeed("cut", Input({}, forms.substr(0, forms.find("over two"))));

	const std::pair<const char*, const char*> errors[] = {
		{ "division-by-zero", "#if 1 / (A - 1)\n#endif\n" },
		{ "argument-counts", "#define F(a, b) a b\nF(1)\n#if defined(A, B)\n#endif\n" },
		{ "else-alone", "x\n#else\n#endif\n" },
		{ "unclosed", "#if (((A\n#endif\n#ifdef A\n" },
	};
	for (const auto& error : errors)
		fuzz_WriteSeed(error.first, Input({ { "A", "1" } }, error.second));
	fuzz_WriteSeed("empty", std::string());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	CPreprocessor::ErrorHandler = IgnoreError;
	if (size == 0)
		return 0;

	const char* p = reinterpret_cast<const char*>(data) + 1;
	const char* end = reinterpret_cast<const char*>(data) + size;
	const int numDefines = data[0] & 7;

	// The preprocessor borrows define strings: they must outlive it.
	std::vector<std::string> strings;
	strings.reserve(size_t(numDefines) * 2);
	for (int i = 0; i < numDefines * 2 && p < end; ++i)
	{
		const char* start = p;
		while (p < end && *p)
			++p;
		strings.emplace_back(start, p);
		if (p < end)
			++p;
	}

	CPreprocessor cpp;
	for (size_t i = 0; i + 1 < strings.size(); i += 2)
		cpp.Define(strings[i].data(), strings[i].size(), strings[i + 1].data(), strings[i + 1].size());

	// Twice, as the two texts of one program: macros carry over.
	const std::string source(p, end);
	for (int pass = 0; pass < 2; ++pass)
	{
		size_t length = 0;
		char* output = cpp.Parse(source.data(), source.size(), length);
		if (output && !(output >= source.data() && output < source.data() + source.size()))
			free(output);
	}
	return 0;
}
