#include "kt/XML/Zezodoziz.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/CacheLoader.h"
#include "kt/ExpansionAllowance.h"
#include "kt/Filesystem.h"
#include "kt/XML/ParseArena.h"
#include "kt/XML/RelaxNG.h"
#include "lib/debug.h"
#include "lib/file/io/write_buffer.h"
#include "maths/MD5.h"

bool g_ZezodozizStarted = false;

size_t CZezodoziz::MaxXMBSize(size_t sourceSize)
{
	return ExpansionAllowance(sourceSize);
}

namespace
{

xmlExternalEntityLoader s_PreviousEntityLoader = nullptr;

void ErrorHandler(void* /*userData*/, xmlErrorPtr error)
{
	std::string message = error->message ? error->message : "";
	if (!message.empty() && message.back() == '\n')
		message.pop_back();
	// Names and messages are UTF-8 from libxml2, but a document name made from
	// a path may not be: decode both tolerantly so one bad byte cannot drop
	// the whole diagnostic.
	const CStrW file = CStr8(error->file ? error->file : "").FromUTF8();
	const CStrW text = CStr8(message).FromUTF8();
	LOGERROR(L"CZezodoziz: Parse %ls: %ls:%d: %ls",
		error->level == XML_ERR_WARNING ? L"warning" : L"error",
		file.c_str(), error->line, text.c_str());
}

// XML_PARSE_COMPACT keeps short text inside its node instead of in a block of
// its own: the same tree to every reader, with far fewer allocations.
const int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;

// The XMB image of a document is about one and a half times its text (text
// is stored in 16-bit units): reserving twice the text once spares the
// copies of a buffer that doubles its way up.
size_t ExpectedXMBSize(size_t xmlSize)
{
	return xmlSize < (~size_t(0) - 4096) / 2 ? xmlSize * 2 + 4096 : xmlSize;
}

// The image under construction: one malloc'd block grown by realloc (a large
// block moves by remapping its pages, not by copying them), written through
// inline appends rather than a call per field.
class ImageBuffer
{
public:
	explicit ImageBuffer(size_t capacity)
		: m_Data(nullptr), m_Size(0), m_Capacity(0)
	{
		Grow(std::max(capacity, (size_t)64));
	}

	~ImageBuffer()
	{
		free(m_Data);
	}

	ImageBuffer(const ImageBuffer&) = delete;
	ImageBuffer& operator=(const ImageBuffer&) = delete;

	size_t Size() const { return m_Size; }
	const u8* Data() const { return m_Data; }

	// Room for n more bytes at the returned position; Commit says how many
	// of them were written.
	u8* Reserve(size_t n)
	{
		if (m_Capacity - m_Size < n)
			Grow(n);
		return m_Data + m_Size;
	}

	void Commit(size_t n)
	{
		m_Size += n;
	}

	void Append(const void* data, size_t n)
	{
		memcpy(Reserve(n), data, n);
		m_Size += n;
	}

	void AppendI32(i32 value)
	{
		Put(Reserve(4), value);
		m_Size += 4;
	}

	void OverwriteI32(i32 value, size_t offset)
	{
		Put(m_Data + offset, value);
	}

	void Overwrite(const void* data, size_t n, size_t offset)
	{
		memcpy(m_Data + offset, data, n);
	}

	static void Put(u8* p, i32 value)
	{
		const u32 v = (u32)value;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
		memcpy(p, &v, 4);
#else
		p[0] = (u8)v;
		p[1] = (u8)(v >> 8);
		p[2] = (u8)(v >> 16);
		p[3] = (u8)(v >> 24);
#endif
	}

