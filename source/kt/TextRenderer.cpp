/*
 * Keeps the installed text drawer and turns printf-style calls into one DrawText, so formatted
 * pieces also continue the current line.
 */
#include "kt/TextRenderer.h"

#include <cstdarg>

#include "lib/sysdep/sysdep.h"

static ITextRenderer* s_TextRenderer = nullptr;

ITextRenderer* GetTextRenderer()
{
	return s_TextRenderer;
}

void SetTextRenderer(ITextRenderer* renderer)
{
	s_TextRenderer = renderer;
}

void ITextRenderer::Printf(const wchar_t* fmt, ...)
{
	wchar_t buffer[1024] = { 0 };
	va_list args;
	va_start(args, fmt);
	sys_vswprintf(buffer, 1024, fmt, args);
	va_end(args);
	DrawText(buffer);
}
