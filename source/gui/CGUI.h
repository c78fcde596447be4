/*
 * CGUI: one GUI page.
 *
 * A page owns the tree of objects read from its XML files (every object
 * reachable from its base object), the definitions those files declare
 * (sprites, styles, scroll-bar styles, icons, named colours), its own script
 * global, and its input state: mouse position, held buttons, focus and the
 * tooltip. The page manager loads it (Initialize, then LoadXmlFile per
 * included file, then SendEventToAll("load")) and forwards input, ticks,
 * drawing and resolution changes.
 *
 * Names: every object below the base object has a name unique in the page.
 * A top-level object whose subtree breaks that rule is refused as a whole
 * (KTERROR_GUI_ObjectNeedsName or _NameAmbiguity) and the name table stays as
 * it was.
 *
 * The page global: page scripts and event handlers run in a global object of
 * their own (class "page_global", in the GUI context's compartment). Names it
 * lacks are read from the scripting host's global, so the host's functions
 * and objects are shared; a name a page assigns or declares is created on the
 * page's own global, invisible to other pages.
 *
 * Limits: the reader refuses objects nested deeper than MAX_OBJECT_DEPTH and
 * repeats of more than MAX_REPEAT_COUNT copies, naming the file and line.
 *
 * Main thread only.
 */

#ifndef INCLUDED_CGUI
#define INCLUDED_CGUI

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "gui/CGUISprite.h"
#include "gui/GUIbase.h"
#include "gui/GUItext.h"
#include "gui/GUITooltip.h"
#include "gui/IGUIObject.h"
#include "lib/input.h"
#include "lib/path.h"

class CGUISpriteInstance;
class XMBElement;
class CZezodoziz;
union SDL_Event;
class JSObject;

struct SGUIScrollBarStyle
{
	CStr8 m_Name;
	float m_Width = 16.f;
	float m_MinimumBarSize = 8.f;
	CGUISpriteInstance m_SpriteButtonTop;
	CGUISpriteInstance m_SpriteButtonTopPressed;
	CGUISpriteInstance m_SpriteButtonTopDisabled;
	CGUISpriteInstance m_SpriteButtonTopOver;
	CGUISpriteInstance m_SpriteButtonBottom;
	CGUISpriteInstance m_SpriteButtonBottomPressed;
	CGUISpriteInstance m_SpriteButtonBottomDisabled;
	CGUISpriteInstance m_SpriteButtonBottomOver;
	CGUISpriteInstance m_SpriteBarVertical;
	CGUISpriteInstance m_SpriteBarVerticalOver;
	CGUISpriteInstance m_SpriteBarVerticalPressed;
	CGUISpriteInstance m_SpriteBackVertical;
};

class CGUI
{
	friend class IGUIObject;

public:
	typedef IGUIObject* (*ConstructObjectFunction)();

	// Bounds on what a page file may ask for.
	static const int MAX_OBJECT_DEPTH = 64;
	static const int MAX_REPEAT_COUNT = 4096;

	CGUI();
	~CGUI();
	CGUI(const CGUI&) = delete;
	CGUI& operator=(const CGUI&) = delete;

	// Defines the script classes of GUI objects and GUI values on the
	// scripting host (once, at start-up).
	static void ScriptingInit();

	// Fills the object types table.
	void Initialize();
	void AddObjectType(const CStr8& name, ConstructObjectFunction function) { m_ObjectTypes[name] = function; }
	// An object type of every page made from now on, for controls that stand
	// above the GUI library (the minimap needs the game session).
	static void AddDefaultObjectType(const CStr8& name, ConstructObjectFunction function);

	void Draw();
	// Draws text laid out by GenerateText; an empty clipping rectangle means
	// none.
	void DrawText(SGUIText& text, const CColor& defaultColor, const CPos& pos, float z, const CRect& clipping);
	void DrawSprite(CGUISpriteInstance& sprite, int cellID, float z, const CRect& rect, const CRect& clipping = CRect());

	// Draws the text that waits in the page's batch (see DrawText).
	void FlushText();

	void Destroy();
	InReaction HandleEvent(const SDL_Event* ev);
	void TickObjects();
	void SendEventToAll(const CStr8& eventName);
	void UpdateResolution();

	// Reads one included file (root "objects", "sprites", "styles" or
	// "setup"); every file read is added to paths.
	void LoadXmlFile(const Path& filename, std::set<Path>& paths);
	// The same for a document already read; filename names it in messages.
	void LoadXmlDocument(CZezodoziz& file, const Path& filename, std::set<Path>& paths);

	IGUIObject* ConstructObject(const CStr8& typeName);
	// Adds a finished top-level object under the base object.
	void AddObject(IGUIObject* object);
	void UpdateObjects();
	IGUIObject* FindObjectByName(const CStr8& name) const;
	bool ObjectExists(const CStr8& name) const;
	IGUIObject* FindObjectUnderMouse() const;
	IGUIObject* GetBaseObject() const { return m_BaseObject; }
	IGUIObject* GetFocusedObject() const { return m_FocusedObject; }
	void SetFocusedObject(IGUIObject* object);

