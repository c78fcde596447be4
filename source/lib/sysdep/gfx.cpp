#include "lib/sysdep/gfx.h"

#include <cstring>
#include <cwchar>

#include <GL/gl.h>
#include <SDL.h>

#include "lib/utf8.h"

namespace gfx {

std::wstring CardNameFromStrings(const char* vendor, const char* renderer)
{
	if (!vendor || !renderer)
		return std::wstring();
	// Driver strings need not be valid UTF-8; the tolerant conversion keeps
	// what it can where a wide format would fail the whole text.
	Status err = INFO::OK;
	std::wstring name = wstring_from_utf8(std::string(vendor) + " " + renderer, &err);
	if (name.size() > 127)
		name.resize(127);

	static const struct
	{
		const wchar_t* prefix;
		const wchar_t* shortName;
	} vendors[] = {
		{ L"ATI Technologies Inc.", L"ATI" },
		{ L"NVIDIA Corporation", L"NVIDIA" },
		{ L"S3 Graphics, Incorporated", L"S3" },
		{ L"S3 Graphics", L"S3" }
	};
	for (const auto& v : vendors)
		if (name.compare(0, wcslen(v.prefix), v.prefix) == 0)
			name.replace(0, wcslen(v.prefix), v.shortName);
	return name;
}

std::wstring CardName()
{
	return CardNameFromStrings(reinterpret_cast<const char*>(glGetString(GL_VENDOR)),
		reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

std::wstring DriverInfo()
{
	const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
	if (!version)
		return L"(unknown)";
	Status err = INFO::OK;
	return L"OpenGL " + wstring_from_utf8(version, &err);
}

size_t MemorySizeMiB()
{
	const SDL_VideoInfo* info = SDL_GetVideoInfo();
	// SDL 1.2 reports video_mem in KiB.
	return info ? (size_t)(info->video_mem >> 10) : 0;
}

}	// namespace gfx
