/*
 * Keeps textures in handle slots and carries their images from a file or from memory into GL.
 * OglTex_reload decodes the image and makes the GL name, the setters record filter, wrap and
 * anisotropy, and ogl_tex_upload chooses formats and mipmap levels, sends the pixels and may then
 * drop them. GL receives the recorded settings during the upload, so they have to be set before
 * it. What the card can do is found out at the first upload and kept in variables shared by all
 * textures, which ogl_tex_override can set earlier or later.
 */
#include "lib/res/graphics/ogl_tex.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "lib/app_hooks.h"
#include "lib/bits.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/secure_crt.h"

namespace {

enum OglTexState
{
	// GL has the pixels. Further uploads do nothing until OglTex_dtor clears this.
	OT_IS_UPLOADED = 1,
	// The slot has pixels in memory. This can be cleared while OT_IS_UPLOADED stays set.
	OT_HAS_IMAGE = 2,
	// Not cleared by OglTex_dtor, so a reload of the slot uploads the new image by itself.
	OT_WANTS_UPLOAD = 4
};

int s_defaultQuality = OGL_TEX_FULL_QUALITY;
int s_defaultFilter = GL_LINEAR;
// The three capabilities are -1 while unknown, then 0 or 1. Code that needs one compares with 1,
// so unknown counts as missing.
int s_haveS3tc = -1;
int s_haveAutoMipmapGen = -1;
int s_haveAnisotropy = -1;
bool s_probed = false;

bool FilterValid(int filter)
{
	switch(filter)
	{
	case GL_NEAREST:
	case GL_LINEAR:
	case GL_NEAREST_MIPMAP_NEAREST:
	case GL_LINEAR_MIPMAP_NEAREST:
	case GL_NEAREST_MIPMAP_LINEAR:
	case GL_LINEAR_MIPMAP_LINEAR:
		return true;
	default:
		return false;
	}
}

bool FilterUsesMipmaps(int filter)
{
	// Meaningful for values that FilterValid accepts: the two filters named here are the ones that
	// read the base level alone.
	return filter != GL_NEAREST && filter != GL_LINEAR;
}

bool WrapValid(int wrap)
{
	return wrap == GL_CLAMP || wrap == GL_REPEAT || wrap == GL_CLAMP_TO_BORDER || wrap == GL_CLAMP_TO_EDGE || wrap == GL_MIRRORED_REPEAT;
}

bool QualityValid(int q)
{
	// 0 passes too, which lets ogl_tex_upload take 0 as "no override".
	return q == OGL_TEX_FULL_QUALITY || (q & ~(OGL_TEX_HALF_RES | OGL_TEX_HALF_BPP)) == 0;
}

// The card as the vendor and renderer strings name it.
std::string CardName()
{
	const char* vendor = (const char*)glGetString(GL_VENDOR);
	const char* renderer = (const char*)glGetString(GL_RENDERER);
	std::string name = vendor ? vendor : "";
	if(renderer)
		name += (name.empty() ? "" : " ") + std::string(renderer);
	return name;
}

// Asks the driver only for values still at -1, so an earlier ogl_tex_override is not overwritten
// by the queries. Needs a current GL context.
void ProbeCapabilities()
{
	if(s_probed)
		return;
	s_probed = true;
	if(s_haveAutoMipmapGen == -1)
		s_haveAutoMipmapGen = ogl_HaveExtension("GL_SGIS_generate_mipmap");
	if(s_haveS3tc == -1)
		s_haveS3tc = ogl_HaveExtensions(0, "GL_ARB_texture_compression", "GL_EXT_texture_compression_s3tc", nullptr) == nullptr;
	if(s_haveAnisotropy == -1)
		s_haveAnisotropy = ogl_HaveExtension("GL_EXT_texture_filter_anisotropic");

	// Runs after the queries, so its overrides replace what the driver claimed. A defined hook
	// also takes the place of the built-in card check.
	if(AH_IS_DEFINED(override_gl_upload_caps))
		ah_override_gl_upload_caps();
	// This card claims S3TC and draws garbage with it.
	else if(CardName() == "S3 SuperSavage/IXC 1014")
		ogl_tex_override(OGL_TEX_S3TC, OGL_TEX_DISABLE);
}

}	// namespace

