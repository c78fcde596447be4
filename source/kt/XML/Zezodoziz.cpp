#include "kt/XML/Zezodoziz.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/CacheLoader.h"
#include "kt/Filesystem.h"
#include "lib/debug.h"
#include "lib/file/io/write_buffer.h"
#include "maths/MD5.h"

bool g_ZezodozizStarted = false;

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

void AppendI32(WriteBuffer& out, i32 value)
{
	const u32 v = (u32)value;
	const u8 bytes[4] = { (u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24) };
	out.Append(bytes, 4);
}

void OverwriteI32(WriteBuffer& out, i32 value, size_t offset)
{
	const u32 v = (u32)value;
	const u8 bytes[4] = { (u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24) };
	out.Overwrite(bytes, 4, offset);
}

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
void AppendUnits(WriteBuffer& out, const char* utf8, size_t length, std::string& scratch)
{
	scratch.resize(length * 2 + 2);
	char* q = &scratch[0];
	const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
	const unsigned char* const end = p + length;
	while (p < end)
	{
		// Data files are nearly all ASCII, which needs no decoding.
		if (*p < 0x80)
		{
			*q++ = (char)*p++;
			*q++ = '\0';
			continue;
		}
		const u16 unit = (u16)(DecodeUTF8(p, end) & 0xFFFF);
		*q++ = (char)(unit & 0xFF);
		*q++ = (char)(unit >> 8);
	}
	*q++ = '\0';
	*q++ = '\0';
	out.Append(scratch.data(), (size_t)(q - scratch.data()));
}

// Element and attribute names with their IDs (their rank in byte-wise
// order). libxml2 interns names in the document's dictionary, so names are
// gathered by pointer and each distinct pointer is compared as text only once,
// when the table is numbered; a name met under two pointers still gets one ID.
class NameTable
{
public:
	void Add(const xmlChar* name) { m_ByPointer.emplace(name, 0); }

	void Number()
	{
		std::vector<const char*> names;
		names.reserve(m_ByPointer.size());
		for (const auto& entry : m_ByPointer)
			names.push_back(reinterpret_cast<const char*>(entry.first));
		// strcmp orders as unsigned bytes.
		std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return strcmp(a, b) < 0; });
		for (const char* name : names)
			if (m_Names.empty() || strcmp(m_Names.back(), name) != 0)
				m_Names.push_back(name);
		for (auto& entry : m_ByPointer)
		{
			const char* name = reinterpret_cast<const char*>(entry.first);
			entry.second = (i32)(std::lower_bound(m_Names.begin(), m_Names.end(), name,
				[](const char* a, const char* b) { return strcmp(a, b) < 0; }) - m_Names.begin());
		}
	}

	i32 ID(const xmlChar* name) const
	{
		return m_ByPointer.at(name);
	}

	void Write(WriteBuffer& out) const
	{
		AppendI32(out, (i32)m_Names.size());
		for (const char* name : m_Names)
		{
			const size_t length = strlen(name);
			AppendI32(out, (i32)length + 1);
			out.Append(name, length + 1);
		}
	}

private:
	std::vector<const char*> m_Names; // distinct, in byte-wise order
	std::unordered_map<const xmlChar*, i32> m_ByPointer;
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

void AppendAttributeValue(WriteBuffer& out, xmlAttrPtr attr, std::string& scratch)
{
	// The usual case, one text child, needs no copy through libxml2.
	if (attr->children && !attr->children->next && attr->children->type == XML_TEXT_NODE)
	{
		const char* value = attr->children->content ? reinterpret_cast<const char*>(attr->children->content) : "";
		AppendUnits(out, value, strlen(value), scratch);
		return;
	}
	xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
	const char* text = value ? reinterpret_cast<const char*>(value) : "";
	AppendUnits(out, text, strlen(text), scratch);
	xmlFree(value);
}

struct Writer
{
	WriteBuffer& out;
	NameTable& elements;
	NameTable& attributes;
	std::string text;
	std::string scratch;

