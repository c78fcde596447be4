#ifndef INCLUDED_OGL_TEX
#define INCLUDED_OGL_TEX

// GL 2D textures behind handles ("OglTex").
//
// Creating the handle loads and decodes the image (or takes one the caller
// has) but does not touch GL contents; the caller sets filter, wrap and
// anisotropy, then ogl_tex_upload decides how many levels to upload and in
// which format, from the card's limits and capabilities (maximum size, S3TC,
// automatic mipmap generation, anisotropy) and the quality flags. Once
// uploaded, the pixels are kept only while the handle is shared.
//
// Levels: with a mipmap filter, or an image larger than the card's maximum
// size, a chain is uploaded: the image's own, else the driver's automatic one
// (only for an image that fits), else one built in software (powers of two);
// the levels above the maximum are skipped, and one more with
// OGL_TEX_HALF_RES, but never the 1x1 level. Without any chain the filter
// falls back to GL_LINEAR.
// GL errors of the upload are reported and fail it.
//
// A texture whose file changes is reloaded (h_reload) and uploaded again with
// the same settings. Wrapped images (ogl_tex_wrap) are never cached or reloaded.
//
// Main thread only (GL context). The defaults and capabilities are
// process-wide; a capability forced with ogl_tex_override is never probed.

#include "lib/file/vfs/vfs.h"
#include "lib/res/h_mgr.h"
#include "lib/tex/tex.h"
#include "lib/types.h"

// Quality flags: any combination of the first two, or the third alone.
enum OglTexQualityFlags
{
	// With mipmaps, start one level further down.
	OGL_TEX_HALF_RES = 0x01,
	// 4 bits per channel internal formats.
	OGL_TEX_HALF_BPP = 0x10,
	OGL_TEX_FULL_QUALITY = 0x20
};

enum OglTexOverrides
{
	OGL_TEX_S3TC = 0,
	OGL_TEX_AUTO_MIPMAP_GEN = 1,
	OGL_TEX_ANISOTROPY = 2
};

enum OglTexAllow
{
	OGL_TEX_DISABLE = 0,
	OGL_TEX_ENABLE = 1
};

Handle ogl_tex_load(const PIVFS& vfs, const Path& pathname, size_t flags = 0);
// The record takes a copy of t (sharing its pixels); the pseudo path only
// names the handle.
Handle ogl_tex_wrap(Tex* t, const PIVFS& vfs, const Path& pseudoPathname, size_t flags = 0);
// The cached handle of a path, or -1; adds no reference.
Handle ogl_tex_find(const Path& pathname);
Status ogl_tex_free(Handle& ht);

// For the next upload; an unaccepted value is ERR::INVALID_PARAMETER.
Status ogl_tex_set_filter(Handle ht, int filter);
Status ogl_tex_set_wrap(Handle ht, int wrapS, int wrapT);
Status ogl_tex_set_anisotropy(Handle ht, float anisotropy);

// 0 for an override means automatic (for quality: the handle's flags). A
// format override whose pixel size differs from the image's is refused with
// ERR::TEX_FORMAT_INVALID, as are GL errors of the upload (ERR::FUNCTION_FAILED).
Status ogl_tex_upload(Handle ht, u32 fmtOverride = 0, int qualityOverride = 0, int intFmtOverride = 0);

// Makes unit current and binds the texture there; handle 0 disables 2D
// texturing on the unit.
Status ogl_tex_bind(Handle ht, size_t unit = 0);

Status ogl_tex_get_size(Handle ht, size_t* w, size_t* h, size_t* bpp);
Status ogl_tex_get_format(Handle ht, size_t* flags, u32* fmt);
Status ogl_tex_get_data(Handle ht, u8** p);
Status ogl_tex_get_average_colour(Handle ht, u32* p);
Status ogl_tex_transform(Handle ht, size_t transforms);
Status ogl_tex_transform_to(Handle ht, size_t newFlags);

// 0 keeps a default.
void ogl_tex_set_defaults(int qualityFlags, int filter);
void ogl_tex_override(int capability, int allow);
bool ogl_tex_has_s3tc();
bool ogl_tex_has_anisotropy();

namespace ogl_tex_detail {
// Back to "not yet known" and the start defaults, for tests that force
// capabilities.
void ResetCapabilities();
}

#endif
