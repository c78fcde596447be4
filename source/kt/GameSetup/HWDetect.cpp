/*
 * Gathers a description of the machine into one script object, sends it off as a user report and
 * lets a data script decide which graphics and sound features to turn off. RunHardwareDetection
 * registers the setters, loads the script, has FillSettings build the object, submits it as JSON
 * and then calls the script with it. FillSettings writes through a CSettingsWriter, which also
 * carries out the GL queries listed in ReportGLLimits, so a GL context must be current. The
 * script's decisions come back through the setters, which change engine globals or the texture
 * override.
 */
#include "kt/GameSetup/HWDetect.h"

#include <cmath>
#include <limits>
#include <string>
#include <sys/utsname.h>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/Filesystem.h"
#include "kt/GameSetup/Config.h"
#include "kt/UserReport.h"
#include "kt/VideoMode.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/sysdep/arch/x86_x64/cache.h"
#include "lib/sysdep/arch/x86_x64/topology.h"
#include "lib/sysdep/arch/x86_x64/x86_x64.h"
#include "lib/sysdep/gfx.h"
#include "lib/sysdep/os_cpu.h"
#include "lib/sysdep/snd.h"
#include "lib/timer.h"
#include "lib/utf8.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

#ifndef VELMORA_REVISION
// Stands in when the build defines no revision. A value given by the build must be a wide string
// literal too, since FillSettings makes a std::wstring from it.
#define VELMORA_REVISION L"custom build"
#endif

namespace
{

// Whether the key has a value above the defaults.
bool IsOverridden(const char* setting)
{
	// The lookup starts at the command line level. CFG_DEFAULT means that only the defaults supply
	// the key, and CFG_LAST is treated the same way, so in both cases the script stays free to
	// choose.
	const EConfigNamespace ns = CConfigDB::GetSingleton().GetValueNamespace(CFG_COMMANDLINE, setting);
	return ns != CFG_DEFAULT && ns != CFG_LAST;
}

// Assigns without asking IsOverridden, unlike the setters below, so a call with false also
// replaces an earlier true.
void SetDisableAudio(void*, bool disabled)
{
	g_DisableAudio = disabled;
}

// Works in both directions: false does not merely leave S3TC alone but overrides it to enabled.
// The choice goes to the texture code instead of into a global.
void SetDisableS3TC(void*, bool disabled)
{
	if (!IsOverridden("nos3tc"))
		ogl_tex_override(OGL_TEX_S3TC, disabled ? OGL_TEX_DISABLE : OGL_TEX_ENABLE);
}

// The script speaks of disabling while the global says whether shadows are on, hence the
// inversion: disabled = true stores g_Shadows = false. The shadow PCF and water setters follow the
// same pattern.
void SetDisableShadows(void*, bool disabled)
{
	if (!IsOverridden("shadows"))
		g_Shadows = !disabled;
}

void SetDisableShadowPCF(void*, bool disabled)
{
	if (!IsOverridden("shadowpcf"))
		g_ShadowPCF = !disabled;
}

void SetDisableFancyWater(void*, bool disabled)
{
	if (!IsOverridden("fancywater"))
		g_FancyWater = !disabled;
}

// Stores the name as the script gives it; whether it names a usable render path is not checked
// here.
void SetRenderPath(void*, std::string renderpath)
{
	if (!IsOverridden("renderpath"))
		g_RenderPath = renderpath;
}

// Fills one settings object in the order the report lists its keys.
class CSettingsWriter
{
public:
	// Keeps a reference and a handle, not copies, so the script interface and the rooted settings
	// value must both outlive the writer. FillSettings meets this by using it as a local.
	CSettingsWriter(const ScriptInterface& scriptInterface, JS::HandleValue settings)
		: m_ScriptInterface(scriptInterface), m_Settings(settings)
	{
	}

	// The C++ type of the value selects the script conversion, which is why callers turn GL and C
	// types into int, float, u32 or std::string first.
	template<typename T>
	void Set(const char* key, const T& value)
	{
		m_ScriptInterface.SetProperty(m_Settings, key, value);
	}

