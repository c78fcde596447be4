/*
 * Runs one GUI page: it owns the object tree and its sprites, gives the page a script global,
 * routes input to objects and draws them. Objects hang below m_BaseObject for traversal and are
 * also listed by name in m_pAllObjects, which is what lookup and destruction use. HandleEvent
 * finds the object under the mouse, updates hovering, sends the event and lastly offers keys to
 * the focused object. While Draw runs, texts are collected in m_TextBatch and sent to GL in few
 * calls; a sprite forces the waiting texts out first so that the drawing order holds.
 */
#include "gui/CGUI.h"

#include <algorithm>

#include <SDL/SDL.h>

#include "gui/CButton.h"
#include "gui/CCheckBox.h"
#include "gui/CDropDown.h"
#include "gui/CList.h"
#include "gui/CImage.h"
#include "gui/CInput.h"
#include "gui/CProgressBar.h"
#include "gui/CRadioButton.h"
#include "gui/CText.h"
#include "gui/GUIutil.h"
#include "gui/scripting/JSInterface_GUITypes.h"
#include "gui/scripting/JSInterface_IGUIObject.h"
#include "kt/Font.h"
#include "kt/Globals.h"
#include "kt/Hotkey.h"
#include "kt/Profile.h"
#include "lib/ogl.h"
#include "lib/res/graphics/unifont.h"
#include "lib/timer.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	const JSClass g_PageGlobalClass = { "page_global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr,
		nullptr, nullptr };

	// While this is empty, Now() reads the real timer. Double clicks are timed with it.
	std::function<double()> g_Clock;

	// Keys whose presses never reach the focused object: the page manager
	// and the hotkeys own them.
	bool ModifierHeld()
	{
		// Shift is not among them, so capital letters still reach a focused object.
		return g_keys[SDLK_LCTRL] || g_keys[SDLK_RCTRL] || g_keys[SDLK_LALT] || g_keys[SDLK_RALT];
	}
}

// The persistent root keeps the page's global from being garbage collected for as long as the page
// lives.
struct CGUI::ScriptGlobal
{
	JS::PersistentRootedObject m_Global;
};

void CGUI::SetClock(std::function<double()> clock)
{
	g_Clock = std::move(clock);
}

double CGUI::Now()
{
	return g_Clock ? g_Clock() : timer_Time();
}

