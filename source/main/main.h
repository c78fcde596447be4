#ifndef INCLUDED_MAIN
#define INCLUDED_MAIN

// The program's main entry, called by the platform start-up shell.
int SDL_main(int argc, char* argv[]);

#endif
