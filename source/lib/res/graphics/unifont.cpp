#include "lib/res/graphics/unifont.h"

#include <cerrno>
#include <cwchar>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/secure_crt.h"

namespace {

typedef UnifontGlyph GlyphData;

struct GlyphTable : UnifontGlyphTable
{
	std::map<u16, GlyphData> glyphs;
	// Characters with neither their glyph nor U+FFFD's that were reported:
	// text is measured every frame, the report is wanted once.
	std::set<u16> reportedMissing;

	GlyphTable() : UnifontGlyphTable() {}

	const GlyphData* Find(wchar_t c) const
	{
		if((size_t)c < DIRECT)
			return direct[c];
		return Search(c);
	}

	const GlyphData* Search(wchar_t c) const
	{
		auto it = glyphs.find((u16)c);
		if(it == glyphs.end())
			it = glyphs.find(0xFFFD);
		return it == glyphs.end() ? nullptr : &it->second;
	}

	// Once every glyph is in the map (its nodes stay where they are).
	void Index()
	{
		for(size_t c = 0; c < DIRECT; c++)
			direct[c] = Search((wchar_t)c);
	}
};

// The table text is drawn with; null when no font is bound.
const GlyphTable* BoundGlyphs = nullptr;

}	// namespace

struct UniFont
{
	Handle ht;
	GlyphTable* glyphs;
	int LineSpacing;
	int Height;
};

H_TYPE_DEFINE(UniFont);

static void UniFont_init(UniFont*, va_list)
{
}

static void UniFont_dtor(UniFont* f)
{
	(void)ogl_tex_free(f->ht);
	if(BoundGlyphs == f->glyphs)
		BoundGlyphs = nullptr;
	delete f->glyphs;
	f->glyphs = nullptr;
}

// Fills the table from the text of the ".fnt" file pathname; the texture's
// upload format comes out in fmt.
static Status ParseGlyphTable(const Path& pathname, const char* text, size_t size, GlyphTable& table, int& lineSpacing, int& height, unsigned& fmt)
{
	std::istringstream in(std::string(text, size));

	int version = 0;
	in >> version;
	if(version != 100 && version != 101)
		WARN_RETURN(ERR::FUNCTION_FAILED);

	int textureWidth = 0, textureHeight = 0;
	in >> textureWidth >> textureHeight;
	fmt = GL_ALPHA;
	if(version == 101)
	{
		std::string format;
		in >> format;
		if(format == "rgba")
			fmt = GL_RGBA;
		else if(format != "a")
		{
			debug_printf(L"UniFont: %ls: unknown texture format \"%hs\"\n", pathname.string().c_str(), format.c_str());
			WARN_RETURN(ERR::CORRUPTED);
		}
	}

	int numGlyphs = 0;
	in >> numGlyphs >> lineSpacing;
	if(version == 101)
		in >> height;
	else
		height = 0;
	// A truncated header would leave sizes the glyphs are divided by.
	if(!in || textureWidth <= 0 || textureHeight <= 0)
		WARN_RETURN(ERR::CORRUPTED);

	const float w = (float)textureWidth, h = (float)textureHeight;
	for(int i = 0; i < numGlyphs; i++)
	{
		long codepoint;
		int tx, ty, gw, gh, ox, oy, advance;
		in >> codepoint >> tx >> ty >> gw >> gh >> ox >> oy >> advance;
		if(!in)
			WARN_RETURN(ERR::CORRUPTED);
		if(codepoint < 0 || codepoint > 0xFFFF)
		{
			DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
			continue;
		}
		GlyphData g;
		g.s0 = (float)tx / w;
		g.s1 = g.s0 + (float)gw / w;
		g.t0 = -((float)ty / h);
		g.t1 = (float)gh / h - (float)ty / h;
		// In 64 bits: the file's numbers may be anything.
		g.x0 = (i16)ox;
		g.y0 = (i16)-(i64)oy;
		g.x1 = (i16)((i64)gw + ox);
		g.y1 = (i16)((i64)gh - oy);
		g.xadvance = (i16)advance;
		table.glyphs[(u16)codepoint] = g;
		if(version == 100 && codepoint == 'I')
			height = gh;
	}
	// Every line of text would be drawn and measured at no height.
	if(height <= 0)
	{
		debug_printf(L"UniFont: %ls: the font has no height\n", pathname.string().c_str());
		WARN_RETURN(ERR::CORRUPTED);
	}
	table.Index();
	return INFO::OK;
}

