#ifndef INCLUDED_PARAMNODE
#define INCLUDED_PARAMNODE

// CParamNode: an entity template as a tree of named nodes with text values.
//
// A tree is built by applying XML documents as layers, one after the other (a
// template after its parent). Each layer's element merges into the node of the
// same name, with these attributes:
// - disable: the node and its subtree are removed; nothing else of the element
//   applies;
// - replace: the node's old subtree is dropped before the element applies;
// - datatype="tokens": the text is a white-space separated token list merged
//   into the inherited one: a token "-x" removes the first inherited x, any
//   other token is appended unless inherited (without replace);
// every other attribute becomes a child named "@" + its name. An element's
// text always replaces the node's value, an empty text included.
//
// Children are ordered by name, bytewise (upper case before lower case); the
// components of an entity are created in that order. A failed lookup gives a
// shared invalid node (IsOk false, empty text), so lookups chain without
// checks: node.GetChild("A").GetChild("B").ToInt() is 0 when either is
// missing.
//
// Scripts get a node as a plain object ("@" names kept, the text of a node
// with children under "_string"), built once per node and cached with it;
// a copy of a node shares that cache until either side is changed.
//
// Built and read on the simulation's thread only.

#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "kt/Errors.h"
#include "maths/Fixed.h"
#include "scriptinterface/ScriptTypes.h"

class Path;
class XMBFile;
class XMBElement;

class CParamNode
{
public:
	typedef std::map<std::string, CParamNode> ChildrenMap;

	// An empty node (valid unless isOk is false).
	CParamNode(bool isOk = true);
	~CParamNode();

	// Applies the root element of the VFS file (loaded through the XML cache)
	// as a layer onto ret. A file that cannot be loaded leaves ret unchanged
	// (the loader has logged why).
	static void LoadXML(CParamNode& ret, const Path& path);
	// Applies the root element of a loaded document as a layer onto ret.
	static void LoadXML(CParamNode& ret, const XMBFile& file);
	// Parses UTF-8 XML text and applies its root element; returns the parse
	// result (KTRETURN_OK, else ret is unchanged).
	static KTRETURN LoadXMLString(CParamNode& ret, const char* xml);

	// The child of that name ("@name" for an attribute), or the invalid node.
	const CParamNode& GetChild(const char* name) const;
	// False only for the invalid node.
	bool IsOk() const { return m_IsOk; }

	const std::wstring& ToString() const { return m_Value; }
	std::string ToUTF8() const;
	// The leading decimal integer (white space skipped, optional sign); 0 when
	// there is none.
	int ToInt() const;
	CFixed ToFixed() const;
	// Exactly the text "true".
	bool ToBool() const;

	const ChildrenMap& GetChildren() const { return m_Childs; }

	// Copies into this node's child name the children of src's child name whose
	// names are in permitted (replacing those of the same names); nothing
	// happens when either side lacks the child.
	void CopyFilteredChildrenOfChild(const CParamNode& src, const char* name, const std::set<std::string>& permitted);

	// The subtree as XML text: this node's text, then each non-attribute child
	// as an element with its attributes, in map order; no declaration and no
	// white space. Text and attribute values are escaped.
	std::wstring ToXML() const;
	void ToXML(std::wostream& strm) const;

	// The node as a script value (see above): undefined for a node without
	// text and children, a string for a leaf, else an object. With cacheValue
	// the value is made once and kept with the node (a node without anything to
	// convert caches nothing).
	void ToJSVal(JSContext* cx, bool cacheValue, JS::MutableHandleValue ret) const;

	// Text made safe for XML text and attribute values: tab, line feed,
	// carriage return, '"', '&', '<', '>' as references; characters that XML
	// cannot carry as U+FFFD.
	static std::wstring EscapeXMLString(const std::wstring& str);

private:
	// Applies element as a layer onto the child of its name.
	void ApplyLayer(const XMBFile& xmb, const XMBElement& element);
	void ResetScriptVal();
	void ConstructJSVal(JSContext* cx, JS::MutableHandleValue ret) const;

	std::wstring m_Value;
	ChildrenMap m_Childs;
	bool m_IsOk;
	// The cache of ToJSVal; empty until first filled.
	mutable std::shared_ptr<CScriptValRooted> m_ScriptVal;
};

#endif
