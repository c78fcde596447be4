/*
 * Fills the pointers to newer OpenGL functions and answers questions about the current context's
 * version, extensions and pending errors. ogl_Init stores the extension string first, then the
 * version flags, then the pointers; its fallbacks are chosen afterwards, because ogl_HaveExtension
 * reads both the string and the flags. The version and extension queries hand the context's data
 * to the ogl_detail functions, which work on their arguments alone. A non-null exts marks the
 * layer as ready, and nothing here clears it.
 */
#include "lib/ogl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <SDL/SDL.h>

#include "lib/debug.h"

// Expands the entry list into global pointers, which stay null until ogl_Init expands the same
// list again to fill them.
#define OGL_FUNC(type, ptr, version, core, ext) type ptr;
#include "lib/ogl/entry_points.inl"
#undef OGL_FUNC

bool have_12, have_13, have_14, have_15, have_20, have_21, have_30;
i32 ogl_max_tex_size = -1;
i32 ogl_max_tex_units = -1;

namespace {

const char* exts = nullptr;

// Promoted extensions, by the version that made them core; rows from 3.0
// down so the flags below line up with have_12 ... have_30 reversed.
const char* const impliedBy30[] = { "GL_EXT_gpu_shader4", "GL_NV_conditional_render", "GL_ARB_color_buffer_float",
	"GL_ARB_depth_buffer_float", "GL_ARB_texture_float", "GL_EXT_packed_float", "GL_EXT_texture_shared_exponent",
	"GL_EXT_framebuffer_object", "GL_NV_half_float", "GL_ARB_half_float_pixel", "GL_EXT_framebuffer_multisample",
	"GL_EXT_framebuffer_blit", "GL_EXT_texture_integer", "GL_EXT_texture_array", "GL_EXT_packed_depth_stencil",
	"GL_EXT_draw_buffers2", "GL_EXT_texture_compression_rgtc", "GL_EXT_transform_feedback",
	"GL_APPLE_vertex_array_object", "GL_EXT_framebuffer_sRGB", nullptr };
const char* const impliedBy21[] = { "GL_ARB_pixel_buffer_object", "GL_EXT_texture_sRGB", nullptr };
const char* const impliedBy20[] = { "GL_ARB_shader_objects", "GL_ARB_vertex_shader", "GL_ARB_fragment_shader",
	"GL_ARB_shading_language_100", "GL_ARB_draw_buffers", "GL_ARB_texture_non_power_of_two", "GL_ARB_point_sprite",
	"GL_EXT_blend_equation_separate", nullptr };
const char* const impliedBy15[] = { "GL_ARB_vertex_buffer_object", "GL_ARB_occlusion_query", "GL_EXT_shadow_funcs", nullptr };
const char* const impliedBy14[] = { "GL_SGIS_generate_mipmap", "GL_NV_blend_square", "GL_ARB_depth_texture",
	"GL_ARB_shadow", "GL_EXT_fog_coord", "GL_EXT_multi_draw_arrays", "GL_ARB_point_parameters",
	"GL_EXT_secondary_color", "GL_EXT_blend_func_separate", "GL_EXT_stencil_wrap", "GL_ARB_texture_env_crossbar",
	"GL_EXT_texture_lod_bias", "GL_ARB_texture_mirrored_repeat", "GL_ARB_window_pos", "GL_EXT_blend_color",
	"GL_EXT_blend_minmax", "GL_EXT_blend_subtract", nullptr };
const char* const impliedBy13[] = { "GL_ARB_texture_compression", "GL_ARB_texture_cube_map", "GL_ARB_multisample",
	"GL_ARB_multitexture", "GL_ARB_transpose_matrix", "GL_ARB_texture_env_add", "GL_ARB_texture_env_combine",
	"GL_ARB_texture_env_dot3", "GL_ARB_texture_border_clamp", nullptr };
const char* const impliedBy12[] = { "GL_EXT_texture3D", "GL_EXT_bgra", "GL_EXT_packed_pixels",
	"GL_EXT_rescale_normal", "GL_EXT_separate_specular_color", "GL_SGIS_texture_edge_clamp", "GL_SGIS_texture_lod",
	"GL_EXT_draw_range_elements", nullptr };

// Index into the version flags (have_12 = 0 ... have_30 = 6) of each row above.
const struct
{
	int flag;
	const char* const* names;
} impliedRows[] = { { 6, impliedBy30 }, { 5, impliedBy21 }, { 4, impliedBy20 }, { 3, impliedBy15 },
	{ 2, impliedBy14 }, { 1, impliedBy13 }, { 0, impliedBy12 } };

// The order here has to match the flag numbers in impliedRows: have_20 goes to slot 4, which the
// impliedBy20 row tests.
void CurrentVersionFlags(bool flags[7])
{
	flags[0] = have_12;
	flags[1] = have_13;
	flags[2] = have_14;
	flags[3] = have_15;
	flags[4] = have_20;
	flags[5] = have_21;
	flags[6] = have_30;
}

void* LookUp(const char* name)
{
	return SDL_GL_GetProcAddress(name);
}

// The two unnamed arguments are the lowest and highest index, only a hint to the driver, so
// dropping them draws the same.
void GLAPIENTRY FallbackDrawRangeElements(GLenum mode, GLuint, GLuint, GLsizei count, GLenum type, const void* indices)
{
	glDrawElements(mode, count, type, indices);
}

// Also stands in for the client-side call: with a single unit there is nothing to select.
void GLAPIENTRY FallbackActiveTexture(GLenum)
{
}

// The unit is dropped, so a caller that sets coordinates for two units leaves the second pair in
// force.
void GLAPIENTRY FallbackMultiTexCoord2f(GLenum, GLfloat s, GLfloat t)
{
	glTexCoord2f(s, t);
}

void GLAPIENTRY FallbackMultiTexCoord3f(GLenum, GLfloat s, GLfloat t, GLfloat r)
{
	glTexCoord3f(s, t, r);
}

const wchar_t* ErrorName(GLenum err)
{
	switch (err)
	{
	case GL_INVALID_ENUM: return L"GL_INVALID_ENUM";
	case GL_INVALID_VALUE: return L"GL_INVALID_VALUE";
	case GL_INVALID_OPERATION: return L"GL_INVALID_OPERATION";
	case GL_STACK_OVERFLOW: return L"GL_STACK_OVERFLOW";
	case GL_STACK_UNDERFLOW: return L"GL_STACK_UNDERFLOW";
	case GL_OUT_OF_MEMORY: return L"GL_OUT_OF_MEMORY";
	case GL_INVALID_FRAMEBUFFER_OPERATION_EXT: return L"GL_INVALID_FRAMEBUFFER_OPERATION_EXT";
	default: return nullptr;
	}
}

} // namespace