	// Hands the image out, cut to its size, and leaves this buffer empty.
	std::shared_ptr<u8> Release()
	{
		u8* data = m_Data;
		if (u8* shrunk = (u8*)realloc(m_Data, std::max(m_Size, (size_t)1)))
			data = shrunk;
		m_Data = nullptr;
		m_Size = m_Capacity = 0;
		return std::shared_ptr<u8>(data, [](u8* p) { free(p); });
	}

private:
	void Grow(size_t n)
	{
		if (n > ~size_t(0) - m_Size)
			throw std::bad_alloc();
		size_t capacity = m_Capacity > ~size_t(0) / 2 ? ~size_t(0) : m_Capacity * 2;
		capacity = std::max(capacity, m_Size + n);
		u8* data = (u8*)realloc(m_Data, capacity);
		if (!data)
			throw std::bad_alloc();
		m_Data = data;
		m_Capacity = capacity;
	}

	u8* m_Data;
	size_t m_Size;
	size_t m_Capacity;
};

// Decodes one UTF-8 sequence at p (before end) into a code point. libxml2
// hands out valid UTF-8 only; a broken sequence still becomes U+FFFD per byte
// rather than reading past the text.
u32 DecodeUTF8(const unsigned char*& p, const unsigned char* end)
{
	const u32 lead = *p++;
	if (lead < 0x80)
		return lead;
	int length;
	u32 cp;
	if (lead >= 0xC2 && lead <= 0xDF)
		length = 1, cp = lead & 0x1F;
	else if (lead >= 0xE0 && lead <= 0xEF)
		length = 2, cp = lead & 0x0F;
	else if (lead >= 0xF0 && lead <= 0xF4)
		length = 3, cp = lead & 0x07;
	else
		return 0xFFFD;
	if (end - p < length)
		return 0xFFFD;
	for (int i = 0; i < length; ++i)
		if ((p[i] & 0xC0) != 0x80)
			return 0xFFFD;
	for (int i = 0; i < length; ++i)
		cp = (cp << 6) | (*p++ & 0x3F);
	return cp;
}

// The text as 16-bit units: each character keeps its low 16 bits, so one
// above U+FFFF is cut rather than replaced (the engine's general UTF-8 decoder
// would turn it into U+FFFD), then a zero unit.
void AppendUnits(ImageBuffer& out, const char* utf8, size_t length)
{
	if (length > (~size_t(0) - 2) / 2)
		throw std::bad_alloc();
	u8* const start = out.Reserve(length * 2 + 2);
	u8* q = start;
	const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
	const unsigned char* const end = p + length;
	while (p < end)
	{
		// Data files are nearly all ASCII, which needs no decoding: eight
		// characters at a time where they are.
		if (end - p >= 8)
		{
			u64 word;
			memcpy(&word, p, 8);
			if (!(word & 0x8080808080808080ull))
			{
				for (int i = 0; i < 8; ++i)
				{
					q[2 * i] = p[i];
					q[2 * i + 1] = 0;
				}
				p += 8;
				q += 16;
				continue;
			}
		}
		if (*p < 0x80)
		{
			*q++ = *p++;
			*q++ = 0;
			continue;
		}
		const u16 unit = (u16)(DecodeUTF8(p, end) & 0xFFFF);
		*q++ = (u8)(unit & 0xFF);
		*q++ = (u8)(unit >> 8);
	}
	*q++ = 0;
	*q++ = 0;
	out.Commit((size_t)(q - start));
}

// Element and attribute names with their IDs (their rank in byte-wise
// order). libxml2 interns names in the document's dictionary, so names are
// gathered by pointer in a small open-addressing table and each distinct
// pointer is compared as text only once, when the table is numbered; a name
// met under two pointers still gets one ID.
class NameTable
{
public:
	NameTable()
		: m_Slots(16), m_Count(0), m_Last(nullptr), m_LastID(-1)
	{
	}

	void Add(const xmlChar* name)
	{
		if (name == m_Last)
			return;
		m_Last = name;
		Slot& slot = Find(name);
		if (slot.name)
			return;
		slot.name = name;
		if (++m_Count * 2 > m_Slots.size())
			Rehash();
	}

