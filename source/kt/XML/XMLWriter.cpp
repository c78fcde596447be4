/*
 * Appends XML text to one growing string as elements start and end. A start tag is first written
 * without its closing bracket, which follows once text, a child or a comment arrives, or as part
 * of the empty-element form when the element ends without content. Both classes share this state:
 * m_LastElement points to the element started last, and is null once a child or comment has been
 * written, while m_Type selects the form of each element's end. Elements must therefore end in the
 * reverse order of their start.
 */
#include "kt/XML/XMLWriter.h"

#include <cstring>
#include <sstream>

#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/XML/XMBFile.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/debug.h"
#include "lib/utf8.h"

namespace
{

// Replaces every occurrence of from, never rescanning inserted text.
void ReplaceAll(std::string& text, const char* from, const char* to)
{
	const size_t fromLength = strlen(from);
	const size_t toLength = strlen(to);
	// Stepping over the inserted text is what ends the loop when to contains from, as with & and
	// &amp;.
	for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + toLength))
		text.replace(pos, fromLength, to);
}

std::string EscapeText(const char* text)
{
	std::string escaped(text);
	// The ampersand must go first: after the next step, the one in an inserted &lt; would be
	// escaped again to &amp;lt;.
	ReplaceAll(escaped, "&", "&amp;");
	ReplaceAll(escaped, "<", "&lt;");
	// XML forbids this sequence in plain text; a lone > may stay as it is.
	ReplaceAll(escaped, "]]>", "]]&gt;");
	return escaped;
}

std::string EscapeAttribute(const std::string& value)
{
	std::string escaped(value);
	ReplaceAll(escaped, "&", "&amp;");
	ReplaceAll(escaped, "<", "&lt;");
	// WriteAttribute delimits values with double quotes, so these must be escaped while
	// apostrophes need not be.
	ReplaceAll(escaped, "\"", "&quot;");
	return escaped;
}

template<typename T>
std::string StreamText(const T& value)
{
	// The default format can lose digits: a float of 1234567 comes out as 1.23457e+06.
	std::stringstream stream;
	stream << value;
	return stream.str();
}

}

XMLWriter_File::XMLWriter_File()
	: m_PrettyPrint(true), m_Data("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"), m_Indent(0), m_LastElement(nullptr)
{
}

bool XMLWriter_File::StoreVFS(const PIVFS& vfs, const Path& pathname)
{
	if (m_LastElement)
		debug_warn(L"ERROR: Saving XML while an element is still open");

	const size_t size = m_Data.length();
	std::shared_ptr<u8> data;
	Status ret = AllocateAligned(data, size, 4096);
	if (ret >= 0)
	{
		memcpy(data.get(), m_Data.data(), size);
		ret = vfs->CreateFile(pathname, data, size);
	}
	// Catches a failed allocation as well as a failed write, since ret carries either status.
	if (ret < 0)
	{
		LOGERROR(L"Error saving XML data through VFS: %lld", (long long)ret);
		return false;
	}
	return true;
}

void XMLWriter_File::XMB(const XMBFile& file)
{
	ElementXMB(file, file.GetRoot());
}

// Recurses once per nesting level. The local writer object ends the element when the function
// returns, after all its children. Attributes come first because the first child closes the start
// tag.
void XMLWriter_File::ElementXMB(const XMBFile& file, XMBElement el)
{
	XMLWriter_Element writer(*this, file.GetElementString(el.GetNodeName()).c_str());

	XMBAttributeList attributes = el.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
	{
		const XMBAttributeItem attr = attributes.Item(i);
		WriteAttribute(file.GetAttributeString(attr.Name).c_str(), attr.Value, false);
	}

	XMBElementList children = el.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
		ElementXMB(file, children.Item(i));
}

void XMLWriter_File::Comment(const char* text)
{
	// Passing null closes the parent's start tag and marks it as having a child, but leaves no
	// element that could take attributes.
	ElementStart(nullptr, "!-- ");
	std::string body(text);
	// XML does not allow two hyphens in a row inside a comment. Three become two U+2010 and one
	// hyphen, which the space before the terminator keeps apart from it.
	ReplaceAll(body, "--", "\xE2\x80\x90\xE2\x80\x90");
	m_Data += body;
	m_Data += " -->";
	// Undoes the increment in ElementStart, as no ElementEnd follows for a comment.
	--m_Indent;
}

std::string XMLWriter_File::Indent()
{
	return std::string(m_Indent, '\t');
}

void XMLWriter_File::ElementStart(XMLWriter_Element* element, const char* name)
{
	// A null pointer needs no work here: either this is the root, or an earlier child or comment
	// has already closed the parent's start tag.
	if (m_LastElement)
	{
		if (m_LastElement->m_Type == EL_ATTR)
			ElementClose();
		m_LastElement->m_Type = EL_SUBEL;
	}
	m_LastElement = element;

	if (m_PrettyPrint)
	{
		m_Data += "\n";
		m_Data += Indent();
	}
	m_Data += "<";
	m_Data += name;
	++m_Indent;
}

void XMLWriter_File::ElementClose()
{
	m_Data += ">";
}