struct OglTex
{
	Tex t;
	GLuint id;
	// This and int_fmt are filled in by ogl_tex_upload and have no meaning before it.
	GLenum fmt;
	GLint int_fmt;
	GLint filter;
	GLint state_wrap_s;
	GLint state_wrap_t;
	float anisotropy;
	u8 q_flags;
	// The unit of the latest ogl_tex_bind through this handle; the upload binds to it again.
	u8 tmu;
	u16 flags;
};

H_TYPE_DEFINE(OglTex);

static void OglTex_init(OglTex* ot, va_list args)
{
	// Both ogl_tex_load and ogl_tex_wrap must pass a Tex* as the extra argument, null for an image
	// that comes from a file.
	Tex* wrapped = va_arg(args, Tex*);
	// The slot is all zero; the image needs constructing before use.
	new(&ot->t) Tex();
	if(wrapped)
	{
		ot->t = *wrapped;
		ot->flags |= OT_HAS_IMAGE;
	}
	ot->filter = s_defaultFilter;
	ot->state_wrap_s = ot->state_wrap_t = GL_REPEAT;
	ot->anisotropy = 1.0f;
	ot->q_flags = (u8)s_defaultQuality;
}

// Releases the pixels and the GL texture but leaves the settings and OT_WANTS_UPLOAD in the slot
// for a following reload.
static void OglTex_dtor(OglTex* ot)
{
	if(ot->flags & OT_HAS_IMAGE)
	{
		ot->t.data.reset();
		ot->flags &= ~OT_HAS_IMAGE;
	}
	if(ot->id)
		glDeleteTextures(1, &ot->id);
	ot->id = 0;
	ot->flags &= ~OT_IS_UPLOADED;
}

static Status OglTex_reload(OglTex* ot, const PIVFS& vfs, const Path& pathname, Handle h)
{
	if(ot->flags & OT_IS_UPLOADED)
		return INFO::OK;
	// A wrapped image was put in place by OglTex_init and needs neither vfs nor a file.
	if(!(ot->flags & OT_HAS_IMAGE))
	{
		std::shared_ptr<u8> file;
		size_t size;
		if(!vfs)
			WARN_RETURN(ERR::INVALID_PARAMETER);
		RETURN_STATUS_IF_ERR(vfs->LoadFile(pathname, file, size));
		// A file that does not decode still makes a handle: it holds no
		// image until a reload brings a good one.
		if(tex_decode(file, size, &ot->t) == INFO::OK)
			ot->flags |= OT_HAS_IMAGE;
	}
	glGenTextures(1, &ot->id);
	// Set if the texture was uploaded before, or if an upload was requested while there was no
	// image.
	if(ot->flags & OT_WANTS_UPLOAD)
		RETURN_STATUS_IF_ERR(ogl_tex_upload(h));
	return INFO::OK;
}

static Status OglTex_validate(const OglTex* ot)
{
	if(ot->flags & OT_HAS_IMAGE)
	{
		if(tex_validate(&ot->t) < 0)
			return ERR::CASE_11;
		// Both sides must be nonzero powers of two: 256x64 passes, 100x64 does not.
		if(!ot->t.w || !ot->t.h || !is_pow2(ot->t.w) || !is_pow2(ot->t.h))
			return ERR::CASE_13;
	}
	if(!FilterValid(ot->filter))
		return ERR::CASE_14;
	if(!WrapValid(ot->state_wrap_s))
		return ERR::CASE_15;
	if(!WrapValid(ot->state_wrap_t))
		return ERR::CASE_16;
	if(!QualityValid(ot->q_flags))
		return ERR::CASE_17;
	if(ot->tmu >= 128)
		return ERR::CASE_18;
	// The three flags add up to 7, so a larger value has an unknown bit set.
	if(ot->flags > OT_IS_UPLOADED + OT_HAS_IMAGE + OT_WANTS_UPLOAD)
		return ERR::CASE_19;
	return INFO::OK;
}

static Status OglTex_to_string(const OglTex* ot, wchar_t* buf)
{
	swprintf_s(buf, 256, L"OglTex id=%d flags=%x", (int)ot->id, (unsigned)ot->flags);
	return INFO::OK;
}

// The record of a live OglTex handle, or the reported error.
#define GET_OGL_TEX(ht, ot) \
	if((ht) < 0) \
		WARN_RETURN((Status)(ht)); \
	OglTex* const ot = (OglTex*)h_user_data((ht), H_OglTex); \
	if(!ot) \
		WARN_RETURN(ERR::INVALID_HANDLE)