	void Number()
	{
		std::vector<const char*> names;
		names.reserve(m_Count);
		for (const Slot& slot : m_Slots)
			if (slot.name)
				names.push_back(reinterpret_cast<const char*>(slot.name));
		// strcmp orders as unsigned bytes.
		std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return strcmp(a, b) < 0; });
		for (const char* name : names)
			if (m_Names.empty() || strcmp(m_Names.back(), name) != 0)
				m_Names.push_back(name);
		for (Slot& slot : m_Slots)
		{
			if (!slot.name)
				continue;
			const char* name = reinterpret_cast<const char*>(slot.name);
			slot.id = (i32)(std::lower_bound(m_Names.begin(), m_Names.end(), name,
				[](const char* a, const char* b) { return strcmp(a, b) < 0; }) - m_Names.begin());
		}
		m_Last = nullptr;
	}

	// The ID of a name gathered by Add, after Number.
	i32 ID(const xmlChar* name)
	{
		if (name != m_Last)
		{
			m_Last = name;
			m_LastID = Find(name).id;
		}
		return m_LastID;
	}

	void Write(ImageBuffer& out) const
	{
		out.AppendI32((i32)m_Names.size());
		for (const char* name : m_Names)
		{
			const size_t length = strlen(name);
			out.AppendI32((i32)length + 1);
			out.Append(name, length + 1);
		}
	}

private:
	struct Slot
	{
		const xmlChar* name = nullptr;
		i32 id = -1;
	};

	Slot& Find(const xmlChar* name)
	{
		const size_t mask = m_Slots.size() - 1;
		size_t i = (size_t)(((u64)(uintptr_t)name * 0x9E3779B97F4A7C15ull) >> 32) & mask;
		while (m_Slots[i].name && m_Slots[i].name != name)
			i = (i + 1) & mask;
		return m_Slots[i];
	}

	void Rehash()
	{
		std::vector<Slot> old(m_Slots.size() * 2);
		old.swap(m_Slots);
		for (const Slot& slot : old)
			if (slot.name)
				Find(slot.name) = slot;
	}

	std::vector<Slot> m_Slots; // a power of two of them, at most half used
	size_t m_Count;
	const xmlChar* m_Last; // the name asked for last: siblings often share one
	i32 m_LastID;
	std::vector<const char*> m_Names; // distinct, in byte-wise order
};

void CollectNames(xmlNodePtr node, NameTable& elements, NameTable& attributes)
{
	elements.Add(node->name);
	for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
		attributes.Add(attr->name);
	for (xmlNodePtr child = node->children; child; child = child->next)
		if (child->type == XML_ELEMENT_NODE)
			CollectNames(child, elements, attributes);
}

