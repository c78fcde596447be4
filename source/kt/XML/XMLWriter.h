#ifndef INCLUDED_XMLWRITER
#define INCLUDED_XMLWRITER

/*
XMLWriter_File builds XML text (UTF-8) in memory: a declaration, nested
elements with attributes, escaped text or CDATA sections and comments,
indented with one tab per open element when pretty printing is on.

Elements are scopes: constructing an XMLWriter_Element writes its start tag,
destroying it writes the end tag, so nesting follows the C++ scopes.

	XMLWriter_File file;
	{
		XMLWriter_Element scenario(file, "Scenario");
		file.ElementAttribute("version", 5, false);   // <Scenario version="5">
		file.Comment("terrain");
		{
			XMLWriter_Element terrain(file, "Terrain");
			terrain.Text("grass & sand", false);      // <Terrain>grass &amp; sand</Terrain>
		}
		file.ElementAttribute("Seed", 42, true);      // <Seed>42</Seed>
	}
	file.StoreVFS(g_VFS, L"maps/scenarios/x.xml");

All attributes of an element must be written before its first text, child or
comment (a later attribute is a failed assertion). A writer is used once and
belongs to one thread.
*/

#include <string>

#include "lib/file/vfs/vfs.h"
#include "maths/Fixed.h"
#include "lib/path.h"

class CStr8;
class CStrW;
class XMBFile;
class XMBElement;
class XMLWriter_Element;

class XMLWriter_File
{
public:
	XMLWriter_File();

	// Writes an attribute of the element whose start tag is open, or with
	// newelement a child element holding the value as escaped text. T is one of
	// const char*, std::string, CStr8 (bytes as they are), CStrW, std::wstring
	// (as UTF-8), int, unsigned int, float, double (default stream format:
	// 6 significant digits, 1e+20) or CFixed (its ToString text).
	template<typename T>
	void ElementAttribute(const char* name, const T& value, bool newelement);
	void ElementAttribute(const char* name, const char* value, bool newelement);

	// A comment on its own line; every "--" in text becomes two U+2010.
	void Comment(const char* text);

	// Writes the elements and attributes of an XMB document (not its text).
	void XMB(const XMBFile& file);

	// Stores the text as one file through the VFS; false (and logged) when the
	// write fails. Storing with an element still open is a failed assertion,
	// and the text is stored anyway.
	bool StoreVFS(const PIVFS& vfs, const Path& pathname);

	const std::string& GetOutput() const { return m_Data; }

	bool m_PrettyPrint;

private:
	friend class XMLWriter_Element;

	void ElementXMB(const XMBFile& file, XMBElement el);
	void ElementStart(XMLWriter_Element* element, const char* name);
	void ElementText(const char* text, bool cdata);
	void ElementEnd(const char* name, int type);
	void ElementClose();
	void WriteAttribute(const char* name, const std::string& value, bool newelement);
	std::string Indent();

	std::string m_Data;
	int m_Indent;
	XMLWriter_Element* m_LastElement;
};

class XMLWriter_Element
{
public:
	XMLWriter_Element(XMLWriter_File& file, const char* name);
	~XMLWriter_Element();
	XMLWriter_Element(const XMLWriter_Element&) = delete;
	XMLWriter_Element& operator=(const XMLWriter_Element&) = delete;

	// The element's text, escaped ("&amp;", "&lt;", "]]&gt;") or, with cdata,
	// as a CDATA section (split around any "]]>"). T is const char* (UTF-8)
	// or const wchar_t*.
	template<typename T>
	void Text(T text, bool cdata);

	// Closes the start tag when the content state moves on from EL_ATTR.
	void Close(int type);

private:
	friend class XMLWriter_File;

	XMLWriter_File* m_File;
	std::string m_Name;
	int m_Type;
};

template<> void XMLWriter_File::ElementAttribute<const char*>(const char*, const char* const&, bool);
template<> void XMLWriter_File::ElementAttribute<std::string>(const char*, const std::string&, bool);
template<> void XMLWriter_File::ElementAttribute<CStr8>(const char*, const CStr8&, bool);
template<> void XMLWriter_File::ElementAttribute<CStrW>(const char*, const CStrW&, bool);
template<> void XMLWriter_File::ElementAttribute<std::wstring>(const char*, const std::wstring&, bool);
template<> void XMLWriter_File::ElementAttribute<int>(const char*, const int&, bool);
template<> void XMLWriter_File::ElementAttribute<unsigned int>(const char*, const unsigned int&, bool);
template<> void XMLWriter_File::ElementAttribute<float>(const char*, const float&, bool);
template<> void XMLWriter_File::ElementAttribute<double>(const char*, const double&, bool);
template<> void XMLWriter_File::ElementAttribute<CFixed>(const char*, const CFixed&, bool);

template<> void XMLWriter_Element::Text<const char*>(const char* text, bool cdata);
template<> void XMLWriter_Element::Text<const wchar_t*>(const wchar_t* text, bool cdata);

// Content states of an element.
enum
{
	EL_ATTR = 0,  // the start tag is open: attributes may follow
	EL_TEXT = 1,  // text was written
	EL_SUBEL = 2  // a child element or comment was written
};

#endif