Handle ogl_tex_load(const PIVFS& vfs, const Path& pathname, size_t flags)
{
	// A typed null, because va_arg reads a Tex*; a plain 0 would be passed as an int, which can be
	// narrower than a pointer.
	Tex* noImage = nullptr;
	return h_alloc(H_OglTex, vfs, pathname, flags, noImage);
}

Handle ogl_tex_wrap(Tex* t, const PIVFS& vfs, const Path& pseudoPathname, size_t flags)
{
	// The pixels come from memory, so there is no file from which a reload could bring them back.
	return h_alloc(H_OglTex, vfs, pseudoPathname, flags | HANDLE_NO_CACHE | HANDLE_NO_RELOAD, t);
}

Handle ogl_tex_find(const Path& pathname)
{
	return h_find(H_OglTex, h_path_key(pathname));
}

Status ogl_tex_free(Handle& ht)
{
	return h_free(ht, H_OglTex);
}

Status ogl_tex_set_filter(Handle ht, int filter)
{
	GET_OGL_TEX(ht, ot);
	if(!FilterValid(filter))
		WARN_RETURN(ERR::INVALID_PARAMETER);
	ot->filter = filter;
	return INFO::OK;
}

Status ogl_tex_set_wrap(Handle ht, int wrapS, int wrapT)
{
	GET_OGL_TEX(ht, ot);
	if(!WrapValid(wrapS) || !WrapValid(wrapT))
		WARN_RETURN(ERR::INVALID_PARAMETER);
	ot->state_wrap_s = wrapS;
	ot->state_wrap_t = wrapT;
	return INFO::OK;
}

Status ogl_tex_set_anisotropy(Handle ht, float anisotropy)
{
	GET_OGL_TEX(ht, ot);
	// Written as a negation so that NaN, which fails every comparison, is refused as well.
	if(!(anisotropy >= 1.0f))
		WARN_RETURN(ERR::INVALID_PARAMETER);
	ot->anisotropy = anisotropy;
	return INFO::OK;
}

//-----------------------------------------------------------------------------
// upload

static GLenum ChooseFmt(size_t bpp, size_t flags)
{
	// The masked value is the DXT variant, with 7 for DXT1 with alpha. 0 matches no case and goes
	// on to the plain formats.
	switch(flags & TEX_DXT)
	{
	case 1:
		return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
	case 7:
		return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
	case 3:
		return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
	case 5:
		return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
	}
	const bool alpha = (flags & TEX_ALPHA) != 0;
	const bool bgr = (flags & TEX_BGR) != 0;
	switch(bpp)
	{
	case 8:
		ENSURE((flags & TEX_GREY) && "grey");
		return GL_LUMINANCE;
	case 16:
		return GL_LUMINANCE_ALPHA;
	case 24:
		ENSURE(!alpha);
		return bgr ? GL_BGR : GL_RGB;
	case 32:
		ENSURE(alpha);
		return bgr ? GL_BGRA : GL_RGBA;
	default:
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return 0;
	}
}

static GLint ChooseIntFmt(GLenum fmt, int q)
{
	// Half takes 4 bits per channel instead of 8, so RGBA shrinks from 32 to 16 bits per pixel.
	// Compressed formats are returned as they are.
	const bool half = (q & OGL_TEX_HALF_BPP) != 0;
	switch(fmt)
	{
	case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
	case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
	case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
	case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
		return (GLint)fmt;
	case GL_ALPHA:
		return half ? GL_ALPHA4 : GL_ALPHA8;
	case GL_RGB:
	case GL_BGR:
		return half ? GL_RGB4 : GL_RGB8;
	case GL_RGBA:
	case GL_BGRA:
		return half ? GL_RGBA4 : GL_RGBA8;
	case GL_LUMINANCE:
		return half ? GL_LUMINANCE4 : GL_LUMINANCE8;
	case GL_LUMINANCE_ALPHA:
		return half ? GL_LUMINANCE4_ALPHA4 : GL_LUMINANCE8_ALPHA8;
	case GL_INTENSITY:
		return half ? GL_INTENSITY4 : GL_INTENSITY8;
	default:
	{
		wchar_t buf[100];
		swprintf_s(buf, ARRAY_SIZE(buf), L"choose_int_fmt: fmt 0x%x isn't covered! please add it", fmt);
		DEBUG_DISPLAY_ERROR(buf);
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return half ? GL_RGB4 : GL_RGB8;
	}
	}
}

