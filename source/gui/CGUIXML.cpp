// The reader of a page's included files: objects, sprites, styles and setup.
// Bad data is logged and skipped and reading goes on; only a missing action
// file ends a whole file.

#include "gui/CGUI.h"

#include <algorithm>

#include "gui/CTooltip.h"
#include "gui/GUIManager.h"
#include "gui/GUIutil.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptWatchdog.h"

namespace
{
	// A file may not make more objects than this in all.
	const int MAX_OBJECTS_PER_FILE = 100000;

	// Thrown (and caught by LoadXmlFile) when a file passes a limit; the
	// message has been logged.
	struct SLimitExceeded
	{
	};

	// Zezodoziz_ReadObject raises this by one per call and LoadXmlDocument sets it back to 0 for
	// each file. Copies made by repeats count too, so repeats nested in each other stay bounded by
	// the total even when every single count is within its own limit.
	int g_ObjectsThisFile = 0;

	// " line N" where the element has text to place it, else nothing.
	std::string LineText(const XMBElement& element)
	{
		const int line = element.GetLineNumber();
		return line < 0 ? std::string() : " line " + std::to_string(line);
	}
}

// The path joins the set before the load is tried, so a file that fails to load is recorded as
// well. After a failed load nothing is read and the page keeps what it had.
void CGUI::LoadXmlFile(const Path& filename, std::set<Path>& paths)
{
	paths.insert(filename);

	CZezodoziz file;
	if (file.Load(g_VFS, filename) != KTRETURN_OK)
		return;
	LoadXmlDocument(file, filename, paths);
}

// Picks the reader by the root element's name. There is no rollback: top-level objects, sprites
// and styles taken in before an error ends the reading stay in the page.
void CGUI::LoadXmlDocument(CZezodoziz& file, const Path& filename, std::set<Path>& paths)
{
	// Without a page manager colour names resolve against the page being read.
	const bool ownColors = GUIGetColorPage() == nullptr;
	// Set before any reader runs, because settings may hold colour names. The flag remembers who
	// set it: a colour page that was already in place is neither replaced here nor cleared at the
	// end.
	if (ownColors)
		GUISetColorPage(this);
	m_ReadingFile = filename;
	g_ObjectsThisFile = 0;

	XMBElement root = file.GetRoot();
	const std::string rootName = file.GetElementString(root.GetNodeName());
	// Both handlers fall through to the code below them, so the colour page is put back after an
	// abandoned file just as after a complete one.
	try
	{
		if (rootName == "objects")
			Zezodoziz_ReadRootObjects(root, &file, paths);
		else if (rootName == "sprites")
			Zezodoziz_ReadRootSprites(root, &file);
		else if (rootName == "styles")
			Zezodoziz_ReadRootStyles(root, &file);
		else if (rootName == "setup")
			Zezodoziz_ReadRootSetup(root, &file);
		else
			// A mod's file, not a fault of the engine: said, and nothing read.
			LOGERROR(L"GUI: file %ls: the root element is \"%hs\", not objects, sprites, styles or setup",
				filename.string().c_str(), rootName.c_str());
	}
	catch (const KTERROR_GUI& e)
	{
		// A refused object does not lead here, since Zezodoziz_ReadObject and
		// Zezodoziz_ReadTooltip catch that error themselves and go on. The error thrown for a
		// missing action file does.
		LOGERROR(L"Errors loading GUI file %ls (%d)", filename.string().c_str(), (int)e.getCode());
	}
	catch (const SLimitExceeded&)
	{
	}

	if (ownColors)
		GUISetColorPage(nullptr);
}

//------------------------------------------------------------------------
// Objects