// Compares the major numbers first, and the minor ones only when the majors are equal: context
// "2.1" meets "1.5" because 1 < 2, but does not meet "3.0". Text after the minor number, such as a
// driver name, is not read.
bool ogl_detail::VersionAtLeast(const char* contextVersion, const char* wanted)
{
	int wantedMajor, wantedMinor;
	if (!wanted || sscanf(wanted, "%d.%d", &wantedMajor, &wantedMinor) != 2)
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return false;
	}
	int major, minor;
	if (!contextVersion || sscanf(contextVersion, "%d.%d", &major, &minor) != 2)
	{
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		return false;
	}
	return wantedMajor < major || (wantedMajor == major && wantedMinor <= minor);
}

bool ogl_detail::HaveExtension(const char* extensionString, const bool versionFlags[7], const char* ext)
{
	// An empty name has to be refused here: the search loop below advances by the name's length
	// and would never move on.
	if (!ext || ext[0] == '\0' || strchr(ext, ' '))
		return false;

	for (const auto& row : impliedRows)
	{
		if (!versionFlags[row.flag])
			continue;
		for (const char* const* name = row.names; *name; ++name)
			if (strcmp(*name, ext) == 0)
				return true;
	}

	// The implied names were tried first, so a null string still allows a yes for promoted
	// extensions.
	if (!extensionString)
		return false;
	// A name may begin a longer one ("GL_ARB_texture" in "GL_ARB_texture_float"):
	// only an occurrence bounded by spaces or the string's ends counts.
	const size_t length = strlen(ext);
	// Skipping the whole match loses nothing: the name holds no space, so no bounded occurrence
	// can begin inside one.
	for (const char* p = extensionString; (p = strstr(p, ext)) != nullptr; p += length)
	{
		// The first test guards the second, which would otherwise read before the start of the
		// string.
		const bool startsWord = p == extensionString || p[-1] == ' ';
		const bool endsWord = p[length] == ' ' || p[length] == '\0';
		if (startsWord && endsWord)
			return true;
	}
	return false;
}

