#ifndef INCLUDED_OGL
#define INCLUDED_OGL

// The OpenGL layer every graphics module stands on.
//
// OpenGL 1.1 is called directly. Everything newer is called only through the
// pgl pointers below, which ogl_Init fills from SDL_GL_GetProcAddress once a
// context is current: a newer function is never linked statically, so the
// executable starts on any driver and asks before it uses anything. A pointer
// that no name yields stays null; its users test the extension first.
//
// For each pointer of a versioned group the core name is tried first when the
// context's version is at least the group's, then the extension name; groups
// without a version (framebuffer objects, ARB assembly programs) use the
// extension name only. Where a driver lacks GL_EXT_draw_range_elements or
// GL_ARB_multitexture, the affected pointers are set to small fallbacks over
// OpenGL 1.1, so single-texture drawing code needs no branch.
//
// ogl_HaveExtension also answers yes for the extensions that a core version
// implies (a 1.3 context has GL_ARB_multitexture whatever its extension
// string says), since drivers drop promoted names from the string.
//
// Everything here needs the current GL context: main thread only. The state
// written by ogl_Init stays until the next ogl_Init (a new context); nothing
// releases it.

#include "lib/types.h"

#include <GL/gl.h>
#include <GL/glext.h>

#define OGL_FUNC(type, ptr, version, core, ext) extern type ptr;
#include "lib/ogl/entry_points.inl"
#undef OGL_FUNC

// Whether the context's version is at least 1.2 ... 3.0 (set by ogl_Init).
extern bool have_12, have_13, have_14, have_15, have_20, have_21, have_30;

// GL_MAX_TEXTURE_SIZE; -1 before ogl_Init.
extern i32 ogl_max_tex_size;
// GL_MAX_TEXTURE_UNITS (the fixed-function units); -1 before ogl_Init.
extern i32 ogl_max_tex_units;

// Call once the context is current; again after making a new context.
void ogl_Init();

// Whether ogl_Init has run, so that there is a context to call into. A run on
// SDL's dummy video driver never has one: there, no GL function may be called
// (the pgl pointers are null), and code that also serves such a run (fonts
// measure text for the GUI's layout) must ask first.
bool ogl_HaveContext();

// Whether the extension is usable: implied by the context's version, or a
// whole word of the extension string. Null, empty or names with a space are
// never usable. Before ogl_Init a failed check, and false.
bool ogl_HaveExtension(const char* ext);

// Takes a dummy integer first, then extension names ended by a null pointer.
// Returns null when every one is usable, else the first that is not (for the
// caller's message).
const char* ogl_HaveExtensions(int dummy, ...);

// Whether the context's version is at least "major.minor". A wanted version or
// a context version that cannot be read reports ERR::LOGIC_ERROR and answers false.
bool ogl_HaveVersion(const char* version);

// The context's extension string as the driver gave it (not copied).
// Before ogl_Init a failed check, and null.
const char* ogl_ExtensionString();

// Drains every pending GL error. Errors other than err are written to the
// debug output ("OGL| " and the error's name, then a summary line with the
// first of them). Returns whether err was among them, so a caller that
// expects one error can clear it without a report.
bool ogl_SquelchError(GLenum err);

// The pure forms behind the queries, over given strings instead of the
// context's, so that drivers other than this machine's can be checked.
namespace ogl_detail {
// Whether contextVersion (a GL_VERSION string) is at least wanted. A string
// that does not begin with "%d.%d" reports ERR::LOGIC_ERROR and answers false.
bool VersionAtLeast(const char* contextVersion, const char* wanted);
// versionFlags: have_12 ... have_30 in that order.
bool HaveExtension(const char* extensionString, const bool versionFlags[7], const char* ext);
}

#endif