void CGUI::Zezodoziz_ReadRootObjects(XMBElement element, CZezodoziz* file, std::set<Path>& paths)
{
	const int elmtScript = file->GetElementID("script");
	// Top-level names have nothing to replace; Zezodoziz_ReadRepeat makes the lists that are not
	// empty.
	const std::vector<std::pair<CStr8, CStr8>> subst;
	XMBElementList children = element.GetChildNodes();
	// Children are handled in document order, so a script runs after the objects written above it
	// were read and before those below it exist.
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		if (child.GetNodeName() == elmtScript)
			Zezodoziz_ReadScript(child, file, paths);
		else
			Zezodoziz_ReadObject(child, file, m_BaseObject, subst, paths, 1);
	}
}

// Builds one object with its whole subtree, from the inside out: styles, then attributes, then
// text, then children, and at the end the object joins its parent. Later steps override earlier
// ones, so the order decides which value wins. An unknown type is logged and skipped together with
// its children; a passed limit or a missing action file throws and ends the file.
void CGUI::Zezodoziz_ReadObject(XMBElement element, CZezodoziz* file, IGUIObject* parent,
	const std::vector<std::pair<CStr8, CStr8>>& nameSubst, std::set<Path>& paths, int depth)
{
	ENSURE(parent);
	// Top-level objects have depth 1 and each level adds one, so this also bounds the recursion.
	// The throw passes through all the enclosing calls up to LoadXmlDocument.
	if (depth > MAX_OBJECT_DEPTH)
	{
		LOGERROR(L"GUI: file %ls%hs: objects nested deeper than %d", m_ReadingFile.string().c_str(),
			LineText(element).c_str(), MAX_OBJECT_DEPTH);
		throw SLimitExceeded();
	}
	// The count is raised before the test: object 100000 is still read and object 100001 ends the
	// file.
	if (++g_ObjectsThisFile > MAX_OBJECTS_PER_FILE)
	{
		LOGERROR(L"GUI: file %ls: more than %d objects", m_ReadingFile.string().c_str(), MAX_OBJECTS_PER_FILE);
		throw SLimitExceeded();
	}

// The ids come from the file being read, so they are looked up here and not kept between files.
// The loops below can then compare integers instead of strings.
#define ELMT(x) const int elmt_##x = file->GetElementID(#x)
#define ATTR(x) const int attr_##x = file->GetAttributeID(#x)
	ELMT(object);
	ELMT(action);
	ELMT(repeat);
	ATTR(style);
	ATTR(type);
	ATTR(name);
	ATTR(hotkey);
	ATTR(z);
	ATTR(on);
	ATTR(file);

	XMBAttributeList attributes = element.GetAttributes();
	CStr8 type = attributes.GetNamedItem(attr_type);
	if (type.empty())
		type = "empty";
	IGUIObject* object = ConstructObject(type);
	if (!object)
	{
		LOGERROR(L"GUI: Unrecognized object type \"%hs\"", type.c_str());
		return;
	}
	// Until it joins the tree the object is ours to delete.
	std::unique_ptr<IGUIObject> owned(object);

	// The default style goes first so that the named style can override it, and the attributes
	// read afterwards override both. Styles must therefore be in the page before the objects that
	// use them are read.
	if (StyleExists("default"))
		object->LoadStyle(*this, "default");
	const CStr8 styleName = attributes.GetNamedItem(attr_style);
	if (!styleName.empty())
	{
		// An unknown style costs only a message: the object goes on with the default style and its
		// own attributes.
		if (!StyleExists(styleName))
			LOGERROR(L"GUI: Trying to use style '%hs' that doesn't exist.", styleName.c_str());
		else
			object->LoadStyle(*this, styleName);
	}

	bool nameGiven = false;
	bool zGiven = false;
	CStr8 hotkey;
	for (int i = 0; i < attributes.Count; ++i)
	{
		XMBAttributeItem attr = attributes.Item(i);
		// The value "null" counts as not given, so the setting keeps what the styles left. For
		// name and z this also means that the generated name and the default z below apply. Type
		// and style were used above.
		if (attr.Value == "null" || attr.Name == attr_type || attr.Name == attr_style)
			continue;
		if (attr.Name == attr_name)
		{
			CStr8 name = attr.Value;
			// Inside a repeat, "row[n]" becomes "row[2]" on the third pass. Only the name
			// attribute is replaced this way; other values keep their text.
			for (const std::pair<CStr8, CStr8>& sub : nameSubst)
				name.Replace(sub.first, sub.second);
			object->SetName(name);
			nameGiven = true;
			continue;
		}
		// Hotkey and z are noted here but also go on to be stored as ordinary settings. The hotkey
		// table waits until the object has joined the tree.
		if (attr.Name == attr_hotkey)
			hotkey = attr.Value;
		if (attr.Name == attr_z)
			zGiven = true;
		const CStr8 attrName = file->GetAttributeString(attr.Name);
		if (object->SetSetting(attrName, attr.Value.FromUTF8(), true) != KTRETURN_OK)
			LOGERROR(L"GUI: (object: %hs) Can't set \"%hs\" to \"%ls\"", object->GetPresentableName().c_str(),
				attrName.c_str(), attr.Value.FromUTF8().c_str());
	}

	// With the counter at 7 the name is "__internal(7)" and the next unnamed object gets 8.
	if (!nameGiven)
		object->SetName("__internal(" + CStr8::FromInt(m_InternalNameNumber++) + ")");

	// Read after the attributes, so text inside the element replaces a caption given as an
	// attribute.
	const CStrW caption = element.GetText().FromUTF8();
	if (!caption.empty())
		object->SetSetting("caption", caption, true);

	XMBElementList children = element.GetChildNodes();
	// Child objects attach to this object while it is still outside the tree itself. Their
	// recursion lies outside the try block further down, so an error thrown while reading a child
	// is not mistaken for a refusal of this object.
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		const int name = child.GetNodeName();
		if (name == elmt_object)
			Zezodoziz_ReadObject(child, file, object, nameSubst, paths, depth + 1);
		else if (name == elmt_action)
		{
			XMBAttributeList actionAttributes = child.GetAttributes();
			CStr8 code;
			const CStr8 actionFile = actionAttributes.GetNamedItem(attr_file);
			if (!actionFile.empty())
			{
				const Path path(actionFile.FromUTF8());
				// Recorded before loading, so that the path of a missing file is in the set too.
				paths.insert(path);
				CVFSFile scriptFile;
				if (scriptFile.Load(g_VFS, path) != KTRETURN_OK)
				{
					LOGERROR(L"Error opening GUI script action file '%ls'", path.string().c_str());
					throw KTERROR_GUI_JSOpenFailed();
				}
				code = scriptFile.GetAsString();
			}
			// Inline text is appended to the file's code, so an action with both gets one handler
			// that runs the file's part first. The event name is lowered in case: "Press" and
			// "press" register the same event.
			code += child.GetText();
			object->RegisterScriptHandler(actionAttributes.GetNamedItem(attr_on).LowerCase(), code, this);
		}
		else if (name == elmt_repeat)
			Zezodoziz_ReadRepeat(child, file, object, paths, depth + 1);
		else if (!object->HandleAdditionalChildren(child, file))
			LOGERROR(L"GUI: (object: %hs) Reading unknown children for its type", object->GetPresentableName().c_str());
	}

	// An absolute object is placed 10 above its parent's buffered z, so with a parent at 20 it
	// gets 30. Any other object gets plain 10. Both depend on the absolute setting, which is why
	// this waits until styles and attributes are in.
	if (!zGiven)
	{
		bool absolute = true;
		GUI<bool>::GetSetting(object, "absolute", absolute);
		GUI<float>::SetSetting(object, "z", absolute ? parent->GetBufferedZ() + 10.f : 10.f, true);
	}

	// The object lives in the tree from here on, even when adding it fails
	// half-way: a refused object is deleted with its subtree.
	owned.release();
	try
	{
		// Direct children of the base object go in through AddObject, deeper ones through their
		// parent, which may itself not be in the tree yet.
		if (parent == m_BaseObject)
			AddObject(object);
		else
			parent->AddChild(object);
	}
	catch (const KTERROR_GUI& e)
	{
		LOGERROR(L"GUI error: %hs", e.what());
		DeleteTree(object);
		return;
	}

	// Reached only after the object was accepted, so a refused one leaves no entry of its own.
	// Several objects may share a hotkey; they are kept in the order they were added.
	if (!hotkey.empty())
		m_HotkeyObjects[hotkey].push_back(object);
