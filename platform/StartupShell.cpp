#include <cstring>
#include <vector>

#include "main/main.h"

// The start-up shell: builds the argument vector handed to the main entry.
// "-d" (run in the background) keeps the process out of the foreground; on this
// platform there is no application object to promote, so it only passes through.
int platform_Main(int argc, char* argv[])
{
	std::vector<char*> args(argv, argv + argc);
	args.push_back(nullptr);
	return SDL_main(argc, args.data());
}
