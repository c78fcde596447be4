#include "kt/Font.h"

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"
#include "kt/FontModule.h"
#include "kt/Filesystem.h"
#include "lib/path.h"

const wchar_t* const CFont::DefaultFont = L"sans-10";

// Without a font module nothing can be loaded or drawn.
static const i64 NO_FONT_MODULE = ERR::NOT_SUPPORTED;

static i64 LoadFont(const Path& path)
{
	IFontModule* module = GetFontModule();
	if (!module)
		return NO_FONT_MODULE;
	return module->Load(g_VFS, path, 0);
}

CFont::CFont(const CStrW& name)
{
	// A font chosen in the configuration is the user's explicit wish: when it
	// is missing, the error shows in the text rather than being hidden by the
	// default font.
	const CStr8 key = "font." + name.ToUTF8();
	const CConfigValue* configured = CConfigDB::IsInitialised() ? CConfigDB::GetSingleton().GetValue(CFG_USER, key) : nullptr;
	if (configured)
	{
		m_Handle = LoadFont(Path(CStr8(configured->m_String).FromUTF8()));
		return;
	}

	m_Handle = LoadFont(Path(name));
	if (m_Handle <= 0)
	{
		LOGERROR(L"Failed to find font '%ls'", name.c_str());
		m_Handle = LoadFont(Path(DefaultFont));
	}
}

CFont::~CFont()
{
	IFontModule* module = GetFontModule();
	if (module && m_Handle > 0)
		module->Unload(m_Handle);
}

Status CFont::Bind()
{
	IFontModule* module = GetFontModule();
	return module ? module->Bind(m_Handle) : NO_FONT_MODULE;
}

int CFont::GetLineSpacing()
{
	IFontModule* module = GetFontModule();
	return module ? module->GetLineSpacing(m_Handle) : (int)NO_FONT_MODULE;
}

int CFont::GetHeight()
{
	IFontModule* module = GetFontModule();
	return module ? module->GetHeight(m_Handle) : (int)NO_FONT_MODULE;
}

int CFont::GetCharacterWidth(wchar_t c)
{
	IFontModule* module = GetFontModule();
	return module ? module->GetCharacterWidth(m_Handle, c) : (int)NO_FONT_MODULE;
}

const UnifontGlyphTable* CFont::GetGlyphTable() const
{
	IFontModule* module = GetFontModule();
	return module && m_Handle > 0 ? module->GetGlyphTable(m_Handle) : nullptr;
}

Status CFont::CalculateStringSize(const CStrW& text, int& width, int& height)
{
	IFontModule* module = GetFontModule();
	return module ? module->GetStringSize(m_Handle, text.c_str(), width, height) : NO_FONT_MODULE;
}
