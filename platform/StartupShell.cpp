#include <vector>

#include "main/main.h"

// The start-up shell: hands the argument vector, with its null end, to the
// main entry and ends the process with its result.
//
// Nothing here has work to do that another platform's shell does: no launcher
// adds arguments of its own (a desktop file passes only what it names), there
// is no application object to bring to the foreground, so "-d" (stay in the
// background) only passes through, and the platform's quit requests (SIGINT,
// SIGTERM) become SDL quit events once SDL starts, which end the main loop
// with the normal shut-down.
int platform_Main(int argc, char* argv[])
{
	std::vector<char*> args(argv, argv + argc);
	args.push_back(nullptr);
	return SDL_main(argc, args.data());
}