bool IsXMLSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsTextNode(xmlNodePtr node)
{
	return (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content;
}

// Appends the text of nodes (text, CDATA and the expansion of entity
// references, alike in element text and in attribute values) while the
// budget lasts; false once the expansion would exceed it, so that one
// entity used many times cannot blow up memory or the converted file.
bool AppendText(xmlNodePtr node, std::string& out, size_t& budget, int depth = 0)
{
	for (; node; node = node->next)
	{
		if (IsTextNode(node))
		{
			const size_t length = strlen(reinterpret_cast<const char*>(node->content));
			if (length > budget)
				return false;
			budget -= length;
			out.append(reinterpret_cast<const char*>(node->content), length);
		}
		else if (node->type == XML_ENTITY_REF_NODE && node->children)
		{
			// The parser bounds entity nesting; this only guards the walk.
			const xmlEntityPtr entity = reinterpret_cast<xmlEntityPtr>(node->children);
			if (depth >= 64 || !AppendText(entity->children, out, budget, depth + 1))
				return false;
		}
	}
	return true;
}

// The only node among first and its siblings that carries text, when that is
// a text or CDATA node (the usual case, read in place); null when there are
// several, none, or an entity reference to expand.
xmlNodePtr SingleTextNode(xmlNodePtr first)
{
	xmlNodePtr single = nullptr;
	for (xmlNodePtr node = first; node; node = node->next)
	{
		const bool text = IsTextNode(node);
		if (!text && node->type != XML_ENTITY_REF_NODE)
			continue;
		if (single || !text)
			return nullptr;
		single = node;
	}
	return single;
}

// The text of nodes as AppendText gathers it, in place when a single text
// node holds it all; false once past the budget.
bool GatherText(xmlNodePtr first, std::string& scratch, size_t& budget, const char*& data, size_t& length)
{
	if (xmlNodePtr single = SingleTextNode(first))
	{
		data = reinterpret_cast<const char*>(single->content);
		length = strlen(data);
		if (length > budget)
			return false;
		budget -= length;
		return true;
	}
	scratch.clear();
	if (!AppendText(first, scratch, budget))
		return false;
	data = scratch.data();
	length = scratch.length();
	return true;
}

// Texts of white space alone, the indentation between child elements:
// libxml2 interns the short ones, so the same few pointers come back on
// nearly every element, and what their scan found is remembered by pointer
// (the document does not change while its image is written).
class BlankTexts
{
public:
	bool Find(const char* content, size_t& length, long& lines) const
	{
		const Entry& entry = m_Entries[Slot(content)];
		if (entry.content != content)
			return false;
		length = entry.length;
		lines = entry.lines;
		return true;
	}

	void Add(const char* content, size_t length, long lines)
	{
		m_Entries[Slot(content)] = Entry{ content, length, lines };
	}

private:
	struct Entry
	{
		const char* content;
		size_t length;
		long lines;
	};

	static size_t Slot(const char* p)
	{
		return (size_t)(((u64)(uintptr_t)p * 0x9E3779B97F4A7C15ull) >> 58);
	}

	Entry m_Entries[64] = {};
};

// An element's text as readers get it: its direct text pieces joined (entity
// references expanded), cut to run from the first to the last character that
// is not XML white space, with the number of line feeds cut from its front;
// empty when there is no such character. Read in place when one piece holds
// every visible character (the usual case: white space between child
// elements, one piece of text); false once past the budget.
bool ElementText(xmlNodePtr first, std::string& scratch, BlankTexts& blanks, size_t& budget, const char*& data, size_t& length, long& linesBefore)
{
	const size_t initialBudget = budget;
	const char* visible = nullptr;
	size_t visibleLength = 0;
	long lines = 0;
	bool inPlace = true;
	for (xmlNodePtr node = first; node && inPlace; node = node->next)
	{
		if (node->type == XML_ENTITY_REF_NODE && node->children)
		{
			inPlace = false;
			break;
		}
		if (!IsTextNode(node))
			continue;
		const char* content = reinterpret_cast<const char*>(node->content);
		size_t n;
		long nodeLines;
		if (blanks.Find(content, n, nodeLines))
		{
			if (n > budget)
				return false;
			budget -= n;
			if (!visible)
				lines += nodeLines;
			continue;
		}
		n = strlen(content);
		if (n > budget)
			return false;
		budget -= n;
		size_t i = 0;
		nodeLines = 0;
		for (; i < n && IsXMLSpace(content[i]); ++i)
			if (content[i] == '\n')
				++nodeLines;
		if (i == n)
		{
			blanks.Add(content, n, nodeLines);
			if (!visible)
				lines += nodeLines;
			continue;
		}
		if (visible)
		{
			// A second piece with visible characters: they must be joined.
			inPlace = false;
			break;
		}
		lines += nodeLines;
		visible = content + i;
		visibleLength = n - i;
	}

	if (!inPlace)
	{
		budget = initialBudget;
		scratch.clear();
		if (!AppendText(first, scratch, budget))
			return false;
		const size_t n = scratch.length();
		lines = 0;
		size_t i = 0;
		for (; i < n && IsXMLSpace(scratch[i]); ++i)
			if (scratch[i] == '\n')
				++lines;
		visible = i < n ? scratch.data() + i : nullptr;
		visibleLength = n - i;
	}

	if (!visible)
	{
		data = "";
		length = 0;
		linesBefore = 0;
		return true;
	}
	size_t last = visibleLength - 1;
	while (IsXMLSpace(visible[last]))
		--last;
	data = visible;
	length = last + 1;
	linesBefore = lines;
	return true;
}

struct Writer
{
	ImageBuffer& out;
	NameTable& elements;
	NameTable& attributes;
	// Bytes of text and values the document may still expand to.
	size_t budget;
	size_t maxSize;
	bool tooLarge = false;
	std::string text;
	BlankTexts blanks;

	void WriteElement(xmlNodePtr node)
	{
		if (tooLarge || out.Size() > maxSize)
		{
			tooLarge = true;
			return;
		}

		i32 attributeCount = 0;
		for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
			++attributeCount;
		i32 childCount = 0;
		for (xmlNodePtr child = node->children; child; child = child->next)
			if (child->type == XML_ELEMENT_NODE)
				++childCount;

		// Total length and children offset are filled in below.
		const size_t start = out.Size();
		u8* header = out.Reserve(20);
		ImageBuffer::Put(header, 0);
		ImageBuffer::Put(header + 4, elements.ID(node->name));
		ImageBuffer::Put(header + 8, attributeCount);
		ImageBuffer::Put(header + 12, childCount);
		ImageBuffer::Put(header + 16, 0);
		out.Commit(20);
		const size_t childrenOffsetPos = start + 16;

		// Direct text children only; CDATA sections arrive as text nodes, and
		// entity references expand as in attribute values.
		const char* textData;
		size_t textLength;
		long linesBefore;
		if (!ElementText(node->children, text, blanks, budget, textData, textLength, linesBefore))
		{
			tooLarge = true;
			return;
		}
		if (textLength)
		{
			// The line of the text is that of its first visible character.
			const long line = xmlGetLineNo(node) + linesBefore;
			const size_t textLengthPos = out.Size();
			u8* p = out.Reserve(8);
			ImageBuffer::Put(p, 0);
			ImageBuffer::Put(p + 4, (i32)line);
			out.Commit(8);
			AppendUnits(out, textData, textLength);
			out.OverwriteI32((i32)(out.Size() - textLengthPos - 4), textLengthPos);
		}
		else
			out.AppendI32(0);

		for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
		{
			const char* value = "";
			size_t valueLength = 0;
			if (!GatherText(attr->children, text, budget, value, valueLength))
			{
				tooLarge = true;
				return;
			}
			const size_t valueLengthPos = out.Size() + 4;
			u8* p = out.Reserve(8);
			ImageBuffer::Put(p, attributes.ID(attr->name));
			ImageBuffer::Put(p + 4, 0);
			out.Commit(8);
			AppendUnits(out, value, valueLength);
			out.OverwriteI32((i32)(out.Size() - valueLengthPos - 4), valueLengthPos);
		}

		out.OverwriteI32((i32)(out.Size() - childrenOffsetPos - 4), childrenOffsetPos);

		for (xmlNodePtr child = node->children; child; child = child->next)
			if (child->type == XML_ELEMENT_NODE)
				WriteElement(child);

		out.OverwriteI32((i32)(out.Size() - start), start);
	}
};

// The XMB image of a parsed document appended to out (see CreateXMB).
KTRETURN BuildImage(const xmlDocPtr doc, ImageBuffer& out, size_t sourceSize)
{
	// Written as unfinished: a file cut short while being written never
	// carries the finished magic.
	const size_t headerPos = out.Size();
	out.Append(XMBFile::UnfinishedHeaderMagicStr, 4);

	xmlNodePtr root = xmlDocGetRootElement(doc);
	ENSURE(root); // a well-formed document always has one
	NameTable elements, attributes;
	CollectNames(root, elements, attributes);
	elements.Number();
	attributes.Number();
	elements.Write(out);
	attributes.Write(out);

	// Without entities a document's conversion is a few times its size
	// (16-bit units, fixed record headers); entities may add to that, but
	// only within these bounds.
	const size_t maxSize = CZezodoziz::MaxXMBSize(sourceSize);
	Writer writer{ out, elements, attributes, maxSize, maxSize, false, std::string(), BlankTexts() };
	writer.WriteElement(root);
	if (writer.tooLarge || out.Size() > maxSize)
		return KTRETURN_Zezodoziz_XMLParseError;

	out.Overwrite(XMBFile::HeaderMagicStr, 4, headerPos);
	return KTRETURN_OK;
}

// libxml2 compares each attribute of an element with every one before it:
// an element of n attributes costs n^2 (80,000 of them take half a minute).
// No file of the game comes near this many on one element.
const size_t MAX_ELEMENT_ATTRIBUTES = 256;

// The line (from 1) of the first start tag of the text that holds more than
// MAX_ELEMENT_ATTRIBUTES attributes, or 0. A scan of the tags alone, in one
// pass: comments, processing instructions, CDATA sections and declarations
// are passed over, quoted values are skipped, and each '=' between a tag's
// name and its end is one attribute. Text that is no XML at all is left to
// the parser to report.
long ElementWithTooManyAttributes(const char* text, size_t size)
{
	const char* p = text;
	const char* const end = text + size;
	long line = 1;
	// Moves past the first occurrence of what (or to the end), counting lines.
	const auto skipPast = [&](const char* what) {
		const size_t length = strlen(what);
		for (; p < end; ++p)
		{
			if ((size_t)(end - p) >= length && memcmp(p, what, length) == 0)
			{
				p += length;
				return;
			}
			line += *p == '\n';
		}
	};
	while (p < end)
	{
		const char* lt = static_cast<const char*>(memchr(p, '<', end - p));
		if (!lt)
			break;
		line += std::count(p, lt, '\n');
		p = lt + 1;
		if (end - p >= 3 && memcmp(p, "!--", 3) == 0)
			skipPast("-->");
		else if (end - p >= 8 && memcmp(p, "![CDATA[", 8) == 0)
			skipPast("]]>");
		else if (p < end && *p == '?')
			skipPast("?>");
		else if (p < end)
		{
			// An element's start tag, whose attributes are counted, or a
			// declaration (its internal subset in brackets) or an end tag.
			const bool element = *p != '!' && *p != '/';
			const long tagLine = line;
			size_t attributes = 0;
			int brackets = 0;
			char quote = 0;
			for (; p < end; ++p)
			{
				const char c = *p;
				line += c == '\n';
				if (quote)
					quote = c == quote ? 0 : quote;
				else if (c == '"' || c == '\'')
					quote = c;
				else if (!element && c == '[')
					++brackets;
				else if (!element && c == ']')
					--brackets;
				else if (element && c == '=')
				{
					if (++attributes > MAX_ELEMENT_ATTRIBUTES)
						return tagLine;
				}
				else if (c == '>' && brackets <= 0)
				{
					++p;
					break;
				}
				else if (element && c == '<')
					break;
			}
		}
	}
	return 0;
}

// Parses the text and builds its image (parsed is false when the text is not
// well-formed). libxml2 allocates from the parse arena throughout: the
// document is made and released inside.
KTRETURN Convert(const char* text, size_t size, const char* name, ImageBuffer& image, bool& parsed)
{
	if (const long line = ElementWithTooManyAttributes(text, size))
	{
		LOGERROR(L"CZezodoziz: Parse error: %ls:%ld: an element holds more than %lu attributes",
			CStr8(name).FromUTF8().c_str(), line, (unsigned long)MAX_ELEMENT_ATTRIBUTES);
		parsed = false;
		return KTRETURN_Zezodoziz_XMLParseError;
	}
	ParseArena::Scope arena;
	xmlDocPtr doc = xmlReadMemory(text, (int)size, name, NULL, ParseOptions);
	parsed = doc != nullptr;
	if (!doc)
		return KTRETURN_Zezodoziz_XMLParseError;
	struct ReleaseDoc
	{
		const ParseArena::Scope& arena;
		xmlDocPtr doc;
		~ReleaseDoc()
		{
			// A document wholly in the arena is released with it: walking
			// every node to free nothing would cost as much as writing the
			// image. Freed as usual when part of it is in the heap, or when
			// someone follows the nodes' lives (a deregistration callback).
			if (!arena.HoldsEverything() || xmlDeregisterNodeDefaultValue)
				xmlFreeDoc(doc);
		}
	} release{ arena, doc };
	return BuildImage(doc, image, size);
}

}