#undef ELMT
#undef ATTR
}

// Deletes children before their parent, and clears the page's pointers to an object before
// deleting it.
void CGUI::DeleteTree(IGUIObject* object)
{
	// The children of a refused object were never in the name table.
	for (IGUIObject* child : object->m_Children)
		DeleteTree(child);
	// A refused object is not in this table, but its descendants can be: each was accepted by its
	// own parent, and had its hotkey entered, before the refusal higher up.
	for (std::pair<const CStr8, std::vector<IGUIObject*>>& hotkey : m_HotkeyObjects)
		hotkey.second.erase(std::remove(hotkey.second.begin(), hotkey.second.end(), object), hotkey.second.end());
	if (m_FocusedObject == object)
		m_FocusedObject = nullptr;
	delete object;
}

// Reads the child objects count times over and attaches them to the parent of the repeat, so the
// repeat is no object itself. A count of zero or less makes nothing, and children that are not
// objects are passed over.
void CGUI::Zezodoziz_ReadRepeat(XMBElement element, CZezodoziz* file, IGUIObject* parent, std::set<Path>& paths, int depth)
{
	const int elmtObject = file->GetElementID("object");
	const int attrCount = file->GetAttributeID("count");
	const int count = element.GetAttributes().GetNamedItem(attrCount).ToInt();
	// Tested before the first pass, so a count that is too large creates no objects at all.
	if (count > MAX_REPEAT_COUNT)
	{
		LOGERROR(L"GUI: file %ls%hs: repeat count %d is more than %d", m_ReadingFile.string().c_str(),
			LineText(element).c_str(), count, MAX_REPEAT_COUNT);
		throw SLimitExceeded();
	}
	XMBElementList children = element.GetChildNodes();
	for (int n = 0; n < count; ++n)
	{
		// Passes run from 0: a count of 3 gives "[0]", "[1]" and "[2]". The list is handed down to
		// objects nested in the repeated ones, while a repeat inside them makes a list from its
		// own index.
		const std::vector<std::pair<CStr8, CStr8>> subst = { { "[n]", "[" + CStr8::FromInt(n) + "]" } };
		for (int i = 0; i < children.Count; ++i)
		{
			XMBElement child = children.Item(i);
			if (child.GetNodeName() == elmtObject)
				Zezodoziz_ReadObject(child, file, parent, subst, paths, depth);
		}
	}
}

