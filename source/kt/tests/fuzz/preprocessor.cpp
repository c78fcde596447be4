// Shader texts come from mods: any bytes, with any defines, must give an
// output or a reported error, never a crash, a leak or a read outside them.
//
// Input: a first byte giving the number of defines (0-7), then that many
// "name\0value\0" pairs, then the source text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kt/Preprocessor.h"

namespace {

void IgnoreError(void*, int, const char*, const char*, size_t)
{
}

} // namespace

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