	void WriteElement(xmlNodePtr node)
	{
		const size_t start = out.Size();
		AppendI32(out, 0); // total length, filled in at the end
		AppendI32(out, elements.ID(node->name));

		i32 attributeCount = 0;
		for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
			++attributeCount;
		AppendI32(out, attributeCount);

		i32 childCount = 0;
		for (xmlNodePtr child = node->children; child; child = child->next)
			if (child->type == XML_ELEMENT_NODE)
				++childCount;
		AppendI32(out, childCount);

		const size_t childrenOffsetPos = out.Size();
		AppendI32(out, 0); // children offset, filled in below

		// Direct text children only; CDATA sections arrive as text nodes. A
		// single one (the usual case) is read in place.
		const char* textData = "";
		size_t textLength = 0;
		size_t textChildren = 0;
		for (xmlNodePtr child = node->children; child; child = child->next)
			if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
			{
				const char* content = reinterpret_cast<const char*>(child->content);
				if (textChildren++ == 0)
				{
					textData = content;
					textLength = strlen(content);
					continue;
				}
				if (textChildren == 2)
					text.assign(textData, textLength);
				text += content;
			}
		if (textChildren > 1)
		{
			textData = text.data();
			textLength = text.length();
		}

		size_t first = 0;
		while (first < textLength && IsXMLSpace(textData[first]))
			++first;
		if (first < textLength)
		{
			// The line of the text is that of its first visible character.
			long line = xmlGetLineNo(node);
			for (size_t i = 0; i < first; ++i)
				if (textData[i] == '\n')
					++line;
			size_t last = textLength - 1;
			while (IsXMLSpace(textData[last]))
				--last;

			const size_t textLengthPos = out.Size();
			AppendI32(out, 0);
			AppendI32(out, (i32)line);
			AppendUnits(out, textData + first, last - first + 1, scratch);
			OverwriteI32(out, (i32)(out.Size() - textLengthPos - 4), textLengthPos);
		}
		else
			AppendI32(out, 0);

		for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
		{
			AppendI32(out, attributes.ID(attr->name));
			const size_t valueLengthPos = out.Size();
			AppendI32(out, 0);
			AppendAttributeValue(out, attr, scratch);
			OverwriteI32(out, (i32)(out.Size() - valueLengthPos - 4), valueLengthPos);
		}

		OverwriteI32(out, (i32)(out.Size() - childrenOffsetPos - 4), childrenOffsetPos);

		for (xmlNodePtr child = node->children; child; child = child->next)
			if (child->type == XML_ELEMENT_NODE)
				WriteElement(child);

		OverwriteI32(out, (i32)(out.Size() - start), start);
	}
};

}

void CZezodoziz::Startup()
{
	ENSURE(!g_ZezodozizStarted);
	xmlInitParser();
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
	xmlCleanupParser();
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
		// A damaged or unfinished copy is regenerated at the same path.
		return ConvertFile(vfs, filename, xmbPath);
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
	xmlDocPtr doc = nullptr;
	const size_t size = input.GetBufferSize();
	if (size == 0)
		LOGERROR(L"CZezodoziz: Parse error: %ls:1: Document is empty", filename.string().c_str());
	else if (size <= (size_t)INT_MAX)
	{
		const CStr8 name = CStrW(filename.string()).ToUTF8();
		doc = xmlReadMemory(reinterpret_cast<const char*>(input.GetBuffer()), (int)size, name.c_str(), NULL, ParseOptions);
	}
	if (!doc)
	{
		LOGERROR(L"CZezodoziz: Failed to parse XML file %ls", filename.string().c_str());
		return KTRETURN_Zezodoziz_XMLParseError;
	}

	WriteBuffer writeBuffer;
	writeBuffer.Reserve(ExpectedXMBSize(size));
	CreateXMB(doc, writeBuffer);
	xmlFreeDoc(doc);

	// Unchecked: when the cache cannot be written the file still loads and is
	// converted again next time.
	vfs->CreateFile(xmbPath, writeBuffer.Data(), writeBuffer.Size());

	Adopt(writeBuffer.Data());
	return KTRETURN_OK;
}

bool CZezodoziz::ReadXMBFile(const PIVFS& vfs, const Path& filename)
{
	std::shared_ptr<u8> buffer;
	size_t size;
	if (vfs->LoadFile(filename, buffer, size) < 0)
		return false;
	if (size == 0)
		return false;
	ENSURE(size >= 4);
	if (size < 4)
		return false;

	const char* data = reinterpret_cast<const char*>(buffer.get());
	if (memcmp(data, UnfinishedHeaderMagicStr, 4) == 0)
		return false;
	if (memcmp(data, HeaderMagicStr, 4) == 0 && !XMB_IsWellFormed(data, size))
	{
		LOGWARNING(L"CZezodoziz: Damaged XMB file %ls; converting again", filename.string().c_str());
		return false;
	}

	// Any other header is reported by Initialise.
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
	xmlDocPtr doc = nullptr;
	if (length <= (size_t)INT_MAX)
		doc = xmlReadMemory(xml, (int)length, "", NULL, ParseOptions);
	if (!doc)
	{
		LOGERROR(L"CZezodoziz: Failed to parse XML string");
		return KTRETURN_Zezodoziz_XMLParseError;
	}

	WriteBuffer writeBuffer;
	writeBuffer.Reserve(ExpectedXMBSize(length));
	CreateXMB(doc, writeBuffer);
	xmlFreeDoc(doc);

	Adopt(writeBuffer.Data());
	return KTRETURN_OK;
}

KTRETURN CZezodoziz::CreateXMB(const xmlDocPtr doc, WriteBuffer& out)
{
	// Written as unfinished: a file cut short while being written never
	// carries the finished magic.
	const size_t headerPos = out.Size();
	out.Append(UnfinishedHeaderMagicStr, 4);

	xmlNodePtr root = xmlDocGetRootElement(doc);
	ENSURE(root); // a well-formed document always has one
	NameTable elements, attributes;
	CollectNames(root, elements, attributes);
	elements.Number();
	attributes.Number();
	elements.Write(out);
	attributes.Write(out);

	Writer writer{ out, elements, attributes, std::string(), std::string() };
	writer.WriteElement(root);

	out.Overwrite(HeaderMagicStr, 4, headerPos);
	return KTRETURN_OK;
}
