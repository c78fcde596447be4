#ifndef INCLUDED_DREVOS_TESTHANDLERS
#define INCLUDED_DREVOS_TESTHANDLERS

// A command and a query outside the editor's catalogue, for the stand-in UI
// library that drives the engine from a script: the command TestAdd adds its
// delta to a counter (merging adds the deltas), and GetTestValue reads it.
// Registered only when the loaded library exports "Drevos_WantsTestMessages".

namespace DrevosMessage {

extern int g_TestValue;

void RegisterTestHandlers();

}	// namespace DrevosMessage

#endif