CGUI::CGUI() : m_ScriptGlobal(std::make_unique<ScriptGlobal>()), m_FontCache(std::make_unique<CGUIFontCache>())
{
	m_BaseObject = new CGUIDummyObject();
	m_BaseObject->SetGUI(this);

	// The page's global shares the host global's compartment, so host
	// objects are used directly; the host global is its prototype, so names
	// the page lacks are read from there while the page's own assignments
	// and declarations land on the page's global.
	ScriptingHost& host = ScriptingHost::GetSingleton();
	JSContext* cx = host.GetContext();
	JS::RootedObject hostGlobal(cx, host.GetGlobalObject());
	JS::RealmOptions options;
	options.creationOptions().setToSourceEnabled(true).setExistingCompartment(hostGlobal);
	JS::RootedObject global(cx, JS_NewGlobalObject(cx, &g_PageGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
	ENSURE(global);
	{
		// Standard classes are created in the current realm, so the new global's realm has to be
		// entered first.
		JSAutoRealm realm(cx, global);
		bool ok = JS::InitRealmStandardClasses(cx) && JS_SetPrototype(cx, global, hostGlobal);
		ENSURE(ok);
	}
	m_ScriptGlobal->m_Global.init(cx, global);
}

CGUI::~CGUI()
{
	// The objects go first, while the page's script global still exists; its root is released
	// last.
	Destroy();
	delete m_BaseObject;
	m_BaseObject = nullptr;
	// The colour page is shared by all pages, so it is cleared only when it points to this one.
	if (GUIGetColorPage() == this)
		GUISetColorPage(nullptr);
	m_ScriptGlobal.reset();
}

void CGUI::ScriptingInit()
{
	JSI_IGUIObject::init();
	JSI_GUITypes::init();
}

JSObject* CGUI::GetScriptObject() const
{
	return m_ScriptGlobal->m_Global;
}

namespace
{
	std::map<CStr8, CGUI::ConstructObjectFunction>& DefaultObjectTypes()
	{
		// Being local to the function, the map is built on first use, so types can be registered
		// even during static initialisation.
		static std::map<CStr8, CGUI::ConstructObjectFunction> types;
		return types;
	}
}

void CGUI::AddDefaultObjectType(const CStr8& name, ConstructObjectFunction function)
{
	DefaultObjectTypes()[name] = function;
}

void CGUI::Initialize()
{
	// The registered types are copied into the page here; one registered later does not reach a
	// page that is already initialised.
	for (const auto& type : DefaultObjectTypes())
		AddObjectType(type.first, type.second);
	AddObjectType("empty", &CGUIDummyObject::ConstructObject);
	AddObjectType("button", &CButton::ConstructObject);
	AddObjectType("image", &CImage::ConstructObject);
	AddObjectType("text", &CText::ConstructObject);
	AddObjectType("checkbox", &CCheckBox::ConstructObject);
	AddObjectType("radiobutton", &CRadioButton::ConstructObject);
	AddObjectType("progressbar", &CProgressBar::ConstructObject);
	AddObjectType("input", &CInput::ConstructObject);
	AddObjectType("list", &CList::ConstructObject);
	AddObjectType("dropdown", &CDropDown::ConstructObject);
}

//------------------------------------------------------------------------
// Objects and names

IGUIObject* CGUI::ConstructObject(const CStr8& typeName)
{
	std::map<CStr8, ConstructObjectFunction>::const_iterator it = m_ObjectTypes.find(typeName);
	// An unknown type name gives null, which the caller has to check for.
	return it == m_ObjectTypes.end() ? nullptr : (*it->second)();
}

void CGUI::AddObject(IGUIObject* object)
{
	// The order matters. The whole subtree learns its page first, then gets its parent, from which
	// relative sizes can be computed, and only then is told that it is loaded.
	CGUI* page = this;
	GUI<CGUI*>::RecurseObject(0, object, &IGUIObject::SetGUI, page);
	m_BaseObject->AddChild(object);
	GUI<void*>::RecurseObject(0, object, &IGUIObject::UpdateCachedSize);
	SGUIMessage msg(MSG_LOAD);
	GUI<SGUIMessage>::RecurseObject(0, object, &IGUIObject::HandleMessage, msg);
}

void CGUI::UpdateObjects()
{
	// The map is filled on the side and swapped in at the end, so an exception during the walk
	// leaves the old names intact.
	std::map<CStr8, IGUIObject*> names;
	GUI<std::map<CStr8, IGUIObject*>>::RecurseObject(0, m_BaseObject, &IGUIObject::AddToPointersMap, names);
	m_pAllObjects.swap(names);
}

IGUIObject* CGUI::FindObjectByName(const CStr8& name) const
{
	std::map<CStr8, IGUIObject*>::const_iterator it = m_pAllObjects.find(name);
	return it == m_pAllObjects.end() ? nullptr : it->second;
}

bool CGUI::ObjectExists(const CStr8& name) const
{
	return m_pAllObjects.count(name) != 0;
}

IGUIObject* CGUI::FindObjectUnderMouse() const
{
	// Stays null when no visible, non-ghost object lies under the mouse.
	IGUIObject* chosen = nullptr;
	GUI<IGUIObject*>::RecurseObject(GUIRR_HIDDEN | GUIRR_GHOST, m_BaseObject, &IGUIObject::ChooseMouseOverAndClosest, chosen);
	return chosen;
}

void CGUI::MouseLeft()
{
	// A position far outside the screen, so that no object counts as hovered. The counter tells a
	// HandleEvent call still in progress that it must not put the old position back.
	m_MousePos = CPos(-1e9f, -1e9f);
	++m_MouseLeft;
	IGUIObject* nothing = nullptr;
	GUI<IGUIObject*>::RecurseObject(GUIRR_HIDDEN | GUIRR_GHOST, m_BaseObject, &IGUIObject::UpdateMouseOver, nothing);
}

void CGUI::SetFocusedObject(IGUIObject* object)
{
	if (object == m_FocusedObject)
		return;
	if (m_FocusedObject)
	{
		// The old object hears of the loss while it is still the focused one; the new object is
		// told after the pointer has changed.
		SGUIMessage msg(MSG_LOST_FOCUS);
		m_FocusedObject->HandleMessage(msg);
	}
	m_FocusedObject = object;
	if (m_FocusedObject)
	{
		SGUIMessage msg(MSG_GOT_FOCUS);
		m_FocusedObject->HandleMessage(msg);
	}
}

bool CGUI::GetPreDefinedColor(const CStr8& name, CColor& color) const
{
	std::map<CStr8, CColor>::const_iterator it = m_PreDefinedColors.find(name);
	// The caller's colour is left untouched when the name is unknown.
	if (it == m_PreDefinedColors.end())
		return false;
	color = it->second;
	return true;
}

const SGUIScrollBarStyle* CGUI::GetScrollBarStyle(const CStr8& name) const
{
	std::map<CStr8, SGUIScrollBarStyle>::const_iterator it = m_ScrollBarStyles.find(name);
	// The pointer refers to the map's own entry and stays valid as long as that entry exists.
	return it == m_ScrollBarStyles.end() ? nullptr : &it->second;
}

//------------------------------------------------------------------------
// Page-wide operations

void CGUI::TickObjects()
{
	CStr8 action = "tick";
	GUI<CStr8>::RecurseObject(0, m_BaseObject, &IGUIObject::ScriptEvent, action);
	// Looked up after the tick handlers, which may have moved or hidden objects.
	m_Tooltip.Update(FindObjectUnderMouse(), m_MousePos, this);
}

void CGUI::SendEventToAll(const CStr8& eventName)
{
	// Lower-cased here so that callers may write the event name in any case.
	CStr8 action = eventName.LowerCase();
	GUI<CStr8>::RecurseObject(0, m_BaseObject, &IGUIObject::ScriptEvent, action);
}

void CGUI::UpdateResolution()
{
	GUI<void*>::RecurseObject(0, m_BaseObject, &IGUIObject::UpdateCachedSize);
}

void CGUI::Destroy()
{
	// Objects are deleted through the flat name map, not through the tree, so no parent has to
	// delete its children. An error in one object is reported and the rest are still destroyed.
	for (std::pair<const CStr8, IGUIObject*>& object : m_pAllObjects)
	{
		try
		{
			object.second->Destroy();
		}
		catch (const KTERROR_GUI&)
		{
			debug_warn(L"CGUI::Destroy error");
		}
		delete object.second;
	}
	m_pAllObjects.clear();
	// The root outlives this call, so its pointers to the deleted children are dropped.
	if (m_BaseObject)
		m_BaseObject->m_Children.clear();
	m_FocusedObject = nullptr;
	m_HotkeyObjects.clear();

	for (std::pair<const CStr8, CGUISprite>& sprite : m_Sprites)
		for (SGUIImage& image : sprite.second.m_Images)
		{
			// Clearing the map would not free the effects, since the images hold them by raw
			// pointer.
			delete image.m_Effects;
			image.m_Effects = nullptr;
		}
	m_Sprites.clear();
	m_Icons.clear();
}

//------------------------------------------------------------------------
// Input

InReaction CGUI::HandleEvent(const SDL_Event* ev)
{
	InReaction ret = INPUT_PASS;

	if (ev->type == SDL_HOTKEYDOWN)
	{
		const char* hotkey = HotkeyEventName(ev);
		if (hotkey)
		{
			std::map<CStr8, std::vector<IGUIObject*>>::iterator it = m_HotkeyObjects.find(hotkey);
			if (it != m_HotkeyObjects.end())
			{
				// A handler may change the page: work from a copy.
				const std::vector<IGUIObject*> objects = it->second;
				for (IGUIObject* object : objects)
					object->SendEvent(MSG_PRESSED, "press");
			}
		}
	}
	else if (ev->type == SDL_MOUSEMOTION)
	{
		m_MousePos = CPos((float)ev->motion.x, (float)ev->motion.y);
		// Motion goes to every visible, non-ghost object, not just to the one under the mouse.
		SGUIMessage msg(MSG_MOUSE_MOTION);
		GUI<SGUIMessage>::RecurseObject(GUIRR_HIDDEN | GUIRR_GHOST, m_BaseObject, &IGUIObject::HandleMessage, msg);
	}
	else if (ev->type == SDL_MOUSEBUTTONDOWN)
	{
		// Button n is kept as bit n, so button 3 sets the value 8; wheel steps are left out. The
		// bit is set before the handlers run and cleared after them, so both press and release
		// handlers see the button as held.
		if (ev->button.button >= 1 && ev->button.button <= 3)
			m_MouseButtons |= 1u << ev->button.button;
	}

	// A button event is handled at its own position, and the last motion position is put back
	// afterwards.
	const CPos oldMousePos = m_MousePos;
	const unsigned mouseLeft = m_MouseLeft;
	const bool buttonEvent = ev->type == SDL_MOUSEBUTTONDOWN || ev->type == SDL_MOUSEBUTTONUP;
	if (buttonEvent)
		m_MousePos = CPos((float)ev->button.x, (float)ev->button.y);

	try
	{
		PROFILE("mouse events");
		IGUIObject* pNearest = FindObjectUnderMouse();
		// Hovering is brought up to date before any press or release is sent, so handlers see the
		// current state.
		GUI<IGUIObject*>::RecurseObject(GUIRR_HIDDEN | GUIRR_GHOST, m_BaseObject, &IGUIObject::UpdateMouseOver, pNearest);

		if (ev->type == SDL_MOUSEBUTTONDOWN)
		{
			switch (ev->button.button)
			{
			case SDL_BUTTON_LEFT:
				// Focus moves before the press is sent. A click on nothing passes null and so
				// clears the focus.
				SetFocusedObject(pNearest);
				if (pNearest)
					ret = pNearest->SendEvent(MSG_MOUSE_PRESS_LEFT, "mouseleftpress");
				break;
			case SDL_BUTTON_RIGHT:
				if (pNearest)
					ret = pNearest->SendEvent(MSG_MOUSE_PRESS_RIGHT, "mouserightpress");
				break;
			case SDL_BUTTON_WHEELUP:
				if (pNearest)
					ret = pNearest->SendEvent(MSG_MOUSE_WHEEL_UP, "mousewheelup");
				break;
			case SDL_BUTTON_WHEELDOWN:
				if (pNearest)
					ret = pNearest->SendEvent(MSG_MOUSE_WHEEL_DOWN, "mousewheeldown");
				break;
			default:
				break;
			}
		}
		else if (ev->type == SDL_MOUSEBUTTONUP)
		{
			const int button = ev->button.button;
			if (pNearest && (button == SDL_BUTTON_LEFT || button == SDL_BUTTON_RIGHT))
			{
				const double now = Now();
				// Clicks are timed per object and per button. Releases at 0, 0.3 and 0.6 after a
				// long pause give a single click and then two double clicks, as each is compared
				// with the one just before it.
				const double elapsed = now - pNearest->m_LastClickTime[button];
				// Stored before the event is sent, because a handler may remove the object.
				pNearest->m_LastClickTime[button] = now;
				if (button == SDL_BUTTON_LEFT)
					ret = elapsed < 0.5 ? pNearest->SendEvent(MSG_MOUSE_DBLCLICK_LEFT, "mouseleftdoubleclick")
						: pNearest->SendEvent(MSG_MOUSE_RELEASE_LEFT, "mouseleftrelease");
				else
					ret = elapsed < 0.5 ? pNearest->SendEvent(MSG_MOUSE_DBLCLICK_RIGHT, "mouserightdoubleclick")
						: pNearest->SendEvent(MSG_MOUSE_RELEASE_RIGHT, "mouserightrelease");
			}
			// Every visible object is reset, so a button pressed here and released elsewhere does
			// not stay pressed. Ghosts are included, unlike in the hover walk.
			GUI<void*>::RecurseObject(GUIRR_HIDDEN, m_BaseObject, &IGUIObject::ResetStates);
			// The object under the mouse is still hovered after the reset;
			// it may have been removed by a handler, so look again.
			if (IGUIObject* under = FindObjectUnderMouse())
				under->m_MouseHovering = true;
		}
	}
	catch (const KTERROR_GUI&)
	{
		debug_warn(L"CGUI::HandleEvent error");
	}

	if (ev->type == SDL_MOUSEBUTTONUP && ev->button.button >= 1 && ev->button.button <= 3)
		m_MouseButtons &= ~(1u << ev->button.button);

	// Unless a handler opened a page over this one, which took the mouse.
	if (buttonEvent && mouseLeft == m_MouseLeft)
		m_MousePos = oldMousePos;

	// The focus is read after the handlers, so the keys go to whichever object they left focused.
	if (m_FocusedObject)
	{
		if ((ev->type == SDL_KEYDOWN && ev->key.keysym.sym != SDLK_ESCAPE && !ModifierHeld()) ||
			ev->type == SDL_HOTKEYDOWN)
			ret = m_FocusedObject->ManuallyHandleEvent(ev);
	}

	return ret;
}

//------------------------------------------------------------------------
// Drawing

void CGUI::Draw()
{
	// With the depth buffer cleared, the page covers whatever was drawn earlier, whatever its
	// depth.
	glClear(GL_DEPTH_BUFFER_BIT);
	glPushMatrix();
	guiLoadIdentity();
	// From here on DrawText only collects. The flush after the walk draws what no sprite has
	// forced out, even when an object threw.
	m_TextBatch.m_Active = true;
	try
	{
		GUI<void*>::RecurseObject(GUIRR_HIDDEN, m_BaseObject, &IGUIObject::DrawInPage);
	}
	catch (const KTERROR_GUI& e)
	{
		LOGERROR(L"GUI draw error: %hs", e.what());
	}
	FlushText();
	m_TextBatch.m_Active = false;
	glPopMatrix();
}

void CGUI::DrawSprite(CGUISpriteInstance& sprite, int cellID, float z, const CRect& rect, const CRect&)
{
	// Returning before the flush lets an empty sprite leave the text batch unbroken.
	if (sprite.IsEmpty())
		return;
	// What was drawn before lies under the sprite.
	FlushText();
	glPushMatrix();
	glTranslatef(0.f, 0.f, z);
	sprite.Draw(rect, cellID, m_Sprites);
	glPopMatrix();
}

namespace
{
	// One edge pair of a glyph's quad cut to [low, high], its texture
	// coordinates with it; false when nothing of it is left.
	bool ClipSpan(float& a, float& b, float& ta, float& tb, float low, float high)
	{
		// Spans may run downwards, as glyph heights do here, so they are put in rising order for
		// the cut and turned back at the end.
		const bool reversed = a > b;
		if (reversed)
		{
			std::swap(a, b);
			std::swap(ta, tb);
		}
		const float from = std::max(a, low), to = std::min(b, high);
		// This also catches a span of zero width, so the division below is never by zero.
		if (from >= to)
			return false;
		// Texture coordinates are cut in proportion. A span from 10 to 20 with coordinates 0 to 1,
		// cut to [15, 40], has slope 0.1 and becomes 15 to 20 with 0.5 to 1.
		const float slope = (tb - ta) / (b - a);
		const float tFrom = ta + (from - a) * slope, tTo = ta + (to - a) * slope;
		a = from;
		b = to;
		ta = tFrom;
		tb = tTo;
		if (reversed)
		{
			std::swap(a, b);
			std::swap(ta, tb);
		}
		return true;
	}

	// The longest text one print draws; what lies beyond is cut.
	const size_t MAX_PRINTED = 1023;
}

void CGUI::BuildGlyphs(SGUIText& text, const CColor& defaultColor, const CPos& pos, float z, const CRect& clipping)
{
	SGUIText::SGlyphCache& cache = text.m_Glyphs;
	// These five values are the key DrawText compares. The text calls are not part of it, so a
	// change to them alone would not cause a rebuild.
	cache.m_Page = this;
	cache.m_Pos = pos;
	cache.m_Color = defaultColor;
	cache.m_Z = z;
	cache.m_Clipping = clipping;
	cache.m_Vertices.clear();
	cache.m_Runs.clear();
	// Clipping cuts the quads themselves, as the clip planes would: the
	// texts of objects with different rectangles can then share a draw.
	const bool clipped = !(clipping == CRect());

	CFont* font = nullptr;
	const UnifontGlyphTable* glyphs = nullptr;
	CStrW fontName;
	for (const SGUIText::STextCall& call : text.m_TextCalls)
	{
		// Inline sprites are drawn by DrawText from m_SpriteCalls.
		if (call.m_pSpriteCall)
			continue;
		// The font is looked up only when the name differs from that of the previous call.
		if (!font || call.m_Font != fontName)
		{
			fontName = call.m_Font;
			font = &m_FontCache->Get(GUIFontName(fontName));
			glyphs = font->GetGlyphTable();
		}
		if (!glyphs)
			continue;
		const CColor& color = call.m_UseCustomColor ? call.m_Color : defaultColor;
		// As the GL takes a colour given in floats: clamped, then to bytes.
		const auto byte = [](float c) { return (u8)(std::min(std::max(c, 0.f), 1.f) * 255.f + 0.5f); };
		// For example, 0.5 becomes 128, and 1.2 is clamped and becomes 255.
		const u8 cr = byte(color.r), cg = byte(color.g), cb = byte(color.b), ca = byte(color.a);
		// The run's origin is cut to whole pixels; the glyphs stand y up
		// from the baseline.
		const float x = (float)(int)(pos.x + call.m_Pos.x), y = (float)(int)(pos.y + call.m_Pos.y);
		const size_t before = cache.m_Vertices.size();
		int pen = 0;
		const size_t length = std::min(call.m_String.length(), MAX_PRINTED);
		// A null character inside the string ends it early.
		for (size_t i = 0; i < length && call.m_String[i]; ++i)
		{
			const UnifontGlyph* g = unifont_find_glyph(glyphs, call.m_String[i]);
			// A character without a glyph takes up no space, since the pen has not moved yet.
			if (!g)
				continue;
			float x0 = x + (float)(pen + g->x0), x1 = x + (float)(pen + g->x1);
			// Page coordinates grow downwards while glyphs are measured upwards: 8 above a
			// baseline at 100 is 92.
			float y0 = y - (float)g->y0, y1 = y - (float)g->y1;
			float s0 = g->s0, s1 = g->s1, t0 = g->t0, t1 = g->t1;
			// Advanced before the clipping test, so a glyph that is cut away still keeps its place
			// in the line.
			pen += g->xadvance;
			if (clipped && (!ClipSpan(x0, x1, s0, s1, clipping.left, clipping.right) ||
				!ClipSpan(y0, y1, t0, t1, clipping.top, clipping.bottom)))
				continue;
			// The corners go round the quad in order, as GL_QUADS needs.
			cache.m_Vertices.push_back({ s0, t0, { cr, cg, cb, ca }, x0, y0, z });
			cache.m_Vertices.push_back({ s1, t0, { cr, cg, cb, ca }, x1, y0, z });
			cache.m_Vertices.push_back({ s1, t1, { cr, cg, cb, ca }, x1, y1, z });
			cache.m_Vertices.push_back({ s0, t1, { cr, cg, cb, ca }, x0, y1, z });
		}
		const size_t added = cache.m_Vertices.size() - before;
		if (!added)
			continue;
		// Neighbouring calls in the same font become one run: 20 vertices followed by 8 give a
		// single run of 28.
		if (!cache.m_Runs.empty() && cache.m_Runs.back().m_Font == font)
			cache.m_Runs.back().m_Vertices += added;
		else
			cache.m_Runs.push_back({ font, added });
	}
}

void CGUI::DrawText(SGUIText& text, const CColor& defaultColor, const CPos& pos, float z, const CRect& clipping)
{
	// Text that has not moved or changed colour, depth or clipping reuses its vertices from the
	// last draw.
	const SGUIText::SGlyphCache& cache = text.m_Glyphs;
	if (cache.m_Page != this || !(cache.m_Pos == pos) || !(cache.m_Color == defaultColor) || cache.m_Z != z ||
		!(cache.m_Clipping == clipping))
		BuildGlyphs(text, defaultColor, pos, z, clipping);

	// Copied, not moved, so the cache remains usable for the next frame.
	m_TextBatch.m_Vertices.insert(m_TextBatch.m_Vertices.end(), cache.m_Vertices.begin(), cache.m_Vertices.end());
	for (const SGUITextRun& run : cache.m_Runs)
	{
		if (!m_TextBatch.m_Runs.empty() && m_TextBatch.m_Runs.back().m_Font == run.m_Font)
			m_TextBatch.m_Runs.back().m_Vertices += run.m_Vertices;
		else
			m_TextBatch.m_Runs.push_back(run);
	}

	if (!text.m_SpriteCalls.empty())
	{
		// Drawn before clipping is switched on, or this text's rectangle would also cut the texts
		// of other objects waiting in the batch.
		FlushText();
		const bool isClipped = guiEnableClipping(clipping);
		for (SGUIText::SSpriteCall& call : text.m_SpriteCalls)
			DrawSprite(call.m_Sprite, call.m_CellID, z, call.m_Area + pos);
		if (isClipped)
			guiDisableClipping();
	}
	// Outside Draw nobody would flush later, so the text is drawn at once.
	if (!m_TextBatch.m_Active)
		FlushText();
}

void CGUI::FlushText()
{
	if (m_TextBatch.m_Runs.empty())
		return;
	guiSetTextState();
	// The GL reads straight from this array during the draws below, so it must not change until
	// they are done.
	const SGUITextVertex* vertices = m_TextBatch.m_Vertices.data();
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	glEnableClientState(GL_COLOR_ARRAY);
	glEnableClientState(GL_VERTEX_ARRAY);
	glTexCoordPointer(2, GL_FLOAT, sizeof(SGUITextVertex), &vertices->s);
	glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(SGUITextVertex), vertices->rgba);
	glVertexPointer(3, GL_FLOAT, sizeof(SGUITextVertex), &vertices->x);
	// Runs lie one after another in the array: runs of 28 and 12 vertices are drawn from 0 and
	// from 28.
	GLint first = 0;
	for (const SGUITextRun& run : m_TextBatch.m_Runs)
	{
		run.m_Font->Bind();
		glDrawArrays(GL_QUADS, first, (GLsizei)run.m_Vertices);
		first += (GLint)run.m_Vertices;
	}
	glDisableClientState(GL_VERTEX_ARRAY);
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glDisable(GL_TEXTURE_2D);
	m_TextBatch.m_Vertices.clear();
	m_TextBatch.m_Runs.clear();
}