void CZezodoziz::Startup()
{
	ENSURE(!g_ZezodozizStarted);
	xmlInitParser();
	ParseArena::Startup();
	xmlSetStructuredErrorFunc(NULL, &ErrorHandler);
	// Documents are parsed without network access; grammars that include or
	// reference other files are loaded through this loader too, so a data
	// file can never make the engine fetch a URL.
	s_PreviousEntityLoader = xmlGetExternalEntityLoader();
	xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
	g_ZezodozizStarted = true;
}

void CZezodoziz::Terminate()
{
	ENSURE(g_ZezodozizStarted);
	// The handler goes first so that nothing touches libxml2's state after
	// its clean-up.
	xmlSetStructuredErrorFunc(NULL, NULL);
	xmlSetExternalEntityLoader(s_PreviousEntityLoader);
	RelaxNGValidator::ForgetShared();
	xmlCleanupParser();
	ParseArena::Terminate();
	g_ZezodozizStarted = false;
}

void CZezodoziz::PrepareCacheKey(MD5& /*hash*/, u32& version)
{
	version = 1;
}

KTRETURN CZezodoziz::Load(const PIVFS& vfs, const Path& filename)
{
	ENSURE(g_ZezodozizStarted);

	CCacheLoader cacheLoader(vfs, L".xmb");

	MD5 hash;
	u32 version;
	PrepareCacheKey(hash, version);

	Path xmbPath;
	const Status ret = cacheLoader.TryLoadingCached(filename, hash, version, xmbPath);

	if (ret == INFO::OK)
	{
		if (ReadXMBFile(vfs, xmbPath))
			return KTRETURN_OK;
		// A damaged or unfinished copy is regenerated into the cache folder,
		// never over an archived copy beside the source in the mod.
		const Path loosePath = cacheLoader.LooseCachePath(filename, hash, version);
		if (loosePath.empty())
			return KTRETURN_Zezodoziz_XMLOpenFailed;
		return ConvertFile(vfs, filename, loosePath);
	}
	if (ret == INFO::SKIPPED)
		return ConvertFile(vfs, filename, xmbPath);

	ENSURE(ret < 0);
	return KTRETURN_Zezodoziz_XMLOpenFailed;
}

