#ifndef INCLUDED_INPUT
#define INCLUDED_INPUT

// The input handler chain: every window-system event (keyboard, mouse,
// window, quit) is offered to a short stack of handlers, the most recently
// added first, until one of them takes it.
//
// At most 8 handlers are registered, once, during start-up (the editor adds
// its own when it starts); they are removed all together at shut-down. There
// is no way to remove a single handler.
//
// Main thread only; nothing is locked.

union SDL_Event;

// What a handler did with an event.
enum InReaction
{
	// Consumed: no older handler sees the event.
	INPUT_HANDLED = 2,
	// Not consumed: offer it to the next older handler.
	INPUT_PASS = 4
};

typedef InReaction (*InHandler)(const SDL_Event* ev);

// Registers the handler as the newest. A null handler is a failed check
// ("handler") and is not added. With 8 handlers already registered,
// ERR::LIMIT_EXCEEDED is reported and the chain stays as it was.
void in_add_handler(InHandler handler);

// Offers the event to the handlers from the newest to the oldest, stopping at
// the first that returns INPUT_HANDLED. A handler returning anything else than
// INPUT_HANDLED or INPUT_PASS is reported as ERR::LOGIC_ERROR and the event
// goes on to the next handler. A null event is a failed check and reaches no
// handler.
void in_dispatch_event(const SDL_Event* ev);

// Unregisters every handler.
void in_reset_handlers();

#endif // INCLUDED_INPUT
