#include "lib/app_hooks.h"

#include <cstring>

#include "lib/path.h"
#include "lib/sysdep/sysdep.h"

//-----------------------------------------------------------------------------
// Defaults

static void def_override_gl_upload_caps()
{
}

static const Path& def_get_log_dir()
{
	// Computed on first use; an empty result (executable not found) is tried
	// again next time.
	static Path logDir;
	if (logDir.empty())
		logDir = sys_ExecutablePathname().Parent();
	return logDir;
}

static void def_bundle_logs(FILE* /*f*/)
{
}

static const wchar_t* def_translate(const wchar_t* text)
{
	return text;
}

static void def_translate_free(const wchar_t* /*text*/)
{
}

static void def_log(const wchar_t* text)
{
	printf("%ls", text);
}

static ErrorReactionInternal def_display_error(const wchar_t* /*text*/, size_t /*flags*/)
{
	return REACTION_UNHANDLED;
}

// Constant-initialised: errors can be reported from static initialisers, before
// any dynamic initialisation of this unit has run. The copy of the defaults
// tells later whether a slot was replaced.
static constexpr AppHooks s_defaultAh = {
	def_override_gl_upload_caps,
	def_get_log_dir,
	def_bundle_logs,
	def_translate,
	def_translate_free,
	def_log,
	def_display_error
};
static AppHooks s_ah = s_defaultAh;

//-----------------------------------------------------------------------------

void app_hooks_update(AppHooks* new_ah)
{
	ENSURE(new_ah);
	if (!new_ah)
		return;

#define OVERRIDE_IF_NONZERO(member) \
	if (new_ah->member) \
		s_ah.member = new_ah->member;
	OVERRIDE_IF_NONZERO(override_gl_upload_caps)
	OVERRIDE_IF_NONZERO(get_log_dir)
	OVERRIDE_IF_NONZERO(bundle_logs)
	OVERRIDE_IF_NONZERO(translate)
	OVERRIDE_IF_NONZERO(translate_free)
	OVERRIDE_IF_NONZERO(log)
	OVERRIDE_IF_NONZERO(display_error)
#undef OVERRIDE_IF_NONZERO
}

bool app_hook_was_redefined(size_t offsetInStruct)
{
	const unsigned char* current = (const unsigned char*)&s_ah + offsetInStruct;
	const unsigned char* def = (const unsigned char*)&s_defaultAh + offsetInStruct;
	return memcmp(current, def, sizeof(void (*)())) != 0;
}

void ah_override_gl_upload_caps()
{
	if (s_ah.override_gl_upload_caps)
		s_ah.override_gl_upload_caps();
}

const Path& ah_get_log_dir()
{
	return s_ah.get_log_dir();
}

void ah_bundle_logs(FILE* f)
{
	s_ah.bundle_logs(f);
}

const wchar_t* ah_translate(const wchar_t* text)
{
	return s_ah.translate(text);
}

void ah_translate_free(const wchar_t* text)
{
	s_ah.translate_free(text);
}

void ah_log(const wchar_t* text)
{
	s_ah.log(text);
}

ErrorReactionInternal ah_display_error(const wchar_t* text, size_t flags)
{
	return s_ah.display_error(text, flags);
}