	// A GL query raising an invalid-enum error gives "(error)" instead.
	bool QueryFailed()
	{
		// Must be asked right after the query it judges. GL holds an error until it is read, so
		// one left pending would be blamed on the next key.
		return ogl_SquelchError(GL_INVALID_ENUM);
	}

	// glGetString returns null when it fails, and a std::string cannot be built from null. A null
	// without an invalid-enum error is therefore written as an empty string.
	void String(const char* key, GLenum name)
	{
		const char* value = (const char*)glGetString(name);
		if (QueryFailed())
			Set(key, std::string("(error)"));
		else
			Set(key, std::string(value ? value : ""));
	}

	void Integer(const char* key, GLenum name)
	{
		// The start value remains if the query writes nothing, so -1 in a report stands for "no
		// answer" where no error was raised.
		GLint value = -1;
		glGetIntegerv(name, &value);
		if (QueryFailed())
			Set(key, std::string("(error)"));
		else
			Set(key, (int)value);
	}

	// For names whose query returns two values. Integer offers room for only one GLint, so using
	// it for such a name would let GL write past the variable. A failed query marks both keys,
	// which keeps the pair complete in the report.
	void IntegerPair(const char* key0, const char* key1, GLenum name)
	{
		GLint value[2] = { -1, -1 };
		glGetIntegerv(name, value);
		if (QueryFailed())
		{
			Set(key0, std::string("(error)"));
			Set(key1, std::string("(error)"));
			return;
		}
		Set(key0, (int)value[0]);
		Set(key1, (int)value[1]);
	}

	void Float(const char* key, GLenum name)
	{
		// NaN plays the part that -1 plays for integers: it cannot be mistaken for a real size or
		// limit.
		GLfloat value = std::numeric_limits<GLfloat>::quiet_NaN();
		glGetFloatv(name, &value);
		if (QueryFailed())
			Set(key, std::string("(error)"));
		else
			Set(key, (float)value);
	}

	// The two-value form of Float, needed for ranges for the same reason as IntegerPair: GL writes
	// a minimum and a maximum in one call.
	void FloatPair(const char* key0, const char* key1, GLenum name)
	{
		GLfloat value[2] = { std::numeric_limits<GLfloat>::quiet_NaN(), std::numeric_limits<GLfloat>::quiet_NaN() };
		glGetFloatv(name, value);
		if (QueryFailed())
		{
			Set(key0, std::string("(error)"));
			Set(key1, std::string("(error)"));
			return;
		}
		Set(key0, (float)value[0]);
		Set(key1, (float)value[1]);
	}