// Runs the named file first and the inline text second, both in the page's script object. Each has
// its own try block, so an error in the file is logged and the inline code still runs.
void CGUI::Zezodoziz_ReadScript(XMBElement element, CZezodoziz* file, std::set<Path>& paths)
{
	ScriptingHost& host = ScriptingHost::GetSingleton();
	JSContext* cx = host.GetContext();
	// Rooted because running scripts can trigger garbage collection, which may free or move an
	// object held by a bare pointer.
	JS::RootedObject scope(cx, GetScriptObject());

	const CStr8 fileName = element.GetAttributes().GetNamedItem(file->GetAttributeID("file"));
	if (!fileName.empty())
	{
		const Path path(fileName.FromUTF8());
		paths.insert(path);
		try
		{
			// Declared before the limit, which is given its address: locals are destroyed in
			// reverse order, so the description outlives the limit. The limit itself ends with the
			// try block and covers this one run.
			const SPageScript what = { this, "script", fileName, "" };
			CScriptTimeLimit limit(cx, &DescribePageScript, &what);
			host.RunScript(path, scope);
		}
		catch (const KTERROR& e)
		{
			LOGERROR(L"GUI: Error executing script %ls: %hs", path.string().c_str(), e.what());
		}
	}

	const CStr8 code = element.GetText();
	if (!code.empty())
	{
		try
		{
			const SPageScript what = { this, "script", "inline, line " + std::to_string(element.GetLineNumber()), "" };
			CScriptTimeLimit limit(cx, &DescribePageScript, &what);
			// The element's line is passed along so that script errors can be placed in the XML
			// file.
			host.RunMemScript(code.c_str(), code.length(), "Some XML file", element.GetLineNumber(), scope);
		}
		catch (const KTERROR& e)
		{
			LOGERROR(L"GUI: Error executing inline script: %hs", e.what());
		}
	}
}

