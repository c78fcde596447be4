// The pattern parser: the input's first line is a task pattern (as a mod's
// configuration or a script could give one), each later line is parsed
// against it.

#include <string>

#include "kt/Parser.h"
#include "lib/tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	if (fuzz_SeedFolder())
	{
		fuzz_WriteSeed("assignment", "_$ident_=<_[-$arg(_minus)]_$value_,>_[-$arg(_minus)]_$value[[;]$rest]\nxres = 1024\nlist = \"a\", -2 ; c\n");
		fuzz_WriteSeed("comment", "_[;[$rest]]\n; a comment\n\n");
		fuzz_WriteSeed("literals", "_\\[$value\\]_[,_$value]\n[1, 2]\n[x]\n");
		_exit(0);
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string input(reinterpret_cast<const char*>(data), size);
	const size_t lf = input.find('\n');
	CParser parser;
	if (!parser.InputTaskType("Fuzz", input.substr(0, lf)))
		return 0;
	// The configuration reader's own patterns next to the fuzzed one.
	parser.InputTaskType("Assignment", "_$ident_=<_[-$arg(_minus)]_$value_,>_[-$arg(_minus)]_$value[[;]$rest]");
	size_t start = lf == std::string::npos ? input.size() : lf + 1;
	while (start < input.size())
	{
		size_t end = input.find('\n', start);
		if (end == std::string::npos)
			end = input.size();
		CParserLine line;
		if (line.ParseString(parser, input.substr(start, end - start)))
		{
			for (size_t i = 0; i < line.GetArgCount(); ++i)
			{
				std::string text;
				int n;
				(void)line.GetArgString(i, text);
				(void)line.GetArgInt(i, n);
			}
		}
		start = end + 1;
	}
	return 0;
}