	// Asks for a limit of one program target, since vertex and fragment programs answer the same
	// names differently. The prefix keeps the two apart: "GL_VERTEX_PROGRAM_ARB." and
	// "GL_MAX_PROGRAM_ATTRIBS_ARB" join into one key.
	void Program(const std::string& prefix, GLenum target, const char* name, GLenum limit)
	{
		GLint value = -1;
		// The entry point comes from an extension and may be null. No query is made then, and -1
		// is reported unless a GL error was already pending.
		if (pglGetProgramivARB)
			pglGetProgramivARB(target, limit, &value);
		const std::string key = prefix + name;
		if (QueryFailed())
			Set(key.c_str(), std::string("(error)"));
		else
			Set(key.c_str(), (int)value);
	}

private:
	const ScriptInterface& m_ScriptInterface;
	JS::HandleValue m_Settings;
};

// The # operator turns the argument into text as written, so the key is "GL_MAX_LIGHTS" and not
// its number. Wrapping these in another macro would expand the GL constant first and change the
// key.
#define INTEGER(id) writer.Integer(#id, id)
#define FLOAT(id) writer.Float(#id, id)
#define STRING(id) writer.String(#id, id)
#define VERTEX_PROGRAM(id) writer.Program("GL_VERTEX_PROGRAM_ARB.", GL_VERTEX_PROGRAM_ARB, #id, id)
#define FRAGMENT_PROGRAM(id) writer.Program("GL_FRAGMENT_PROGRAM_ARB.", GL_FRAGMENT_PROGRAM_ARB, #id, id)

// Writes the strings and the basic limits unconditionally, then the limits that belong to
// extensions. A key missing from the report thus means that its extension is absent, while
// "(error)" means that the driver was asked and refused the name.
void ReportGLLimits(CSettingsWriter& writer)
{
	STRING(GL_VERSION);
	STRING(GL_VENDOR);
	STRING(GL_RENDERER);
	STRING(GL_EXTENSIONS);

	INTEGER(GL_MAX_LIGHTS);
	INTEGER(GL_MAX_CLIP_PLANES);
	INTEGER(GL_MAX_MODELVIEW_STACK_DEPTH);
	INTEGER(GL_MAX_PROJECTION_STACK_DEPTH);
	INTEGER(GL_MAX_TEXTURE_STACK_DEPTH);
	INTEGER(GL_SUBPIXEL_BITS);
	INTEGER(GL_MAX_3D_TEXTURE_SIZE);
	INTEGER(GL_MAX_TEXTURE_SIZE);
	INTEGER(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
	INTEGER(GL_MAX_PIXEL_MAP_TABLE);
	INTEGER(GL_MAX_NAME_STACK_DEPTH);
	INTEGER(GL_MAX_LIST_NESTING);
	INTEGER(GL_MAX_EVAL_ORDER);
	// The macros can't express a name that yields two values, so the keys are spelled out by hand.
	// The "[0]" and "[1]" are part of flat property names; no array is created.
	writer.IntegerPair("GL_MAX_VIEWPORT_DIMS[0]", "GL_MAX_VIEWPORT_DIMS[1]", GL_MAX_VIEWPORT_DIMS);
	INTEGER(GL_MAX_ATTRIB_STACK_DEPTH);
	INTEGER(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH);
	INTEGER(GL_AUX_BUFFERS);
	INTEGER(GL_RGBA_MODE);
	INTEGER(GL_INDEX_MODE);
	INTEGER(GL_DOUBLEBUFFER);
	INTEGER(GL_STEREO);
	writer.FloatPair("GL_ALIASED_POINT_SIZE_RANGE[0]", "GL_ALIASED_POINT_SIZE_RANGE[1]", GL_ALIASED_POINT_SIZE_RANGE);
	// The smooth names are GL's later names for the same constants, so the key and the queried
	// name differ here and in the smooth entries below, yet mean the same value.
	writer.FloatPair("GL_SMOOTH_POINT_SIZE_RANGE[0]", "GL_SMOOTH_POINT_SIZE_RANGE[1]", GL_POINT_SIZE_RANGE);
	writer.Float("GL_SMOOTH_POINT_SIZE_GRANULARITY", GL_POINT_SIZE_GRANULARITY);
	writer.FloatPair("GL_ALIASED_LINE_WIDTH_RANGE[0]", "GL_ALIASED_LINE_WIDTH_RANGE[1]", GL_ALIASED_LINE_WIDTH_RANGE);
	writer.FloatPair("GL_SMOOTH_LINE_WIDTH_RANGE[0]", "GL_SMOOTH_LINE_WIDTH_RANGE[1]", GL_LINE_WIDTH_RANGE);
	writer.Float("GL_SMOOTH_LINE_WIDTH_GRANULARITY", GL_LINE_WIDTH_GRANULARITY);
	INTEGER(GL_MAX_ELEMENTS_INDICES);
	INTEGER(GL_MAX_ELEMENTS_VERTICES);
	INTEGER(GL_MAX_TEXTURE_UNITS);
	INTEGER(GL_SAMPLE_BUFFERS);
	INTEGER(GL_SAMPLES);
	INTEGER(GL_RED_BITS);
	INTEGER(GL_GREEN_BITS);
	INTEGER(GL_BLUE_BITS);
	INTEGER(GL_ALPHA_BITS);
	INTEGER(GL_INDEX_BITS);
	INTEGER(GL_DEPTH_BITS);
	INTEGER(GL_STENCIL_BITS);
	INTEGER(GL_ACCUM_RED_BITS);
	INTEGER(GL_ACCUM_GREEN_BITS);
	INTEGER(GL_ACCUM_BLUE_BITS);
	INTEGER(GL_ACCUM_ALPHA_BITS);

	// From here on each query is made only where the extension that defines its name is present,
	// which avoids invalid-enum errors on drivers that lack it.
	if (ogl_HaveExtension("GL_EXT_texture_lod_bias"))
		FLOAT(GL_MAX_TEXTURE_LOD_BIAS_EXT);
	if (ogl_HaveExtension("GL_ARB_shading_language_100"))
		STRING(GL_SHADING_LANGUAGE_VERSION_ARB);
	if (ogl_HaveExtension("GL_ARB_vertex_shader"))
	{
		INTEGER(GL_MAX_VERTEX_ATTRIBS_ARB);
		INTEGER(GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB);
		INTEGER(GL_MAX_VARYING_FLOATS_ARB);
		INTEGER(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB);
		INTEGER(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB);
	}
	if (ogl_HaveExtension("GL_ARB_fragment_shader"))
		INTEGER(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB);
	// Kept in variables because these two decide several of the blocks below.
	const bool vertexProgram = ogl_HaveExtension("GL_ARB_vertex_program");
	const bool fragmentProgram = ogl_HaveExtension("GL_ARB_fragment_program");
	// These two limits are shared by shaders and programs of either kind, so any one of the four
	// extensions is enough to make the names valid.
	if (ogl_HaveExtension("GL_ARB_vertex_shader") || ogl_HaveExtension("GL_ARB_fragment_shader") || vertexProgram || fragmentProgram)
	{
		INTEGER(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
		INTEGER(GL_MAX_TEXTURE_COORDS_ARB);
	}
	if (ogl_HaveExtension("GL_ARB_draw_buffers"))
		INTEGER(GL_MAX_DRAW_BUFFERS_ARB);
	if (ogl_HaveExtension("GL_EXT_gpu_shader4"))
	{
		INTEGER(GL_MIN_PROGRAM_TEXEL_OFFSET);
		INTEGER(GL_MAX_PROGRAM_TEXEL_OFFSET);
	}
	if (ogl_HaveExtension("GL_EXT_framebuffer_object"))
	{
		INTEGER(GL_MAX_COLOR_ATTACHMENTS_EXT);
		INTEGER(GL_MAX_RENDERBUFFER_SIZE_EXT);
	}
	if (ogl_HaveExtension("GL_EXT_framebuffer_multisample"))
		INTEGER(GL_MAX_SAMPLES_EXT);
	if (ogl_HaveExtension("GL_EXT_texture_array"))
		INTEGER(GL_MAX_ARRAY_TEXTURE_LAYERS_EXT);
	if (ogl_HaveExtension("GL_EXT_transform_feedback"))
	{
		INTEGER(GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS_EXT);
		INTEGER(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS_EXT);
		INTEGER(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS_EXT);
	}
	if (ogl_HaveExtension("GL_EXT_texture_filter_anisotropic"))
		FLOAT(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
	if (ogl_HaveExtension("GL_ARB_texture_rectangle"))
		INTEGER(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB);
	// The matrix limits are common to both program kinds and are read without a target, so they
	// are written once, before the blocks for each target.
	if (vertexProgram || fragmentProgram)
	{
		INTEGER(GL_MAX_PROGRAM_MATRICES_ARB);
		INTEGER(GL_MAX_PROGRAM_MATRIX_STACK_DEPTH_ARB);
	}
	if (vertexProgram)
	{
		VERTEX_PROGRAM(GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_INSTRUCTIONS_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_TEMPORARIES_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_PARAMETERS_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_ATTRIBS_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB);
		VERTEX_PROGRAM(GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB);
	}
	// Repeats most of the vertex list for the other target and adds the ALU, texture instruction
	// and texture indirection limits, while the address register limits appear only for vertex
	// programs.
	if (fragmentProgram)
	{
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_INSTRUCTIONS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_TEMPORARIES_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_PARAMETERS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_ATTRIBS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
		FRAGMENT_PROGRAM(GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB);
	}
	if (ogl_HaveExtension("GL_ARB_geometry_shader4"))
	{
		INTEGER(GL_MAX_GEOMETRY_TEXTURE_IMAGE_UNITS_ARB);
		INTEGER(GL_MAX_GEOMETRY_OUTPUT_VERTICES_ARB);
		INTEGER(GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS_ARB);
		INTEGER(GL_MAX_GEOMETRY_UNIFORM_COMPONENTS_ARB);
		INTEGER(GL_MAX_GEOMETRY_VARYING_COMPONENTS_ARB);
		INTEGER(GL_MAX_VERTEX_VARYING_COMPONENTS_ARB);
	}
}

#undef INTEGER
#undef FLOAT
#undef STRING
#undef VERTEX_PROGRAM
#undef FRAGMENT_PROGRAM

// One side's caches of levels 1 to 3 at indices 0 to 2; an absent level is a
// hole.
void ConvertCaches(const ScriptInterface& scriptInterface, size_t first, JS::MutableHandleValue out)
{
	ScriptInterface::Request rq(scriptInterface);
	// Puts a fresh array into the caller's root on each call, so the caller can reuse one root for
	// several conversions once the previous array has been stored.
	scriptInterface.Eval("[]", out);
	// The caller passes L1I or L1D, and the three indices from there on are that side's levels.
	for (size_t idx = first; idx < first + 3; ++idx)
	{
		const x86_x64_Cache* cache = x86_x64_Caches(idx);
		// A cache may be missing in three ways: no descriptor, a descriptor of the null type, or
		// one with no entries. Each leaves its array slot unset.
		if (!cache || cache->type == x86_x64_Cache::kNull || cache->numEntries == 0)
			continue;
		// Rooted because the script calls below may allocate and so start a garbage collection
		// while only this function knows the object.
		JS::RootedValue record(rq.cx);
		scriptInterface.Eval("({})", &record);
		scriptInterface.SetProperty(record, "type", (u32)cache->type);
		scriptInterface.SetProperty(record, "level", (u32)cache->level);
		scriptInterface.SetProperty(record, "associativity", (u32)cache->associativity);
		scriptInterface.SetProperty(record, "linesize", (u32)cache->entrySize);
		scriptInterface.SetProperty(record, "sharedby", (u32)cache->sharedBy);
		scriptInterface.SetProperty(record, "totalsize", (u32)cache->TotalSize());
		// The index comes from the cache's own level, so a missing level does not shift the
		// others: with no level 2, level 3 still lands at index 2.
		scriptInterface.SetPropertyInt_(out, (int)(cache->level - 1), record, false, true);
	}
}

// Unlike ConvertCaches, this keeps every descriptor it finds and numbers them in the order found,
// so several TLBs of the same level can stand side by side and the array has no holes.
void ConvertTLBs(const ScriptInterface& scriptInterface, JS::MutableHandleValue out)
{
	ScriptInterface::Request rq(scriptInterface);
	scriptInterface.Eval("[]", out);
	for (size_t i = 0; ; ++i)
	{
		// The number of TLBs is not known beforehand; the loop relies on a null descriptor after
		// the last one to end.
		const x86_x64_Cache* tlb = x86_x64_Caches(TLB + i);
		if (!tlb)
			break;
		JS::RootedValue record(rq.cx);
		scriptInterface.Eval("({})", &record);
		scriptInterface.SetProperty(record, "type", (u32)tlb->type);
		scriptInterface.SetProperty(record, "level", (u32)tlb->level);
		scriptInterface.SetProperty(record, "associativity", (u32)tlb->associativity);
		scriptInterface.SetProperty(record, "pagesize", (u32)tlb->entrySize);
		scriptInterface.SetProperty(record, "entries", (u32)tlb->numEntries);
		scriptInterface.SetPropertyInt_(out, (int)i, record, false, true);
	}
}

// Adds all keys to an existing object, with the GL limits placed between the graphics and video
// entries. The key names are what the script and the readers of the report see, so renaming one
// changes both.
void FillSettings(const ScriptInterface& scriptInterface, JS::HandleValue settings)
{
	ScriptInterface::Request rq(scriptInterface);
	CSettingsWriter writer(scriptInterface, settings);

	// Fixed answers for the one platform this code is written for, 64-bit x86 Linux; nothing is
	// detected here.
	writer.Set("os_unix", 1);
	writer.Set("os_linux", 1);
	writer.Set("os_macosx", 0);
	writer.Set("os_win", 0);
	writer.Set("arch_ia32", 0);
	writer.Set("arch_amd64", 1);
#ifdef NDEBUG
	writer.Set("build_debug", 0);
#else
	writer.Set("build_debug", 1);
#endif
	// The compiler fills in the moment this source file was compiled, which can be older than the
	// rest of the program after a partial rebuild.
	writer.Set("build_datetime", std::string(__DATE__ " " __TIME__));
	writer.Set("build_revision", std::wstring(VELMORA_REVISION));
	writer.Set("build_msc", 0);
	writer.Set("build_icc", 0);
#if defined(__GNUC__) && !defined(__clang__)
	// Packs the version into one number: GCC 9.3 gives 9 * 100 + 3 = 903. Clang also defines
	// __GNUC__, so it is excluded above and reports 0.
	writer.Set("build_gcc", __GNUC__ * 100 + __GNUC_MINOR__);
#else
	writer.Set("build_gcc", 0);
#endif

	writer.Set("gfx_card", gfx::CardName());
	writer.Set("gfx_drv_ver", gfx::DriverInfo());
	writer.Set("gfx_mem", (u32)gfx::MemorySizeMiB());
	writer.Set("snd_card", std::wstring(snd_card));
	writer.Set("snd_drv_ver", std::wstring(snd_drv_ver));

	ReportGLLimits(writer);

	writer.Set("video_xres", g_VideoMode.GetXRes());
	writer.Set("video_yres", g_VideoMode.GetYRes());
	writer.Set("video_bpp", g_VideoMode.GetBPP());
	writer.Set("video_desktop_xres", g_VideoMode.GetDesktopXRes());
	writer.Set("video_desktop_yres", g_VideoMode.GetDesktopYRes());
	writer.Set("video_desktop_bpp", g_VideoMode.GetDesktopBPP());
	writer.Set("video_desktop_freq", g_VideoMode.GetDesktopFreq());

	struct utsname un;
	uname(&un);
	writer.Set("uname_sysname", std::string(un.sysname));
	writer.Set("uname_release", std::string(un.release));
	writer.Set("uname_version", std::string(un.version));
	writer.Set("uname_machine", std::string(un.machine));

	writer.Set("cpu_identifier", std::string(cpu_IdentifierString()));
	writer.Set("cpu_frequency", os_cpu_ClockFrequency());
	writer.Set("cpu_pagesize", (u32)os_cpu_PageSize());
	writer.Set("cpu_largepagesize", (u32)os_cpu_LargePageSize());
	writer.Set("cpu_numprocs", (u32)os_cpu_NumProcessors());
	writer.Set("cpu_numpackages", (u32)cpu_topology_NumPackages());
	writer.Set("cpu_coresperpackage", (u32)cpu_topology_CoresPerPackage());
	writer.Set("cpu_logicalpercore", (u32)cpu_topology_LogicalPerCore());
	writer.Set("cpu_numcaches", (u32)cache_topology_NumCaches());

	writer.Set("numa_numnodes", (u32)numa_NumNodes());
	writer.Set("numa_factor", numa_Factor());
	writer.Set("numa_interleaved", numa_IsMemoryInterleaved());

	writer.Set("ram_total", (u32)os_cpu_MemorySize());
	writer.Set("ram_total_os", (u32)os_cpu_QueryMemorySize());
	writer.Set("ram_free", (u32)os_cpu_MemoryAvailable());

	writer.Set("x86_frequency", x86_x64_ClockFrequency());
	writer.Set("x86_vendor", (u32)x86_x64_Vendor());
	writer.Set("x86_model", (u32)x86_x64_Model());
	writer.Set("x86_family", (u32)x86_x64_Family());

	// The four capability words become four separate properties with the index in their names, not
	// one array.
	u32 caps[4];
	x86_x64_caps(&caps[0], &caps[1], &caps[2], &caps[3]);
	writer.Set("x86_caps[0]", caps[0]);
	writer.Set("x86_caps[1]", caps[1]);
	writer.Set("x86_caps[2]", caps[2]);
	writer.Set("x86_caps[3]", caps[3]);

	// One root serves both sides: the instruction caches are stored in settings before the second
	// ConvertCaches call replaces the value.
	JS::RootedValue caches(rq.cx);
	ConvertCaches(scriptInterface, L1I, &caches);
	scriptInterface.SetProperty_(settings, "x86_icaches", caches, false, true);
	ConvertCaches(scriptInterface, L1D, &caches);
	scriptInterface.SetProperty_(settings, "x86_dcaches", caches, false, true);
	JS::RootedValue tlbs(rq.cx);
	ConvertTLBs(scriptInterface, &tlbs);
	scriptInterface.SetProperty_(settings, "x86_tlbs", tlbs, false, true);
}

}

void RunHardwareDetection()
{
	ScopeTimer timer(L"RunHardwareDetection");

	const ScriptInterface& scriptInterface = ScriptingHost::GetSingleton().GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);

	// Registered before the script is loaded, so its top-level code can already use these
	// functions as well as the function called at the end.
	scriptInterface.RegisterNative<&SetDisableAudio>("SetDisableAudio");
	scriptInterface.RegisterNative<&SetDisableS3TC>("SetDisableS3TC");
	scriptInterface.RegisterNative<&SetDisableShadows>("SetDisableShadows");
	scriptInterface.RegisterNative<&SetDisableShadowPCF>("SetDisableShadowPCF");
	scriptInterface.RegisterNative<&SetDisableFancyWater>("SetDisableFancyWater");
	scriptInterface.RegisterNative<&SetRenderPath>("SetRenderPath");

	const Path scriptName(L"hwdetect/hwdetect.js");
	CVFSFile file;
	// Loading comes before any detection, so a missing script ends the run before the queries are
	// made. The setters stay registered in that case.
	if (file.Load(g_VFS, scriptName) != KTRETURN_OK)
	{
		LOGERROR(L"Failed to load hardware detection script");
		return;
	}
	// In the global scope: the engine calls the function it defines there.
	scriptInterface.LoadGlobalScript(scriptName, wstring_from_utf8(file.GetAsString()));

	// This root keeps the object alive through detection, reporting and the script call;
	// FillSettings only borrows a handle to it.
	JS::RootedValue settings(rq.cx);
	scriptInterface.Eval("({})", &settings);
	FillSettings(scriptInterface, settings);

	// Turned into JSON before the script receives the object, so the report shows what was
	// detected even if the script alters its argument.
	g_UserReporter.SubmitReport("hwdetect", 8, scriptInterface.StringifyJSON(settings, false));

	// No result is read back: the script acts through the setters registered above, during this
	// call.
	scriptInterface.CallFunctionVoid(scriptInterface.GetGlobalObject(), "RunHardwareDetection", settings);
}
