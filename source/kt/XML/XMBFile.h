#ifndef INCLUDED_XMBFILE
#define INCLUDED_XMBFILE

/*
XMB: the engine's binary form of a parsed XML document.

Every XML data file is parsed once, converted to XMB and cached (see
Zezodoziz.h); afterwards readers walk the XMB bytes in place. Element and
attribute names are replaced by integer IDs, their positions in two name
tables sorted byte-wise, so a reader looks each name it cares about up once
(GetElementID / GetAttributeID) and then compares integers.

Layout (every integer a 32-bit signed little-endian value, no padding):

  "XMB0"                      ("XMBu" while the writer is still producing it)
  E, then E name entries      element names:   L = bytes + 1, bytes, 0
  A, then A name entries      attribute names: same form
  root element record

  element record:
    0  total length of the record, descendants included
    4  element name ID
    8  number of attributes
    12 number of child elements
    16 children offset: bytes from offset 20 to the first child record
    20 text length T: 0 for no text, else 4 + 2 * (units + 1)
    24 (T != 0) line number of the text, then the text as 16-bit units and a 0 unit
    24 + T  attributes: name ID, V = 2 * (units + 1), the value's units and a 0 unit
    20 + children offset  the child records, back to back

Text and values are 16-bit units: each character keeps only its low 16 bits
(no surrogate pairs), so a character above U+FFFF does not survive intact.

None of the reader classes owns the bytes: the XMB data must outlive every
reader object made from it (CZezodoziz owns it).
*/

#include <string>

#include "kt/CStr.h"
#include "lib/types.h"

class XMBElement;
class XMBElementList;
class XMBAttributeList;

class XMBFile
{
public:
	static const char* const HeaderMagicStr;           // "XMB0"
	static const char* const UnfinishedHeaderMagicStr; // "XMBu"

	XMBFile();

	// Reads the two name tables of the XMB image at data; the data is not
	// copied. Returns false for an unfinished ("XMBu") image, which the loader
	// regenerates. Any other header is reported as a failed assertion and
	// returns false; the image must not be read further.
	bool Initialise(const char* data);

	// The root element (the null element before a successful Initialise).
	XMBElement GetRoot() const;

	// The ID of a name in the element or attribute table, compared without
	// regard to ASCII letter case; -1 when absent. Linear in the table size:
	// look names up once and keep the IDs.
	int GetElementID(const char* name) const;
	int GetAttributeID(const char* name) const;

	// The name of an ID; the ID must be valid for that table.
	std::string GetElementString(int id) const;
	std::string GetAttributeString(int id) const;

private:
	const char* m_Pointer;
	i32 m_ElementNameCount;
	i32 m_AttributeNameCount;
	const char* m_ElementPointer;
	const char* m_AttributePointer;

	int FindName(const char* table, i32 count, const char* name) const;
	std::string NameAt(const char* table, i32 count, int id) const;
};

// One element record, or the null element.
class XMBElement
{
public:
	XMBElement() : m_Pointer(nullptr) {}
	explicit XMBElement(const char* offset) : m_Pointer(offset) {}

	bool IsNull() const { return m_Pointer == nullptr; }

	// The element name ID; -1 for the null element.
	int GetNodeName() const;
	// The line of the text's first non-white-space character; -1 for the null
	// element or an element without text.
	int GetLineNumber() const;
	// The text (direct text children joined, then trimmed) as UTF-8; empty for
	// the null element or an element without text.
	CStr8 GetText() const;
	XMBElementList GetChildNodes() const;
	XMBAttributeList GetAttributes() const;

private:
	const char* m_Pointer;
};

class XMBElementList
{
public:
	XMBElementList(const char* offset, int count)
		: Count(count), m_Pointer(offset), m_LastItemID(-2), m_LastPointer(nullptr)
	{
	}

	// The child at index 0..Count-1 (out-of-range is a failed assertion and
	// gives the null element). Ascending access costs one step per item;
	// anything else restarts from the first child.
	XMBElement Item(int index);

	// The first child with this element name ID, or the null element.
	XMBElement GetFirstNamedItem(int nameID) const;

	i32 Count;

private:
	const char* m_Pointer;
	int m_LastItemID;
	const char* m_LastPointer;
};

struct XMBAttributeItem
{
	XMBAttributeItem() : Name(-1) {}
	XMBAttributeItem(int name, const CStr8& value) : Name(name), Value(value) {}

	i32 Name;
	CStr8 Value; // UTF-8
};

class XMBAttributeList
{
public:
	XMBAttributeList(const char* offset, int count)
		: Count(count), m_Pointer(offset), m_LastItemID(-2), m_LastPointer(nullptr)
	{
	}

	// The value (UTF-8) of the first attribute with this name ID; empty when
	// there is none, so an absent attribute and an empty value read the same.
	CStr8 GetNamedItem(int nameID) const;

	// The attribute at index 0..Count-1 (out-of-range is a failed assertion
	// and gives an item with Name -1). Ascending access is one step per item.
	XMBAttributeItem Item(int index);

	i32 Count;

private:
	const char* m_Pointer;
	int m_LastItemID;
	const char* m_LastPointer;
};

// Whether the size bytes at data form a complete, internally consistent XMB
// image that the readers above can walk without leaving it: every length,
// count and name ID in range and every text terminated. The cache loader
// checks images read from disk or archives with it, because a damaged or
// hostile file would otherwise send the readers outside the buffer. Elements
// may nest at most XMB_MaxDepth deep (the root is depth 1), as in XML the
// parser accepts, because readers recurse over them.
const int XMB_MaxDepth = 256;
bool XMB_IsWellFormed(const char* data, size_t size);

#endif