bool CZezodoziz::GenerateCachedXMB(const PIVFS& vfs, const Path& sourcePath, Path& archiveCachePath)
{
	CCacheLoader cacheLoader(vfs, L".xmb");
	archiveCachePath = cacheLoader.ArchiveCachePath(sourcePath);
	return ConvertFile(vfs, sourcePath, Path(L"cache/") / archiveCachePath) == KTRETURN_OK;
}

KTRETURN CZezodoziz::ConvertFile(const PIVFS& vfs, const Path& filename, const Path& xmbPath)
{
	CVFSFile input;
	if (input.Load(vfs, filename) != KTRETURN_OK)
	{
		LOGERROR(L"CZezodoziz: Failed to open XML file %ls", filename.string().c_str());
		return KTRETURN_Zezodoziz_XMLOpenFailed;
	}

	// An empty file has no buffer to hand libxml2; it is not a document.
	const size_t size = input.GetBufferSize();
	ImageBuffer image(ExpectedXMBSize(size));
	bool parsed = false;
	KTRETURN created = KTRETURN_Zezodoziz_XMLParseError;
	if (size == 0)
		LOGERROR(L"CZezodoziz: Parse error: %ls:1: Document is empty", filename.string().c_str());
	else if (size <= (size_t)INT_MAX)
	{
		const CStr8 name = CStrW(filename.string()).ToUTF8();
		created = Convert(reinterpret_cast<const char*>(input.GetBuffer()), size, name.c_str(), image, parsed);
	}
	if (!parsed)
	{
		LOGERROR(L"CZezodoziz: Failed to parse XML file %ls", filename.string().c_str());
		return KTRETURN_Zezodoziz_XMLParseError;
	}
	if (created != KTRETURN_OK)
	{
		LOGERROR(L"CZezodoziz: %ls expands to more than its conversion may hold", filename.string().c_str());
		return created;
	}

	const size_t imageSize = image.Size();
	const std::shared_ptr<u8> data = image.Release();
	// Unchecked: when the cache cannot be written the file still loads and is
	// converted again next time.
	vfs->CreateFile(xmbPath, data, imageSize);

	Adopt(data);
	return KTRETURN_OK;
}