// Bytes per pixel GL reads for a plain format; 0 when not known here.
static size_t FormatPixelBytes(GLenum fmt)
{
	switch(fmt)
	{
	case GL_ALPHA:
	case GL_LUMINANCE:
	case GL_INTENSITY:
		return 1;
	case GL_LUMINANCE_ALPHA:
		return 2;
	case GL_RGB:
	case GL_BGR:
		return 3;
	case GL_RGBA:
	case GL_BGRA:
		return 4;
	default:
		return 0;
	}
}

// Levels of the chain to skip until both sides are within the maximum.
static int LevelsAboveMaximum(size_t w, size_t h)
{
	// With a maximum of 2048, an image of 4096x1024 becomes 2048x512 after one step, so the result
	// is 1.
	int skip = 0;
	while(w > (size_t)ogl_max_tex_size || h > (size_t)ogl_max_tex_size)
	{
		w /= 2;
		h /= 2;
		skip++;
	}
	return skip;
}

// Levels of a chain to skip for the maximum size and half resolution: never
// all of them, or nothing would be uploaded (a 1x1 chain at half resolution).
static int LevelsToSkip(size_t w, size_t h, bool halfRes)
{
	// Counts the halvings down to a single pixel. For 4096x256 with a maximum of 2048 and half
	// resolution, lastLevel is 12 and 1 + 1 = 2 levels are skipped; for 1x1 the result is min(1,
	// 0) = 0.
	int lastLevel = 0;
	for(size_t side = std::max(w, h); side > 1; side /= 2)
		lastLevel++;
	return std::min(LevelsAboveMaximum(w, h) + (halfRes ? 1 : 0), lastLevel);
}

struct UploadContext
{
	bool compressed;
	GLenum fmt;
	GLint intFmt;
};

// Called by tex_util_foreach_mipmap for each level to send; cbData must point to the UploadContext
// set up in ogl_tex_upload. Compressed data needs its size in bytes, while GL works out that of
// plain pixels from format and dimensions.
static void UploadLevel(size_t level, size_t w, size_t h, const u8* data, size_t size, void* cbData)
{
	const UploadContext* ctx = (const UploadContext*)cbData;
	if(ctx->compressed)
		pglCompressedTexImage2DARB(GL_TEXTURE_2D, (GLint)level, ctx->fmt, (GLsizei)w, (GLsizei)h, 0, (GLsizei)size, data);
	else
		glTexImage2D(GL_TEXTURE_2D, (GLint)level, ctx->intFmt, (GLsizei)w, (GLsizei)h, 0, ctx->fmt, GL_UNSIGNED_BYTE, data);
}

static bool DrainGLErrors()
{
	// GL can hold several error flags at once and returns one per call, so the loop goes on until
	// none is left.
	bool any = false;
	while(glGetError() != GL_NO_ERROR)
		any = true;
	return any;
}