//------------------------------------------------------------------------
// Sprites

void CGUI::Zezodoziz_ReadRootSprites(XMBElement element, CZezodoziz* file)
{
	XMBElementList children = element.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
		Zezodoziz_ReadSprite(children.Item(i), file);
}

// Builds the sprite in a local first and stores it at the end, replacing any earlier sprite of the
// same name as a whole.
void CGUI::Zezodoziz_ReadSprite(XMBElement element, CZezodoziz* file)
{
	const CStr8 name = element.GetAttributes().GetNamedItem(file->GetAttributeID("name"));
	if (m_Sprites.count(name))
		LOGWARNING(L"GUI sprite name '%hs' used more than once; first definition will be discarded", name.c_str());

	const int elmtImage = file->GetElementID("image");
	const int elmtEffect = file->GetElementID("effect");
	CGUISprite sprite;
	// Effects of the sprite as a whole, handed out after all children are read, so an effect
	// element also reaches images written after it. An image with effects of its own keeps those.
	std::unique_ptr<SGUIImageEffects> effects;
	XMBElementList children = element.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		const int childName = child.GetNodeName();
		if (childName == elmtImage)
			Zezodoziz_ReadImage(child, file, sprite);
		else if (childName == elmtEffect)
			Zezodoziz_ReadEffects(child, file, effects, "sprite");
		else
			// Pages are not validated against their grammar: a mod's file may
			// hold anything, so an unknown element is reported and skipped.
			LOGWARNING(L"GUI: file %ls: a sprite cannot hold <%hs>", m_ReadingFile.string().c_str(), file->GetElementString(childName).c_str());
	}

	// Each image gets a record of its own, so the page deletes none twice.
	if (effects)
		for (SGUIImage& image : sprite.m_Images)
			if (!image.m_Effects)
				image.m_Effects = new SGUIImageEffects(*effects);

	// Finds the old sprite or makes an empty one. The old images' effects are deleted first,
	// because the assignment overwrites the pointers to them; the new images' pointers are copied
	// along and belong to the stored sprite from then on.
	CGUISprite& stored = m_Sprites[name];
	for (SGUIImage& image : stored.m_Images)
		delete image.m_Effects;
	stored.m_Images = sprite.m_Images;
}

