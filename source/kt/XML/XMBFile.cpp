/*
 * Reads a binary XML tree in place and checks whether an image of one is well formed. An image is
 * a four-byte magic, the element name table, the attribute name table and the root record, with
 * child records nested inside their parents. Initialise finds these parts, names are then turned
 * into numeric IDs, and elements and lists follow the lengths and offsets stored in the records.
 * They point into the caller's buffer, which must outlive them. The readers do not check the
 * buffer's bounds; XMB_IsWellFormed does that for a whole image.
 */
#include "kt/XML/XMBFile.h"

#include <cstring>
#include <vector>

#include "lib/debug.h"

const char* const XMBFile::HeaderMagicStr = "XMB0";
const char* const XMBFile::UnfinishedHeaderMagicStr = "XMBu";

namespace
{

// The format is little-endian whatever the host; assembling the bytes keeps
// the readers free of alignment assumptions, since records are not aligned.
inline i32 ReadI32(const char* p)
{
	// Unsigned bytes keep values from 0x80 up from being sign-extended into the higher bits. FE FF
	// FF FF reads as -2.
	const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
	return (i32)((u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16) | ((u32)b[3] << 24));
}

inline u16 ReadU16(const char* p)
{
	const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
	return (u16)(b[0] | (b[1] << 8));
}

// Units up to the zero unit, widened to characters, as UTF-8.
CStr8 ReadUnits(const char* p)
{
	utf16string units;
	for (;; p += 2)
	{
		const u16 unit = ReadU16(p);
		if (unit == 0)
			break;
		units.push_back(unit);
	}
	return CStrW(units).ToUTF8();
}

inline bool AsciiEqualNoCase(const char* a, const char* b, size_t n)
{
	for (size_t i = 0; i < n; ++i)
	{
		// Only A to Z are folded, whatever the locale; other bytes must match exactly.
		unsigned char ca = (unsigned char)a[i];
		unsigned char cb = (unsigned char)b[i];
		if (ca >= 'A' && ca <= 'Z')
			ca = (unsigned char)(ca - 'A' + 'a');
		if (cb >= 'A' && cb <= 'Z')
			cb = (unsigned char)(cb - 'A' + 'a');
		if (ca != cb)
			return false;
	}
	return true;
}

}

XMBFile::XMBFile()
	: m_Pointer(nullptr), m_ElementNameCount(0), m_AttributeNameCount(0),
	  m_ElementPointer(nullptr), m_AttributePointer(nullptr)
{
}

bool XMBFile::Initialise(const char* data)
{
	const char* pos = data;
	char header[5];
	memcpy(header, pos, 4);
	header[4] = '\0';
	pos += 4;

	// An unfinished image is refused quietly, whereas an unknown header also raises a warning.
	if (strcmp(header, UnfinishedHeaderMagicStr) == 0)
		return false;
	if (strcmp(header, HeaderMagicStr) != 0)
	{
		debug_warn(L"Invalid XMB header!");
		return false;
	}

	m_ElementNameCount = ReadI32(pos);
	pos += 4;
	m_ElementPointer = pos;
	// An entry is a four-byte length and that many bytes, so the table's end is found only by
	// stepping over each entry. The attribute table starts there.
	for (i32 i = 0; i < m_ElementNameCount; ++i)
		pos += 4 + ReadI32(pos);

	m_AttributeNameCount = ReadI32(pos);
	pos += 4;
	m_AttributePointer = pos;
	for (i32 i = 0; i < m_AttributeNameCount; ++i)
		pos += 4 + ReadI32(pos);

	m_Pointer = pos;
	return true;
}

XMBElement XMBFile::GetRoot() const
{
	return XMBElement(m_Pointer);
}

int XMBFile::FindName(const char* table, i32 count, const char* name) const
{
	const size_t length = strlen(name);
	const char* pos = table;
	for (i32 i = 0; i < count; ++i)
	{
		const i32 entryLength = ReadI32(pos);
		// The stored length counts the terminating zero: a six-letter name has length 7. Comparing
		// the lengths first keeps the byte comparison inside the entry.
		if ((size_t)entryLength == length + 1 && AsciiEqualNoCase(pos + 4, name, length + 1))
			return i;
		pos += 4 + entryLength;
	}
	return -1;
}

std::string XMBFile::NameAt(const char* table, i32 count, int id) const
{
	if (id < 0 || id >= count)
	{
		debug_warn(L"XMB name ID out of range");
		return std::string();
	}
	const char* pos = table;
	for (int i = 0; i < id; ++i)
		pos += 4 + ReadI32(pos);
	return std::string(pos + 4);
}

