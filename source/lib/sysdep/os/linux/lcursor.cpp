// The system cursor: only hiding and showing the window system's own cursor is
// supported; custom cursor images are drawn by the engine instead.

#include "lib/sysdep/sysdep.h"

#include <SDL.h>

// Token for the invisible cursor.
static void* const emptyCursor = (void*)uintptr_t(1);

Status sys_cursor_create(int /*w*/, int /*h*/, void* /*bgra_img*/, int /*hx*/, int /*hy*/, void** cursor)
{
	*cursor = nullptr;
	return INFO::OK;
}

Status sys_cursor_create_empty(void** cursor)
{
	*cursor = emptyCursor;
	return INFO::OK;
}

Status sys_cursor_set(void* cursor)
{
	SDL_ShowCursor(cursor ? SDL_DISABLE : SDL_ENABLE);
	return INFO::OK;
}

Status sys_cursor_free(void* cursor)
{
	if (cursor)
		SDL_ShowCursor(SDL_ENABLE);
	return INFO::OK;
}

Status sys_cursor_reset()
{
	return INFO::OK;
}