static Status UniFont_reload(UniFont* f, const PIVFS& vfs, const Path& basename, Handle)
{
	if(f->ht > 0)
		return INFO::OK;
	if(!vfs)
		WARN_RETURN(ERR::INVALID_PARAMETER);

	delete f->glyphs;
	f->glyphs = new GlyphTable;

	const Path base = Path(L"fonts/") / basename;
	std::shared_ptr<u8> buf;
	size_t size;
	const Path fnt = base.ChangeExtension(L".fnt");
	RETURN_STATUS_IF_ERR(vfs->LoadFile(fnt, buf, size));
	unsigned fmt;
	RETURN_STATUS_IF_ERR(ParseGlyphTable(fnt, (const char*)buf.get(), size, *f->glyphs, f->LineSpacing, f->Height, fmt));

	// Without a GL context (a run on SDL's dummy video driver) the font still
	// measures text for the GUI's layout; its sheet could be neither uploaded
	// nor bound, so it is not loaded.
	if(!ogl_HaveContext())
		return INFO::OK;

	Handle ht = ogl_tex_load(vfs, base.ChangeExtension(L".png"));
	RETURN_STATUS_IF_ERR(ht);
	(void)ogl_tex_set_filter(ht, GL_NEAREST);
	const Status ret = ogl_tex_upload(ht, fmt);
	if(ret < 0)
	{
		(void)ogl_tex_free(ht);
		return ret;
	}
	f->ht = ht;
	return INFO::OK;
}

static Status UniFont_validate(const UniFont* f)
{
	if(f->ht < 0)
		WARN_RETURN(ERR::CASE_1);
	if(debug_IsPointerBogus(f->glyphs))
		WARN_RETURN(ERR::CASE_2);
	if(f->LineSpacing < 0 || f->Height < 0)
		WARN_RETURN(ERR::CASE_3);
	return INFO::OK;
}

static Status UniFont_to_string(const UniFont* f, wchar_t* buf)
{
	if(f->ht)
		swprintf_s(buf, 256, L"Font %ls", h_filename(f->ht).string().c_str());
	else
		swprintf_s(buf, 256, L"Font");
	return INFO::OK;
}

// The record of a live font, or the reported error as the result.
#define GET_UNIFONT(h, f) \
	if((h) < 0) \
		WARN_RETURN((Status)(h)); \
	UniFont* const f = (UniFont*)h_user_data((h), H_UniFont); \
	if(!f) \
		WARN_RETURN(ERR::INVALID_HANDLE)

Status unifont_detail::ParseGlyphTable(const char* text, size_t size)
{
	GlyphTable table;
	int lineSpacing = 0, height = 0;
	unsigned fmt;
	return ::ParseGlyphTable(Path(L"(text)"), text, size, table, lineSpacing, height, fmt);
}

Handle unifont_load(const PIVFS& vfs, const Path& pathname, size_t flags)
{
	return h_alloc(H_UniFont, vfs, pathname, flags);
}

Status unifont_unload(Handle& h)
{
	if(h > 0)
	{
		UniFont* f = (UniFont*)h_user_data(h, H_UniFont);
		if(f && BoundGlyphs == f->glyphs)
			BoundGlyphs = nullptr;
	}
	return h_free(h, H_UniFont);
}

Status unifont_bind(Handle h)
{
	GET_UNIFONT(h, f);
	// A font loaded without a context has no sheet to draw with.
	if(f->ht <= 0)
		return ERR::NOT_SUPPORTED;
	RETURN_STATUS_IF_ERR(ogl_tex_bind(f->ht, 0));
	BoundGlyphs = f->glyphs;
	return INFO::OK;
}

int unifont_linespacing(Handle h)
{
	GET_UNIFONT(h, f);
	return f->LineSpacing;
}

int unifont_height(Handle h)
{
	GET_UNIFONT(h, f);
	return f->Height;
}

