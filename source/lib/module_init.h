#ifndef INCLUDED_MODULE_INIT
#define INCLUDED_MODULE_INIT

// Thread-safe one-time initialisation and shut-down of a module.
//
// Each module keeps one zero-initialised state word:
//   0                    not initialised
//   ERR::TRY_AGAIN       busy (an initialisation or shut-down is running)
//   INFO::SKIPPED        initialised
//   any other negative   the latched error of a failed initialisation
// The state changes only by compare-and-swap; concurrent callers spin until the
// running call has finished.

#include <cstdint>

#include "lib/status.h"

typedef intptr_t ModuleInitState;

// The first caller runs init and gets its result (INFO::OK is then recorded as
// initialised); every later caller gets INFO::SKIPPED, or the latched error of
// a failed init, which is never retried. init must not return ERR::TRY_AGAIN.
Status ModuleInit(volatile ModuleInitState* state, Status (*init)());

// Runs shutdown on an initialised module, makes it uninitialised again (so a
// later ModuleInit runs init again) and returns INFO::OK. A module that is not
// initialised gives INFO::SKIPPED; one whose init failed gives the latched error
// and shutdown is not run.
Status ModuleShutdown(volatile ModuleInitState* state, void (*shutdown)());

#endif