bool CZezodoziz::ReadXMBFile(const PIVFS& vfs, const Path& filename)
{
	std::shared_ptr<u8> buffer;
	size_t size;
	if (vfs->LoadFile(filename, buffer, size) < 0)
		return false;
	// A cached file comes from disk or a mod archive: whatever is not a
	// finished, well-formed image is converted again, and only reported.
	if (size < 4)
	{
		if (size != 0)
			LOGWARNING(L"CZezodoziz: Truncated XMB file %ls; converting again", filename.string().c_str());
		return false;
	}
	const char* data = reinterpret_cast<const char*>(buffer.get());
	if (memcmp(data, UnfinishedHeaderMagicStr, 4) == 0)
		return false;
	if (memcmp(data, HeaderMagicStr, 4) != 0 || !XMB_IsWellFormed(data, size))
	{
		LOGWARNING(L"CZezodoziz: Damaged XMB file %ls; converting again", filename.string().c_str());
		return false;
	}

	const std::shared_ptr<u8> previous = m_XMBBuffer;
	m_XMBBuffer = buffer;
	if (!Initialise(data))
	{
		m_XMBBuffer = previous;
		return false;
	}
	return true;
}

void CZezodoziz::Adopt(const std::shared_ptr<u8>& data)
{
	m_XMBBuffer = data;
	Initialise(reinterpret_cast<const char*>(m_XMBBuffer.get()));
}

KTRETURN CZezodoziz::LoadString(const char* xml)
{
	ENSURE(g_ZezodozizStarted);

	const size_t length = strlen(xml);
	ImageBuffer image(ExpectedXMBSize(length));
	bool parsed = false;
	KTRETURN created = KTRETURN_Zezodoziz_XMLParseError;
	if (length <= (size_t)INT_MAX)
		created = Convert(xml, length, "", image, parsed);
	if (!parsed)
	{
		LOGERROR(L"CZezodoziz: Failed to parse XML string");
		return KTRETURN_Zezodoziz_XMLParseError;
	}
	if (created != KTRETURN_OK)
	{
		LOGERROR(L"CZezodoziz: the XML string expands to more than its conversion may hold");
		return created;
	}

	Adopt(image.Release());
	return KTRETURN_OK;
}

KTRETURN CZezodoziz::CreateXMB(const xmlDocPtr doc, WriteBuffer& out, size_t sourceSize)
{
	ImageBuffer image(4096);
	const KTRETURN ret = BuildImage(doc, image, sourceSize);
	out.Append(image.Data(), image.Size());
	return ret;
}