// Sends the image to GL once, using the recorded settings; an override of 0 means that the slot's
// own choice applies. On success the pixels in memory may be gone, so anything that needs them
// must come before.
Status ogl_tex_upload(Handle ht, u32 fmtOverride, int qualityOverride, int intFmtOverride)
{
	ProbeCapabilities();
	GET_OGL_TEX(ht, ot);
	ENSURE(QualityValid(qualityOverride));

	// The overrides are ignored here, since the texture already has its formats.
	if(ot->flags & OT_IS_UPLOADED)
		return INFO::OK;
	if(!(ot->flags & OT_HAS_IMAGE))
	{
		// Not an error: the request is remembered, and OglTex_reload carries it out after a later
		// reload.
		ot->flags |= OT_WANTS_UPLOAD;
		return INFO::OK;
	}

	Tex& t = ot->t;
	// Without S3TC the image is unpacked in memory. This comes before the format choice because it
	// changes the flags from which ChooseFmt decides.
	if((t.flags & TEX_DXT) && s_haveS3tc != 1)
		RETURN_STATUS_IF_ERR(tex_transform_to(&t, t.flags & ~(size_t)TEX_DXT));

	ot->fmt = fmtOverride ? fmtOverride : ChooseFmt(t.bpp, t.flags);
	// An override from a data file (a font's format word) may not fit the
	// image: GL would read more bytes than the pixels hold.
	const size_t pixelBytes = FormatPixelBytes(ot->fmt);
	// For example, GL_RGBA takes 4 * 8 = 32 bits per pixel and is refused for an 8-bit image.
	// Formats unknown to FormatPixelBytes give 0 and skip this test.
	if(!(t.flags & TEX_DXT) && pixelBytes && pixelBytes * 8 != t.bpp)
		WARN_RETURN(ERR::TEX_FORMAT_INVALID);
	if(qualityOverride)
		ot->q_flags = (u8)qualityOverride;
	ot->int_fmt = intFmtOverride ? intFmtOverride : ChooseIntFmt(ot->fmt, ot->q_flags);

	// The glTexParameter and image calls below act on whichever texture is bound, so this must
	// come first.
	RETURN_STATUS_IF_ERR(ogl_tex_bind(ht, ot->tmu));
	// Errors left by others must not be taken for the upload's.
	(void)ogl_SquelchError(GL_NO_ERROR);

	// Stays like this unless a chain is found or built below.
	int levelsToSkip = TEX_BASE_LEVEL_ONLY;
	const bool tooLarge = t.w > (size_t)ogl_max_tex_size || t.h > (size_t)ogl_max_tex_size;
	// An image over the card's maximum needs a chain even with a plain filter, because a smaller
	// level then serves as its base. The choices run from a stored chain to one made by the driver
	// to one computed here; if none works, the filter drops to GL_LINEAR.
	if(tooLarge || FilterUsesMipmaps(ot->filter))
	{
		const bool halfRes = (ot->q_flags & OGL_TEX_HALF_RES) != 0;
		const bool uncompressed = (t.flags & TEX_DXT) == 0;
		if(t.flags & TEX_MIPMAPS)
			levelsToSkip = LevelsToSkip(t.w, t.h, halfRes);
		// The driver's chain starts from the base level as it is: only for
		// an image the card takes at full size.
		else if(s_haveAutoMipmapGen == 1 && !tooLarge)
			glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
		else if(uncompressed && is_pow2(t.w) && is_pow2(t.h) && tex_transform_to(&t, t.flags | TEX_MIPMAPS) == INFO::OK)
			levelsToSkip = LevelsToSkip(t.w, t.h, halfRes);
		else
			ot->filter = GL_LINEAR;
	}

	// Set after the choice above, which may have changed the filter: a mipmap filter on a texture
	// with only its base level would leave it incomplete, and GL would not sample it.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, ot->filter);
	// Magnification never uses mipmaps, and GL accepts just these two values for it.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, ot->filter == GL_NEAREST ? GL_NEAREST : GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, ot->state_wrap_s);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, ot->state_wrap_t);
	// Drivers without the newer wrap modes refuse them: that is no failure.
	const bool newerWrap = (ot->state_wrap_s != GL_CLAMP && ot->state_wrap_s != GL_REPEAT) || (ot->state_wrap_t != GL_CLAMP && ot->state_wrap_t != GL_REPEAT);
	if(newerWrap)
		(void)ogl_SquelchError(GL_INVALID_ENUM);
	// 1.0 is GL's own default, so it needs no call.
	if(ot->anisotropy != 1.0f && s_haveAnisotropy == 1)
		glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, ot->anisotropy);

	UploadContext ctx = { (t.flags & TEX_DXT) != 0, ot->fmt, ot->int_fmt };
	// Rows are packed without padding. At GL's default alignment of 4, a row of two 24-bit pixels,
	// 6 bytes long, would be read as 8.
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	// S3TC stores blocks of 4x4 pixels, so even a 1x1 level takes up a whole block; hence the 4
	// for compressed images.
	tex_util_foreach_mipmap(t.w, t.h, t.bpp, tex_get_data(&t), levelsToSkip, ctx.compressed ? 4 : 1, UploadLevel, &ctx);

	// An upload the driver refused leaves an empty texture: say so.
	if(DrainGLErrors())
		WARN_RETURN(ERR::FUNCTION_FAILED);

	ot->flags |= OT_IS_UPLOADED;
	// With a single reference no other holder can still want the pixels, so their memory is
	// released. Size, depth and flags stay in t for the queries.
	if(h_get_refcnt(ht) == 1)
	{
		t.data.reset();
		ot->flags &= ~OT_HAS_IMAGE;
	}
	// Makes a later reload upload again without a new call.
	ot->flags |= OT_WANTS_UPLOAD;
	return INFO::OK;
}