bool ogl_HaveVersion(const char* version)
{
	return ogl_detail::VersionAtLeast(reinterpret_cast<const char*>(glGetString(GL_VERSION)), version);
}

bool ogl_HaveExtension(const char* ext)
{
	if (!exts)
	{
		debug_warn(L"call ogl_Init before using this function");
		return false;
	}
	bool flags[7];
	CurrentVersionFlags(flags);
	return ogl_detail::HaveExtension(exts, flags, ext);
}

// dummy is never read; it gives va_start a named parameter to start after. The list has to end in
// a null pointer, or va_arg reads past the arguments.
const char* ogl_HaveExtensions(int dummy, ...)
{
	const char* missing = nullptr;
	va_list args;
	va_start(args, dummy);
	for (;;)
	{
		const char* ext = va_arg(args, const char*);
		if (!ext)
			break;
		if (!ogl_HaveExtension(ext))
		{
			missing = ext;
			break;
		}
	}
	va_end(args);
	return missing;
}

const char* ogl_ExtensionString()
{
	if (!exts)
		debug_warn(L"call ogl_Init before using this function");
	return exts;
}

bool ogl_SquelchError(GLenum errToIgnore)
{
	bool seen = false;
	GLenum firstReported = GL_NO_ERROR;
	// GL can hold several error flags at once and each glGetError call clears one, so only
	// GL_NO_ERROR ends the loop.
	for (;;)
	{
		const GLenum err = glGetError();
		if (err == GL_NO_ERROR)
			break;
		if (err == errToIgnore)
		{
			seen = true;
			continue;
		}
		// With GL_INVALID_ENUM ignored and GL_INVALID_VALUE also pending, only the latter is
		// printed and becomes the summary's code, while the result is still true.
		if (firstReported == GL_NO_ERROR)
			firstReported = err;
		if (const wchar_t* name = ErrorName(err))
			debug_printf(L"OGL| %ls\n", name);
		else
			debug_printf(L"OGL| Unknown GL error: %04x\n", err);
	}
	if (firstReported != GL_NO_ERROR)
		debug_printf(L"OpenGL error(s) occurred: %04x\n", firstReported);
	return seen;
}

bool ogl_HaveContext()
{
	return exts != nullptr;
}

void ogl_Init()
{
	exts = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
	ENSURE(exts);

	have_12 = ogl_HaveVersion("1.2");
	have_13 = ogl_HaveVersion("1.3");
	have_14 = ogl_HaveVersion("1.4");
	have_15 = ogl_HaveVersion("1.5");
	have_20 = ogl_HaveVersion("2.0");
	have_21 = ogl_HaveVersion("2.1");
	have_30 = ogl_HaveVersion("3.0");

// A core name is looked up only if the version allows it, since GLX can return an address even for
// a function the context lacks. A core lookup that gives null falls through to the extension name.
#define OGL_FUNC(type, ptr, version, core, ext) \
	{ \
		const char* const versionName = version; \
		const char* const coreName = core; \
		void* found = nullptr; \
		if (versionName && coreName && ogl_HaveVersion(versionName)) \
			found = LookUp(coreName); \
		if (!found) \
			found = LookUp(ext); \
		ptr = reinterpret_cast<type>(found); \
	}
#include "lib/ogl/entry_points.inl"
#undef OGL_FUNC

	// Decided by the extension, not by a null pointer, so the fallbacks overwrite any address the
	// lookup above returned.
	if (!ogl_HaveExtension("GL_EXT_draw_range_elements"))
		pglDrawRangeElementsEXT = &FallbackDrawRangeElements;

	if (!ogl_HaveExtension("GL_ARB_multitexture"))
	{
		pglActiveTextureARB = &FallbackActiveTexture;
		pglClientActiveTextureARB = &FallbackActiveTexture;
		pglMultiTexCoord2fARB = &FallbackMultiTexCoord2f;
		pglMultiTexCoord3fARB = &FallbackMultiTexCoord3f;
	}

	// GL leaves the variable untouched when a query fails, so the limit then stays -1. The reset
	// before the second query keeps it from inheriting the first limit.
	GLint value = -1;
	glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
	ogl_max_tex_size = value;
	value = -1;
	glGetIntegerv(GL_MAX_TEXTURE_UNITS, &value);
	ogl_max_tex_units = value;
}