void CGUI::Zezodoziz_ReadImage(XMBElement element, CZezodoziz* file, CGUISprite& parent)
{
	SGUIImage image;
	image.m_Size = CClientArea(CRect(0, 0, 0, 0), CRect(0, 0, 100, 100));
	// Copied before the attributes are read, so a size attribute alone leaves the texture size at
	// this default.
	image.m_TextureSize = image.m_Size;

	const auto parseError = [](const CStr8& attr, const CStr8& value) {
		LOGERROR(L"GUI: Error parsing '%hs' (\"%ls\")", attr.c_str(), value.FromUTF8().c_str());
	};

	XMBAttributeList attributes = element.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
	{
		XMBAttributeItem attr = attributes.Item(i);
		const CStr8 name = file->GetAttributeString(attr.Name);
		const CStrW value = attr.Value.FromUTF8();
		// Parses value into the field, or logs the attribute and keeps it.
		const auto parse = [&](auto& field) {
			// A copy, so a failed parse cannot leave the field half changed. The reference must be
			// stripped from the type, or this would be another name for the field itself.
			std::remove_reference_t<decltype(field)> parsed = field;
			if (!__ParseString(value, parsed))
				parseError(name, attr.Value);
			else
				field = parsed;
		};
		if (name == "texture")
			image.m_TextureName = Path(L"art/textures/ui") / value;
		else if (name == "size")
			parse(image.m_Size);
		else if (name == "texture_size")
			parse(image.m_TextureSize);
		else if (name == "real_texture_placement")
			parse(image.m_TexturePlacementInFile);
		else if (name == "cell_size")
			parse(image.m_CellSize);
		else if (name == "fixed_h_aspect_ratio")
			parse(image.m_FixedHAspectRatio);
		else if (name == "round_coordinates")
			parse(image.m_RoundCoordinates);
		else if (name == "wrap_mode")
		{
			if (value == L"repeat")
				image.m_WrapMode = 0x2901;
			else if (value == L"mirrored_repeat")
				image.m_WrapMode = 0x8370;
			else if (value == L"clamp_to_edge")
				image.m_WrapMode = 0x812F;
			else if (value == L"clamp_to_border")
				image.m_WrapMode = 0x812D;
			else
				parseError(name, attr.Value);
		}
		else if (name == "z_level")
		{
			// The value is divided by 100, so a z_level of 50 gives 0.5. If it does not parse, z
			// stays 0 and so does the offset.
			float z = 0.f;
			parse(z);
			image.m_DeltaZ = z / 100.f;
		}
		else if (name == "backcolor")
			parse(image.m_BackColor);
		else if (name == "bordercolor")
			parse(image.m_BorderColor);
		else if (name == "border")
			parse(image.m_Border);
		else
			LOGWARNING(L"GUI: file %ls: an image has no setting \"%hs\"", m_ReadingFile.string().c_str(), CStr(name).c_str());
	}

	const int elmtEffect = file->GetElementID("effect");
	std::unique_ptr<SGUIImageEffects> effects;
	XMBElementList children = element.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		if (child.GetNodeName() == elmtEffect)
			Zezodoziz_ReadEffects(child, file, effects, "image");
		else
			LOGWARNING(L"GUI: file %ls: an image cannot hold <%hs>", m_ReadingFile.string().c_str(), file->GetElementString(child.GetNodeName()).c_str());
	}
	// The image holds a plain pointer, null when it has no effect element; Zezodoziz_ReadSprite
	// tests for that null when it hands out the sprite's effects.
	image.m_Effects = effects.release();
	parent.AddImage(image);
}

void CGUI::Zezodoziz_ReadEffects(XMBElement element, CZezodoziz* file, std::unique_ptr<SGUIImageEffects>& record,
	const char* owner)
{
	// The record doubles as the mark that an effect was already read: the first one stays and a
	// second is logged and ignored.
	if (record)
	{
		LOGERROR(L"GUI <%hs> must not have more than one <effect>", owner);
		return;
	}
	record = std::make_unique<SGUIImageEffects>();
	SGUIImageEffects& effects = *record;
	XMBAttributeList attributes = element.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
	{
		XMBAttributeItem attr = attributes.Item(i);
		const CStr8 name = file->GetAttributeString(attr.Name);
		if (name == "add_color" || name == "multiply_color")
		{
			CColor color;
			if (!GUIParseColor(attr.Value.FromUTF8(), color, name == "add_color" ? 0.f : 255.f))
				LOGERROR(L"GUI: Error parsing '%hs' (\"%ls\")", name.c_str(), attr.Value.FromUTF8().c_str());
			else if (name == "add_color")
				effects.m_AddColor = color;
			else
				effects.m_MultiplyColor = color;
		}
		else if (name == "grayscale")
			effects.m_Greyscale = true;
		else
			LOGWARNING(L"GUI: file %ls: an effect has no setting \"%hs\"", m_ReadingFile.string().c_str(), CStr(name).c_str());
	}
}