const UnifontGlyphTable* unifont_glyph_table(Handle h)
{
	if(h <= 0)
		return nullptr;
	const UniFont* f = (const UniFont*)h_user_data(h, H_UniFont);
	return f ? f->glyphs : nullptr;
}

const UnifontGlyph* unifont_search_glyph(const UnifontGlyphTable* table, wchar_t c)
{
	return static_cast<const GlyphTable*>(table)->Find(c);
}

int unifont_character_width(Handle h, wchar_t c)
{
	GET_UNIFONT(h, f);
	const GlyphData* g = f->glyphs->Find(c);
	return g ? g->xadvance : 0;
}

Status unifont_stringsize(Handle h, const wchar_t* text, int& width, int& height)
{
	GET_UNIFONT(h, f);
	width = 0;
	height = f->Height;
	for(const wchar_t* p = text; *p; p++)
	{
		const GlyphData* g = f->glyphs->Find(*p);
		if(!g)
		{
			if(f->glyphs->reportedMissing.insert((u16)*p).second)
				DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
			break;
		}
		width += g->xadvance;
	}
	return INFO::OK;
}

// The first bufSize - 1 characters of the formatted text in buf; empty when
// the format itself cannot be formatted.
static void FormatBeginning(wchar_t* buf, size_t bufSize, const wchar_t* fmt, va_list args)
{
	buf[0] = 0;
	// Formatting fails for encoding errors too: the text is not let grow
	// without bound.
	for(size_t capacity = 4 * bufSize; capacity <= 1024 * bufSize; capacity *= 4)
	{
		std::vector<wchar_t> text(capacity);
		va_list attempt;
		va_copy(attempt, args);
		const int len = vswprintf(text.data(), capacity, fmt, attempt);
		va_end(attempt);
		if(len >= 0)
		{
			wcsncpy(buf, text.data(), bufSize - 1);
			return;
		}
	}
}

int glvwprintf(const wchar_t* fmt, va_list args)
{
	const size_t bufSize = 1024;
	wchar_t buf[bufSize];
	va_list retry;
	va_copy(retry, args);
	const int ret = vswprintf_s(buf, bufSize - 1, fmt, args);
	if(ret < 0)
	{
		debug_printf(L"glwprintf failed (buffer size exceeded?) - return value %d, errno %d\n", ret, errno);
		// The formatter leaves nothing of a text that does not fit; a long
		// line is drawn cut, not dropped.
		FormatBeginning(buf, bufSize, fmt, retry);
	}
	va_end(retry);
	buf[bufSize - 1] = 0;

	if(!BoundGlyphs)
	{
		debug_warn(L"BoundGlyphs != NULL");
		return 0;
	}
	const size_t len = wcslen(buf);
	if(len == 0)
		return 0;

	struct Vertex
	{
		float s, t;
		i16 x, y;
	};
	// Kept from call to call: text is drawn every frame, and its buffer
	// need not be found anew each time.
	static std::vector<Vertex> vertices;
	vertices.clear();
	vertices.reserve(len * 4);
	int pen = 0;
	for(size_t i = 0; i < len; i++)
	{
		const GlyphData* g = BoundGlyphs->Find(buf[i]);
		if(!g)
			continue;
		vertices.push_back({ g->s0, g->t0, (i16)(pen + g->x0), g->y0 });
		vertices.push_back({ g->s1, g->t0, (i16)(pen + g->x1), g->y0 });
		vertices.push_back({ g->s1, g->t1, (i16)(pen + g->x1), g->y1 });
		vertices.push_back({ g->s0, g->t1, (i16)(pen + g->x0), g->y1 });
		pen += g->xadvance;
	}

	if(!vertices.empty())
	{
		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		glEnableClientState(GL_VERTEX_ARRAY);
		glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].s);
		glVertexPointer(2, GL_SHORT, sizeof(Vertex), &vertices[0].x);
		glDrawArrays(GL_QUADS, 0, (GLsizei)vertices.size());
		glDisableClientState(GL_VERTEX_ARRAY);
		glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	}
	glTranslatef((float)pen, 0.0f, 0.0f);
	return (int)len;
}

int glwprintf(const wchar_t* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	const int ret = glvwprintf(fmt, args);
	va_end(args);
	return ret;
}
