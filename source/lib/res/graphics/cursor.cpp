/*
 * Draws a named cursor image as a blended quad and puts an empty pointer in place of the system's
 * one. Each cursor_draw call with a name gets a handle, which Cursor_reload fills from the hotspot
 * and image files, draws what it holds and gives its reference back. The kind field tells drawing,
 * validation and cleanup whether there is a texture and perhaps an empty system cursor to deal
 * with.
 */
#include "lib/res/graphics/cursor.h"

#include <cstdio>
#include <string>

#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/res/h_mgr.h"
#include "lib/secure_crt.h"
#include "lib/sysdep/sysdep.h"

namespace {

enum CursorKind
{
	// Zero, so a zeroed slot already means that there is nothing to draw or to free.
	CK_Default = 0,
	CK_OpenGL = 2
};

// Larger cursors are taken for a wrong file.
const int MAX_CURSOR_SIZE = 128;

struct GLCursor
{
	Handle ht;
	int w, h;
	int hotspotx, hotspoty;

	// Sets the filter before the upload, because the upload is the step that hands it to GL. If
	// the load fails, ht holds an error code, so the caller must not mark the cursor as CK_OpenGL.
	Status create(const PIVFS& vfs, const Path& pathname, int hotspotx_, int hotspoty_)
	{
		ht = ogl_tex_load(vfs, pathname);
		RETURN_STATUS_IF_ERR(ht);
		size_t width = 0, height = 0;
		(void)ogl_tex_get_size(ht, &width, &height, nullptr);
		w = (int)width;
		h = (int)height;
		hotspotx = hotspotx_;
		hotspoty = hotspoty_;
		(void)ogl_tex_set_filter(ht, GL_NEAREST);
		(void)ogl_tex_upload(ht);
		return INFO::OK;
	}

	void destroy()
	{
		(void)ogl_tex_free(ht);
	}

	void draw(int x, int y) const
	{
		(void)ogl_tex_bind(ht, 0);
		glEnable(GL_TEXTURE_2D);
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		glDisable(GL_DEPTH_TEST);
		glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
		// Places the hotspot at (x, y) with y upward. For x = 100, y = 200, hotspot (3, 4) and a
		// 32x32 image, left is 97, top is 204 and the bottom edge is 172.
		const int left = x - hotspotx, top = y + hotspoty;
		glBegin(GL_QUADS);
		glTexCoord2i(0, 0);
		glVertex2i(left, top);
		glTexCoord2i(1, 0);
		glVertex2i(left + w, top);
		glTexCoord2i(1, 1);
		glVertex2i(left + w, top - h);
		glTexCoord2i(0, 1);
		glVertex2i(left, top - h);
		glEnd();
	}

	Status validate() const
	{
		if(w > MAX_CURSOR_SIZE || h > MAX_CURSOR_SIZE || hotspotx > MAX_CURSOR_SIZE || hotspoty > MAX_CURSOR_SIZE)
			WARN_RETURN(ERR::CASE_1);
		if(ht < 0)
			WARN_RETURN(ERR::CASE_2);
		return INFO::OK;
	}
};

}	// namespace

struct Cursor
{
	int kind;
	GLCursor gl_cursor;
	// Null when the system could not make one; the system's pointer is then not replaced.
	void* gl_empty_system_cursor;
};

H_TYPE_DEFINE(Cursor);

static void Cursor_init(Cursor*, va_list)
{
}

static void Cursor_dtor(Cursor* c)
{
	switch(c->kind)
	{
	case CK_Default:
		break;
	case CK_OpenGL:
		c->gl_cursor.destroy();
		if(c->gl_empty_system_cursor)
			(void)sys_cursor_free(c->gl_empty_system_cursor);
		c->gl_empty_system_cursor = nullptr;
		break;
	default:
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		break;
	}
	// Back to the kind that owns nothing, so running this again frees nothing twice.
	c->kind = CK_Default;
}

static Status Cursor_reload(Cursor* c, const PIVFS& vfs, const Path& name, Handle)
{
	if(!vfs)
		WARN_RETURN(ERR::INVALID_PARAMETER);
	const Path base = Path(L"art/textures/cursors") / name;

	int hotspotx = 0, hotspoty = 0;
	{
		std::shared_ptr<u8> buf;
		size_t size;
		RETURN_STATUS_IF_ERR(vfs->LoadFile(base.ChangeExtension(L".txt"), buf, size));
		// sscanf needs a terminating zero, which the loaded bytes need not have. "5 7" gives the
		// hotspot (5, 7), and "5" gives (5, 0).
		const std::string text((const char*)buf.get(), size);
		(void)sscanf(text.c_str(), "%d %d", &hotspotx, &hotspoty);
	}

	if(c->gl_cursor.create(vfs, base.ChangeExtension(L".png"), hotspotx, hotspoty) == INFO::OK)
	{
		c->kind = CK_OpenGL;
		if(sys_cursor_create_empty(&c->gl_empty_system_cursor) < 0)
			c->gl_empty_system_cursor = nullptr;
	}
	else
		c->kind = CK_Default;
	return INFO::OK;
}

static Status Cursor_validate(const Cursor* c)
{
	switch(c->kind)
	{
	case CK_Default:
		return INFO::OK;
	case CK_OpenGL:
		RETURN_STATUS_IF_ERR(c->gl_cursor.validate());
		return INFO::OK;
	default:
		WARN_RETURN(ERR::CASE_2);
	}
}

static Status Cursor_to_string(const Cursor* c, wchar_t* buf)
{
	const wchar_t* type;
	switch(c->kind)
	{
	case CK_Default:
		type = L"default";
		break;
	case CK_OpenGL:
		type = L"gl";
		break;
	default:
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		type = L"?";
		break;
	}
	swprintf_s(buf, 256, L"cursor (%ls)", type);
	return INFO::OK;
}

Status cursor_draw(const PIVFS& vfs, const wchar_t* name, int x, int y)
{
	if(!name)
	{
		WARN_IF_ERR(sys_cursor_set(nullptr));
		return INFO::OK;
	}

	// Each reference taken here is returned by an h_free below, also when the slot does not
	// resolve.
	Handle hc = h_alloc(H_Cursor, vfs, Path(name));
	RETURN_STATUS_IF_ERR(hc);
	Cursor* c = (Cursor*)h_user_data(hc, H_Cursor);
	if(!c)
	{
		(void)h_free(hc, H_Cursor);
		WARN_RETURN(ERR::INVALID_HANDLE);
	}

	switch(c->kind)
	{
	case CK_Default:
		break;
	case CK_OpenGL:
		c->gl_cursor.draw(x, y);
		if(c->gl_empty_system_cursor)
			WARN_IF_ERR(sys_cursor_set(c->gl_empty_system_cursor));
		break;
	default:
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		break;
	}

	(void)h_free(hc, H_Cursor);
	return INFO::OK;
}
