#include "lib/input.h"

#include "lib/debug.h"
#include "lib/status.h"

static const size_t MAX_HANDLERS = 8;

// Slot 0 holds the oldest handler; dispatch walks from the top down.
static InHandler handler_stack[MAX_HANDLERS];
static size_t handler_stack_top = 0;

void in_add_handler(InHandler handler)
{
	ENSURE(handler);
	if (!handler)
		return;

	if (handler_stack_top >= MAX_HANDLERS)
	{
		// The registered handlers stay in force; only the newcomer is lost.
		WARN_IF_ERR(ERR::LIMIT_EXCEEDED);
		return;
	}

	handler_stack[handler_stack_top++] = handler;
}

void in_reset_handlers()
{
	handler_stack_top = 0;
}

void in_dispatch_event(const SDL_Event* ev)
{
	for (size_t i = handler_stack_top; i-- > 0; )
	{
		ENSURE(handler_stack[i] && ev);
		if (!ev)
			return;

		const int ret = handler_stack[i](ev);
		if (ret == INPUT_HANDLED)
			return;
		if (ret != INPUT_PASS)
			WARN_IF_ERR(ERR::LOGIC_ERROR);
	}
}