void XMLWriter_File::ElementText(const char* text, bool cdata)
{
	if (cdata)
	{
		std::string body(text);
		// The terminator cannot appear inside a section, so the section is closed, the sequence
		// written as escaped text and a new section opened. For a]]>b a parser reads a, then ]]>,
		// then b, which join to the original.
		ReplaceAll(body, "]]>", "]]>]]&gt;<![CDATA[");
		m_Data += "<![CDATA[";
		m_Data += body;
		m_Data += "]]>";
	}
	else
		m_Data += EscapeText(text);
}

void XMLWriter_File::ElementEnd(const char* name, int type)
{
	// Lowered before Indent is called below, so that the end tag lines up with its start tag.
	--m_Indent;
	// Keeps no pointer to an element being destroyed. The parent is not restored, so it takes no
	// more attributes.
	m_LastElement = nullptr;

	switch (type)
	{
	case EL_ATTR:
		m_Data += "/>";
		break;
	case EL_TEXT:
		// No line break or indentation here, as it would become part of the element's text.
		m_Data += "</";
		m_Data += name;
		m_Data += ">";
		break;
	case EL_SUBEL:
		if (m_PrettyPrint)
		{
			m_Data += "\n";
			m_Data += Indent();
		}
		m_Data += "</";
		m_Data += name;
		m_Data += ">";
		break;
	default:
		debug_warn(L"Invalid element type");
	}
}

void XMLWriter_File::WriteAttribute(const char* name, const std::string& value, bool newelement)
{
	if (newelement)
	{
		// No XMLWriter_Element exists for this child, so the bracket is written by hand and
		// EL_TEXT is passed directly. Even an empty value thus gets a separate end tag.
		ElementStart(nullptr, name);
		m_Data += ">";
		ElementText(value.c_str(), false);
		ElementEnd(name, EL_TEXT);
		return;
	}

	if (!(m_LastElement && m_LastElement->m_Type == EL_ATTR))
		debug_warn(L"m_LastElement && m_LastElement->m_Type == EL_ATTR");
	m_Data += " ";
	m_Data += name;
	m_Data += "=\"";
	m_Data += EscapeAttribute(value);
	m_Data += "\"";
}

// String literals arrive here: the template would deduce an array type for them, such as char[4]
// for "abc", which has no specialisation.
void XMLWriter_File::ElementAttribute(const char* name, const char* value, bool newelement)
{
	WriteAttribute(name, value, newelement);
}

template<>
void XMLWriter_File::ElementAttribute<const char*>(const char* name, const char* const& value, bool newelement)
{
	WriteAttribute(name, value, newelement);
}

template<>
void XMLWriter_File::ElementAttribute<std::string>(const char* name, const std::string& value, bool newelement)
{
	WriteAttribute(name, value, newelement);
}

template<>
void XMLWriter_File::ElementAttribute<CStr8>(const char* name, const CStr8& value, bool newelement)
{
	WriteAttribute(name, value, newelement);
}

template<>
void XMLWriter_File::ElementAttribute<CStrW>(const char* name, const CStrW& value, bool newelement)
{
	WriteAttribute(name, value.ToUTF8(), newelement);
}

template<>
void XMLWriter_File::ElementAttribute<std::wstring>(const char* name, const std::wstring& value, bool newelement)
{
	WriteAttribute(name, utf8_from_wstring(value), newelement);
}

template<>
void XMLWriter_File::ElementAttribute<int>(const char* name, const int& value, bool newelement)
{
	WriteAttribute(name, StreamText(value), newelement);
}

template<>
void XMLWriter_File::ElementAttribute<unsigned int>(const char* name, const unsigned int& value, bool newelement)
{
	WriteAttribute(name, StreamText(value), newelement);
}

template<>
void XMLWriter_File::ElementAttribute<float>(const char* name, const float& value, bool newelement)
{
	WriteAttribute(name, StreamText(value), newelement);
}

template<>
void XMLWriter_File::ElementAttribute<double>(const char* name, const double& value, bool newelement)
{
	WriteAttribute(name, StreamText(value), newelement);
}

template<>
void XMLWriter_File::ElementAttribute<CFixed>(const char* name, const CFixed& value, bool newelement)
{
	WriteAttribute(name, value.ToString(), newelement);
}


// Keeps its own copy of the name for the end tag, because the caller's string may be a temporary,
// as in ElementXMB. The file must outlive the element, whose destructor still writes to it.
XMLWriter_Element::XMLWriter_Element(XMLWriter_File& file, const char* name)
	: m_File(&file), m_Name(name), m_Type(EL_ATTR)
{
	m_File->ElementStart(this, name);
}

XMLWriter_Element::~XMLWriter_Element()
{
	m_File->ElementEnd(m_Name.c_str(), m_Type);
}

void XMLWriter_Element::Close(int type)
{
	// Repeated Text calls return here, so their pieces simply follow one another.
	if (m_Type == type)
		return;
	// Only the first move away from EL_ATTR writes the bracket; text after a child changes the
	// type alone.
	if (m_Type == EL_ATTR)
		m_File->ElementClose();
	m_Type = type;
}

template<>
void XMLWriter_Element::Text<const char*>(const char* text, bool cdata)
{
	Close(EL_TEXT);
	m_File->ElementText(text, cdata);
}

template<>
void XMLWriter_Element::Text<const wchar_t*>(const wchar_t* text, bool cdata)
{
	Close(EL_TEXT);
	m_File->ElementText(CStrW(text).ToUTF8().c_str(), cdata);
}