int XMBFile::GetElementID(const char* name) const
{
	return FindName(m_ElementPointer, m_ElementNameCount, name);
}

int XMBFile::GetAttributeID(const char* name) const
{
	return FindName(m_AttributePointer, m_AttributeNameCount, name);
}

std::string XMBFile::GetElementString(int id) const
{
	return NameAt(m_ElementPointer, m_ElementNameCount, id);
}

std::string XMBFile::GetAttributeString(int id) const
{
	return NameAt(m_AttributePointer, m_AttributeNameCount, id);
}


int XMBElement::GetNodeName() const
{
	if (!m_Pointer)
		return -1;
	return ReadI32(m_Pointer + 4);
}

int XMBElement::GetLineNumber() const
{
	// The line number is stored with the text and counted in its length, so an element without
	// text has none to give.
	if (!m_Pointer || ReadI32(m_Pointer + 20) == 0)
		return -1;
	return ReadI32(m_Pointer + 24);
}

CStr8 XMBElement::GetText() const
{
	if (!m_Pointer || ReadI32(m_Pointer + 20) == 0)
		return CStr8();
	return ReadUnits(m_Pointer + 28);
}

XMBElementList XMBElement::GetChildNodes() const
{
	if (!m_Pointer)
		return XMBElementList(nullptr, 0);
	// The offset at 16 counts from byte 20 of the record. With no text and no attributes it is 4,
	// which puts the first child at byte 24.
	return XMBElementList(m_Pointer + 20 + ReadI32(m_Pointer + 16), ReadI32(m_Pointer + 12));
}

XMBAttributeList XMBElement::GetAttributes() const
{
	if (!m_Pointer)
		return XMBAttributeList(nullptr, 0);
	// Attributes follow the text block. For the text "Hi" the block is 4 bytes of line number and
	// three 2-byte units, 10 in all, so they start at byte 34.
	return XMBAttributeList(m_Pointer + 24 + ReadI32(m_Pointer + 20), ReadI32(m_Pointer + 8));
}


XMBElement XMBElementList::Item(int index)
{
	if (index < 0 || index >= Count)
	{
		debug_warn(L"Element ID out of range");
		return XMBElement();
	}

	const char* pos;
	// Going up by one costs a single jump from the remembered record, since a record's length
	// covers everything nested in it. Another order walks from the first child again: index 5
	// takes five jumps.
	if (m_LastItemID == index - 1)
		pos = m_LastPointer + ReadI32(m_LastPointer);
	else
	{
		pos = m_Pointer;
		for (int i = 0; i < index; ++i)
			pos += ReadI32(pos);
	}
	m_LastItemID = index;
	m_LastPointer = pos;
	return XMBElement(pos);
}

XMBElement XMBElementList::GetFirstNamedItem(int nameID) const
{
	const char* pos = m_Pointer;
	for (int i = 0; i < Count; ++i)
	{
		// With several children of the same name the first one wins; an empty list reads nothing
		// and gives an empty element.
		if (ReadI32(pos + 4) == nameID)
			return XMBElement(pos);
		pos += ReadI32(pos);
	}
	return XMBElement();
}


CStr8 XMBAttributeList::GetNamedItem(int nameID) const
{
	const char* pos = m_Pointer;
	for (int i = 0; i < Count; ++i)
	{
		if (ReadI32(pos) == nameID)
			return ReadUnits(pos + 8);
		pos += 8 + ReadI32(pos + 4);
	}
	// A missing attribute and one with an empty value look the same to the caller.
	return CStr8();
}

XMBAttributeItem XMBAttributeList::Item(int index)
{
	if (index < 0 || index >= Count)
	{
		debug_warn(L"Attribute ID out of range");
		return XMBAttributeItem();
	}

	const char* pos;
	// As for elements, but an attribute's stored length covers only its value, so a step adds the
	// 8 bytes of name ID and length.
	if (m_LastItemID == index - 1)
		pos = m_LastPointer + 8 + ReadI32(m_LastPointer + 4);
	else
	{
		pos = m_Pointer;
		for (int i = 0; i < index; ++i)
			pos += 8 + ReadI32(pos + 4);
	}
	m_LastItemID = index;
	m_LastPointer = pos;
	return XMBAttributeItem(ReadI32(pos), ReadUnits(pos + 8));
}