	// The mouse has gone from the page (another page was opened over it):
	// nothing of the page is under it until it moves over the page again,
	// so hover looks end and the page's tooltip goes at its next tick.
	void MouseLeft();
	CPos GetMousePos() const { return m_MousePos; }
	void SetMousePos(const CPos& pos) { m_MousePos = pos; }
	unsigned int GetMouseButtons() const { return m_MouseButtons; }

	bool GetPreDefinedColor(const CStr8& name, CColor& color) const;
	bool IconExists(const CStr8& name) const { return m_Icons.count(name) != 0; }
	SGUIIcon GetIcon(const CStr8& name) const { return m_Icons.find(name)->second; }
	bool StyleExists(const CStr8& name) const { return m_Styles.count(name) != 0; }
	const SGUIStyle& GetStyle(const CStr8& name) const { return m_Styles.find(name)->second; }
	const SGUIScrollBarStyle* GetScrollBarStyle(const CStr8& name) const;
	std::map<CStr8, CGUISprite>& GetSprites() { return m_Sprites; }

	// Lays the string out to width (0: one line) with the margin buffer_zone.
	SGUIText GenerateText(const CGUIString& string, const CStrW& font, float width, float bufferZone,
		const IGUIObject* object = nullptr);

	// The page's script global object.
	JSObject* GetScriptObject() const;

	GUITooltip& GetTooltip() { return m_Tooltip; }

	// The clock of double clicks and tooltips; tests replace it.
	static void SetClock(std::function<double()> clock);
	static double Now();

private:
	void Zezodoziz_ReadRootObjects(XMBElement element, CZezodoziz* file, std::set<Path>& paths);
	void Zezodoziz_ReadRootSprites(XMBElement element, CZezodoziz* file);
	void Zezodoziz_ReadRootStyles(XMBElement element, CZezodoziz* file);
	void Zezodoziz_ReadRootSetup(XMBElement element, CZezodoziz* file);
	void Zezodoziz_ReadObject(XMBElement element, CZezodoziz* file, IGUIObject* parent,
		const std::vector<std::pair<CStr8, CStr8>>& nameSubst, std::set<Path>& paths, int depth);
	void Zezodoziz_ReadRepeat(XMBElement element, CZezodoziz* file, IGUIObject* parent, std::set<Path>& paths, int depth);
	void Zezodoziz_ReadScript(XMBElement element, CZezodoziz* file, std::set<Path>& paths);
	void Zezodoziz_ReadSprite(XMBElement element, CZezodoziz* file);
	void Zezodoziz_ReadImage(XMBElement element, CZezodoziz* file, CGUISprite& parent);
	// The first effect of a sprite or image; a second one is logged.
	void Zezodoziz_ReadEffects(XMBElement element, CZezodoziz* file, std::unique_ptr<SGUIImageEffects>& effects,
		const char* owner);
	void Zezodoziz_ReadStyle(XMBElement element, CZezodoziz* file);
	void Zezodoziz_ReadScrollBarStyle(XMBElement element, CZezodoziz* file);
	void Zezodoziz_ReadIcon(XMBElement element, CZezodoziz* file);
	void Zezodoziz_ReadTooltip(XMBElement element, CZezodoziz* file);
	void Zezodoziz_ReadColor(XMBElement element, CZezodoziz* file);

	// Deletes an object refused by the tree, with its subtree.
	void DeleteTree(IGUIObject* object);

	struct ScriptGlobal;
	std::unique_ptr<ScriptGlobal> m_ScriptGlobal;
	std::unique_ptr<CGUIFontCache> m_FontCache;

	// Text drawn while the page draws waits here until something else is
	// drawn (a sprite, an object that draws on its own) or the page is done:
	// the texts of many objects then go out in one draw per font. Outside
	// the page's drawing, text is drawn at once.
	struct STextBatch
	{
		bool m_Active = false;
		std::vector<SGUITextVertex> m_Vertices;
		std::vector<SGUITextRun> m_Runs;
	};
	STextBatch m_TextBatch;
	// The glyph quads of the text calls of a text at a place.
	void BuildGlyphs(SGUIText& text, const CColor& defaultColor, const CPos& pos, float z, const CRect& clipping);

	CPos m_MousePos;
	// How often the mouse left the page (MouseLeft).
	unsigned m_MouseLeft = 0;
	unsigned int m_MouseButtons = 0;
	GUITooltip m_Tooltip;
	std::map<CStr8, CColor> m_PreDefinedColors;
	IGUIObject* m_BaseObject;
	IGUIObject* m_FocusedObject = nullptr;
	std::map<CStr8, IGUIObject*> m_pAllObjects;
	int m_InternalNameNumber = 0;
	std::map<CStr8, ConstructObjectFunction> m_ObjectTypes;
	std::map<CStr8, std::vector<IGUIObject*>> m_HotkeyObjects;
	std::map<CStr8, CGUISprite> m_Sprites;
	std::map<CStr8, SGUIStyle> m_Styles;
	std::map<CStr8, SGUIScrollBarStyle> m_ScrollBarStyles;
	std::map<CStr8, SGUIIcon> m_Icons;
	// The file being read, for the limit errors.
	Path m_ReadingFile;
};

#endif // INCLUDED_CGUI