Status ogl_tex_bind(Handle ht, size_t unit)
{
	// The unit is selected before the handle is looked at, so it stays active even if the handle
	// turns out to be invalid.
	pglActiveTextureARB((GLenum)(GL_TEXTURE0 + unit));
	// Handle 0 turns texturing off for this unit only.
	if(ht == 0)
	{
		glDisable(GL_TEXTURE_2D);
		return INFO::OK;
	}
	GET_OGL_TEX(ht, ot);
	ot->tmu = (u8)unit;
	ENSURE(ot->id != 0);
	glEnable(GL_TEXTURE_2D);
	glBindTexture(GL_TEXTURE_2D, ot->id);
	return INFO::OK;
}

//-----------------------------------------------------------------------------
// queries

Status ogl_tex_get_size(Handle ht, size_t* w, size_t* h, size_t* bpp)
{
	GET_OGL_TEX(ht, ot);
	if(w)
		*w = ot->t.w;
	if(h)
		*h = ot->t.h;
	if(bpp)
		*bpp = ot->t.bpp;
	return INFO::OK;
}

Status ogl_tex_get_format(Handle ht, size_t* flags, u32* fmt)
{
	GET_OGL_TEX(ht, ot);
	if(flags)
		*flags = ot->t.flags;
	if(fmt)
	{
		// The format is chosen by the upload and cannot be asked for earlier.
		ENSURE(ot->flags & OT_IS_UPLOADED);
		*fmt = ot->fmt;
	}
	return INFO::OK;
}

Status ogl_tex_get_data(Handle ht, u8** p)
{
	// The result is null when the upload has released the pixels or the file did not decode.
	GET_OGL_TEX(ht, ot);
	*p = (ot->flags & OT_HAS_IMAGE) ? tex_get_data(&ot->t) : nullptr;
	return INFO::OK;
}

Status ogl_tex_get_average_colour(Handle ht, u32* p)
{
	GET_OGL_TEX(ht, ot);
	*p = (ot->flags & OT_HAS_IMAGE) ? tex_get_average_colour(&ot->t) : 0;
	return INFO::OK;
}

Status ogl_tex_transform(Handle ht, size_t transforms)
{
	GET_OGL_TEX(ht, ot);
	// Changes the image in memory only; a texture already in GL keeps its content.
	return tex_transform(&ot->t, transforms);
}

Status ogl_tex_transform_to(Handle ht, size_t newFlags)
{
	GET_OGL_TEX(ht, ot);
	return tex_transform_to(&ot->t, newFlags);
}

//-----------------------------------------------------------------------------
// settings

void ogl_tex_set_defaults(int qualityFlags, int filter)
{
	// 0 leaves a default unchanged. New defaults reach textures created afterwards, since
	// OglTex_init copies them into the slot.
	if(qualityFlags)
	{
		ENSURE(QualityValid(qualityFlags));
		s_defaultQuality = qualityFlags;
	}
	if(filter)
	{
		ENSURE(FilterValid(filter));
		s_defaultFilter = filter;
	}
}

// Before the first upload the value keeps the probe from asking the driver; afterwards it replaces
// the probed result for later uploads.
void ogl_tex_override(int capability, int allow)
{
	ENSURE(allow == OGL_TEX_ENABLE || allow == OGL_TEX_DISABLE);
	const int value = allow == OGL_TEX_ENABLE ? 1 : 0;
	switch(capability)
	{
	case OGL_TEX_S3TC:
		s_haveS3tc = value;
		break;
	case OGL_TEX_AUTO_MIPMAP_GEN:
		s_haveAutoMipmapGen = value;
		break;
	case OGL_TEX_ANISOTROPY:
		s_haveAnisotropy = value;
		break;
	default:
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		break;
	}
}

bool ogl_tex_has_s3tc()
{
	// The answer exists only after the first upload has probed the card or an override has set it.
	ENSURE(s_haveS3tc != -1);
	return s_haveS3tc == 1;
}

bool ogl_tex_has_anisotropy()
{
	ENSURE(s_haveAnisotropy != -1);
	return s_haveAnisotropy == 1;
}

void ogl_tex_detail::ResetCapabilities()
{
	// Brings back the state before the first probe, so the next upload asks the driver again.
	// Overrides are forgotten too.
	s_haveS3tc = s_haveAutoMipmapGen = s_haveAnisotropy = -1;
	s_probed = false;
	s_defaultQuality = OGL_TEX_FULL_QUALITY;
	s_defaultFilter = GL_LINEAR;
}