//------------------------------------------------------------------------
// Styles and setup

void CGUI::Zezodoziz_ReadRootStyles(XMBElement element, CZezodoziz* file)
{
	XMBElementList children = element.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
		Zezodoziz_ReadStyle(children.Item(i), file);
}

// Values are kept as text and not checked here, because a style is not tied to an object type. A
// style with a name already in use replaces the earlier one entirely; their settings are not
// merged.
void CGUI::Zezodoziz_ReadStyle(XMBElement element, CZezodoziz* file)
{
	SGUIStyle style;
	CStr8 name;
	XMBAttributeList attributes = element.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
	{
		XMBAttributeItem attr = attributes.Item(i);
		const CStr8 attrName = file->GetAttributeString(attr.Name);
		if (attrName == "name")
			name = attr.Value;
		else
			style.m_SettingsDefaults[attrName] = attr.Value.FromUTF8();
	}
	m_Styles[name] = style;
}

void CGUI::Zezodoziz_ReadRootSetup(XMBElement element, CZezodoziz* file)
{
	XMBElementList children = element.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		const std::string name = file->GetElementString(child.GetNodeName());
		if (name == "scrollbar")
			Zezodoziz_ReadScrollBarStyle(child, file);
		else if (name == "icon")
			Zezodoziz_ReadIcon(child, file);
		else if (name == "tooltip")
			Zezodoziz_ReadTooltip(child, file);
		else if (name == "color")
			Zezodoziz_ReadColor(child, file);
		else
			LOGWARNING(L"GUI: file %ls: a setup file cannot hold <%hs>", m_ReadingFile.string().c_str(), CStr(name).c_str());
	}
}

void CGUI::Zezodoziz_ReadScrollBarStyle(XMBElement element, CZezodoziz* file)
{
	SGUIScrollBarStyle style;
	CStr8 name;
	// Maps attribute names to the members they fill, so another sprite attribute needs one more
	// row and no new branch.
	const std::pair<const char*, CGUISpriteInstance SGUIScrollBarStyle::*> sprites[] = {
		{ "sprite_button_top", &SGUIScrollBarStyle::m_SpriteButtonTop },
		{ "sprite_button_top_pressed", &SGUIScrollBarStyle::m_SpriteButtonTopPressed },
		{ "sprite_button_top_disabled", &SGUIScrollBarStyle::m_SpriteButtonTopDisabled },
		{ "sprite_button_top_over", &SGUIScrollBarStyle::m_SpriteButtonTopOver },
		{ "sprite_button_bottom", &SGUIScrollBarStyle::m_SpriteButtonBottom },
		{ "sprite_button_bottom_pressed", &SGUIScrollBarStyle::m_SpriteButtonBottomPressed },
		{ "sprite_button_bottom_disabled", &SGUIScrollBarStyle::m_SpriteButtonBottomDisabled },
		{ "sprite_button_bottom_over", &SGUIScrollBarStyle::m_SpriteButtonBottomOver },
		{ "sprite_back_vertical", &SGUIScrollBarStyle::m_SpriteBackVertical },
		{ "sprite_bar_vertical", &SGUIScrollBarStyle::m_SpriteBarVertical },
		{ "sprite_bar_vertical_over", &SGUIScrollBarStyle::m_SpriteBarVerticalOver },
		{ "sprite_bar_vertical_pressed", &SGUIScrollBarStyle::m_SpriteBarVerticalPressed } };

	XMBAttributeList attributes = element.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
	{
		XMBAttributeItem attr = attributes.Item(i);
		const CStr8 attrName = file->GetAttributeString(attr.Name);
		if (attr.Value == "null")
			continue;
		if (attrName == "name")
			name = attr.Value;
		else if (attrName == "width" || attrName == "minimum_bar_size")
		{
			// Has no initial value and is read only after a successful parse; a bad value leaves
			// the style's default.
			float f;
			if (!GUI<float>::ParseString(attr.Value.FromUTF8(), f))
				LOGERROR(L"GUI: Error parsing '%hs' (\"%hs\")", attrName.c_str(), attr.Value.c_str());
			else if (attrName == "width")
				style.m_Width = f;
			else
				style.m_MinimumBarSize = f;
		}
		else
			for (const auto& sprite : sprites)
				if (attrName == sprite.first)
					style.*sprite.second = attr.Value;
	}
	style.m_Name = name;
	m_ScrollBarStyles[name] = style;
}