namespace
{

// Checks a run of 16-bit units of byteLength bytes: even, at least the
// terminator, and ending in the zero unit the readers stop at.
bool UnitsTerminated(const char* p, i64 byteLength)
{
	if (byteLength < 2 || byteLength % 2 != 0)
		return false;
	return ReadU16(p + byteLength - 2) == 0;
}

// On success pos is left just past the table, so a second call can check the table that follows.
bool NameTableWellFormed(const char*& pos, const char* end, i32& count)
{
	if (end - pos < 4)
		return false;
	count = ReadI32(pos);
	pos += 4;
	if (count < 0)
		return false;
	for (i32 i = 0; i < count; ++i)
	{
		if (end - pos < 4)
			return false;
		const i32 length = ReadI32(pos);
		pos += 4;
		if (length < 1 || end - pos < length || pos[length - 1] != '\0')
			return false;
		// The reader takes the name up to its first zero byte, and the lookup
		// compares L with the searched name's length: an inner zero byte would
		// make the two disagree.
		if (memchr(pos, '\0', length) != pos + length - 1)
			return false;
		pos += length;
	}
	return true;
}

}

bool XMB_IsWellFormed(const char* data, size_t size)
{
	const char* const end = data + size;
	if (size < 4 || memcmp(data, XMBFile::HeaderMagicStr, 4) != 0)
		return false;

	const char* pos = data + 4;
	i32 elementNames, attributeNames;
	if (!NameTableWellFormed(pos, end, elementNames) || !NameTableWellFormed(pos, end, attributeNames))
		return false;

	// The root record must fill the rest of the image exactly. Nesting depth is
	// limited only by the data, so walk with an explicit stack of the records
	// still to check (their start and the end they must not exceed).
	// Readers (template layering above all) recurse over the elements, so
	// the depth is bounded as the XML parser bounds it.
	struct Pending { const char* start; i64 length; int depth; };
	std::vector<Pending> stack;
	if (end - pos < 4 || ReadI32(pos) != end - pos)
		return false;
	stack.push_back({ pos, end - pos, 1 });

	while (!stack.empty())
	{
		// Copied, because the pop and the pushes below would invalidate a reference into the
		// stack.
		const Pending rec = stack.back();
		stack.pop_back();
		if (rec.depth > XMB_MaxDepth)
			return false;
		const char* p = rec.start;
		// Six four-byte fields make 24 bytes the smallest record.
		if (rec.length < 24 || ReadI32(p) != rec.length)
			return false;
		const i32 nameID = ReadI32(p + 4);
		const i32 attributes = ReadI32(p + 8);
		const i32 children = ReadI32(p + 12);
		const i32 childrenOffset = ReadI32(p + 16);
		const i32 textLength = ReadI32(p + 20);
		if (nameID < 0 || nameID >= elementNames || attributes < 0 || children < 0)
			return false;
		// Offset 4 is where the fixed fields end, and the upper limit keeps the first child's
		// start within the record. A 24-byte record allows only 4.
		if (childrenOffset < 4 || childrenOffset > rec.length - 20)
			return false;
		// Text needs at least its line number and the zero unit, 6 bytes, and must end before the
		// children begin.
		if (textLength != 0 && (textLength < 6 || textLength > childrenOffset - 4 ||
		                        !UnitsTerminated(p + 28, (i64)textLength - 4)))
			return false;

		const char* attr = p + 24 + textLength;
		const char* const attrEnd = p + 20 + childrenOffset;
		for (i32 i = 0; i < attributes; ++i)
		{
			if (attrEnd - attr < 8)
				return false;
			const i32 attrName = ReadI32(attr);
			const i32 valueLength = ReadI32(attr + 4);
			// The 8 header bytes are taken from the space left instead of being added to
			// valueLength, which could overflow with a huge value.
			if (attrName < 0 || attrName >= attributeNames || valueLength < 2 ||
			    valueLength > attrEnd - attr - 8 || !UnitsTerminated(attr + 8, valueLength))
				return false;
			attr += 8 + valueLength;
		}
		// The attributes must end exactly where the children start, as the readers reach the two
		// by separate offsets.
		if (attr != attrEnd)
			return false;

		const char* child = attrEnd;
		const char* const recEnd = p + rec.length;
		for (i32 i = 0; i < children; ++i)
		{
			if (recEnd - child < 24)
				return false;
			const i32 childLength = ReadI32(child);
			// Only the child's extent is checked here; its contents are checked when it comes off
			// the stack. The lower limit also makes each step move forward.
			if (childLength < 24 || childLength > recEnd - child)
				return false;
			stack.push_back({ child, childLength, rec.depth + 1 });
			child += childLength;
		}
		if (child != recEnd)
			return false;
	}
	return true;
}
