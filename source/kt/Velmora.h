#ifndef INCLUDED_VELMORA
#define INCLUDED_VELMORA

// The engine's implementations of the foundation library's application hooks:
// its log folder, message translation, the log bundle appended to every crash
// log, and its error display.

#include <cstddef>
#include <cstdio>
#include <string>

#include "lib/debug.h"	// ErrorReactionInternal

class Path;

// The engine's log folder: empty until ktSetLogDir, which start-up calls before
// it installs the hooks.
const Path& ktLogDir();
void ktSetLogDir(const Path& logDir);

// The name of one of this process's logs in the log folder: base and
// extension ("mainlog", ".html"), with "-<pid>" between them while another
// process writes the logs of that folder (CLogger decides when it opens its
// logs, ktSetLogSuffix).
Path ktLogName(const char* base, const char* extension);
void ktSetLogSuffix(const std::string& suffix);

// A heap copy of the text (no translation takes place), or the constant
// "(no mem)" when no copy can be made; never null. Release with ktTranslateFree.
const wchar_t* ktTranslate(const wchar_t* text);
// Frees a copy from ktTranslate; the "(no mem)" constant is left alone.
void ktTranslateFree(const wchar_t* text);

// Appends to an open crash log (wide output): the build's revision, the file
// this process's "system_info.txt" and main log (ktLogName), each under
// its heading and followed by a separator line.
void ktBundleLogs(FILE* f);

// Copies the file's text into out (decoded as UTF-8, bytes that are not
// becoming U+FFFD; a NUL byte ends the output of its 1024-byte block), or
// writes "(unavailable)" when the file cannot be opened.
void AppendAsciiFile(FILE* out, const Path& path);

// The engine's error display: leaves nothing to do but let the console prompt
// ask; returns REACTION_UNHANDLED.
ErrorReactionInternal ktDisplayError(const wchar_t* text, size_t flags);

#endif