// Sprite name, size and cell are the icon fields that GenerateText uses to place a floating image.
// A value that fails to parse is logged and the icon is stored with its default for that field.
void CGUI::Zezodoziz_ReadIcon(XMBElement element, CZezodoziz* file)
{
	SGUIIcon icon;
	CStr8 name;
	XMBAttributeList attributes = element.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
	{
		XMBAttributeItem attr = attributes.Item(i);
		const CStr8 attrName = file->GetAttributeString(attr.Name);
		if (attr.Value == "null")
			continue;
		if (attrName == "name")
			name = attr.Value;
		else if (attrName == "sprite")
			icon.m_SpriteName = attr.Value;
		else if (attrName == "size")
		{
			CSize size;
			if (!GUI<CSize>::ParseString(attr.Value.FromUTF8(), size))
				LOGERROR(L"Error parsing '%hs' (\"%hs\") inside <icon>.", attrName.c_str(), attr.Value.c_str());
			else
				icon.m_Size = size;
		}
		else if (attrName == "cell_id")
		{
			int cell;
			if (!GUI<int>::ParseString(attr.Value.FromUTF8(), cell))
				LOGERROR(L"GUI: Error parsing '%hs' (\"%hs\") inside <icon>.", attrName.c_str(), attr.Value.c_str());
			else
				icon.m_CellID = cell;
		}
		else
			LOGWARNING(L"GUI: file %ls: an icon has no setting \"%hs\"", m_ReadingFile.string().c_str(), CStr(name).c_str());
	}
	m_Icons[name] = icon;
}

void CGUI::Zezodoziz_ReadTooltip(XMBElement element, CZezodoziz* file)
{
	IGUIObject* object = new CTooltip();
	XMBAttributeList attributes = element.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
	{
		XMBAttributeItem attr = attributes.Item(i);
		const CStr8 attrName = file->GetAttributeString(attr.Name);
		// The prefix sets tooltips apart from ordinary names: "help" becomes "__tooltip_help".
		if (attrName == "name")
			object->SetName("__tooltip_" + attr.Value);
		else
			object->SetSetting(attrName, attr.Value.FromUTF8());
	}
	try
	{
		AddObject(object);
	}
	catch (const KTERROR_GUI& e)
	{
		LOGERROR(L"GUI error: %hs", e.what());
		// The tooltip was given no children and no hotkey entry here, so it is deleted directly
		// and not through DeleteTree.
		delete object;
	}
}

// An empty element is passed over silently and an invalid colour is logged; in both cases an
// earlier colour of that name stays. A valid one replaces it.
void CGUI::Zezodoziz_ReadColor(XMBElement element, CZezodoziz* file)
{
	const CStr8 name = element.GetAttributes().GetNamedItem(file->GetAttributeID("name"));
	const CStr8 value = element.GetText();
	if (value.empty())
		return;
	CColor color;
	if (color.ParseString(value, 255.f))
		m_PreDefinedColors[name] = color;
	else
		LOGERROR(L"GUI: Unable to create custom color '%hs'. Invalid color syntax.", name.c_str());
}
