#include "main/main.h"

#include <cstdio>

int SDL_main(int /*argc*/, char* /*argv*/[])
{
	printf("Velmora, the engine of Orvane.\n"
	       "This build has the foundation library only; the game, the replay runner,\n"
	       "the archive builder, the schema dumper and the editor are not built yet.\n");
	return 0;
}
