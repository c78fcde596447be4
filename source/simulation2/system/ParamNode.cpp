/*
 * Builds a tree of text nodes from XML layers and gives it back as numbers, XML text or script
 * values. Both loaders end in ApplyLayer, which calls itself for nested elements and merges each
 * into the child of its name. ToJSVal either builds a fresh value through ConstructJSVal or keeps
 * one in m_ScriptVal. Since such an object contains the whole subtree, code that changes a node
 * must call ResetScriptVal on it and on the nodes above it that it passed through.
 */
#include "simulation2/system/ParamNode.h"

#include <algorithm>
#include <cwctype>
#include <sstream>
#include <vector>

#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/path.h"
#include "lib/utf8.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	// Every failed lookup yields this node; it must never hold a cached script
	// value, which would outlive the script engine.
	const CParamNode g_NullNode(false);

	std::wstring WideFromUTF8(const std::string& utf8)
	{
		Status err;
		return wstring_from_utf8(utf8, &err);
	}

	// Splits at runs of white space; no empty tokens.
	std::vector<std::wstring> SplitTokens(const std::wstring& text)
	{
		std::vector<std::wstring> tokens;
		std::wstring token;
		for (wchar_t c : text)
		{
			if (iswspace((wint_t)c))
			{
				if (!token.empty())
					tokens.push_back(token);
				token.clear();
			}
			else
				token += c;
		}
		// The last token has no white space after it to trigger the push in the loop.
		if (!token.empty())
			tokens.push_back(token);
		return tokens;
	}

	// The UTF-16 units of a wide text (characters beyond the BMP as pairs).
	std::u16string UTF16FromWide(const std::wstring& text)
	{
		std::u16string units;
		units.reserve(text.size());
		for (wchar_t wc : text)
		{
			const u32 c = (u32)wc;
			if (c >= 0x10000 && c <= 0x10FFFF)
			{
				// The offset above 0x10000 is split into its upper and lower ten bits. For U+1F600
				// the offset is 0xF600, which gives 0xD83D (0xD800 + 0x3D) and then 0xDE00 (0xDC00
				// + 0x200).
				units.push_back((char16_t)(0xD800 + ((c - 0x10000) >> 10)));
				units.push_back((char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
			}
			else
				units.push_back((char16_t)c);
		}
		return units;
	}

	// On failure the pending exception is cleared and ret is left untouched, so the caller has to
	// choose the fallback value itself.
	bool InternString(JSContext* cx, const std::wstring& text, JS::MutableHandleValue ret)
	{
		const std::u16string units = UTF16FromWide(text);
		JSString* str = ScriptInterface::Atomize(cx, units.data(), units.size());
		if (!str)
		{
			JS_ClearPendingException(cx);
			return false;
		}
		ret.setString(str);
		return true;
	}
}

CParamNode::CParamNode(bool isOk) : m_IsOk(isOk)
{
}

CParamNode::~CParamNode()
{
}

void CParamNode::LoadXML(CParamNode& ret, const Path& path)
{
	CZezodoziz xero;
	if (!g_VFS || xero.Load(g_VFS, path) != KTRETURN_OK)
		return;
	LoadXML(ret, xero);
}

void CParamNode::LoadXML(CParamNode& ret, const XMBFile& xmb)
{
	ret.ApplyLayer(xmb, xmb.GetRoot());
}

KTRETURN CParamNode::LoadXMLString(CParamNode& ret, const char* xml)
{
	CZezodoziz xero;
	const KTRETURN ok = xero.LoadString(xml);
	if (ok != KTRETURN_OK)
		return ok;
	ret.ApplyLayer(xero, xero.GetRoot());
	return KTRETURN_OK;
}

void CParamNode::ApplyLayer(const XMBFile& xmb, const XMBElement& element)
{
	// This node's script object contains the child about to change, so it goes too, even when the
	// element only disables that child.
	ResetScriptVal();

	const std::string name = xmb.GetElementString(element.GetNodeName());
	const std::wstring text = WideFromUTF8(element.GetText());

	const int at_disable = xmb.GetAttributeID("disable");
	const int at_replace = xmb.GetAttributeID("replace");
	const int at_datatype = xmb.GetAttributeID("datatype");

	XMBAttributeList attrs = element.GetAttributes();

	bool replacing = false;
	// The removing attributes are handled in a pass of their own, before m_Childs[name] below
	// creates the node. A disabled element returns here and so leaves no empty node behind.
	for (int i = 0; i < attrs.Count; ++i)
	{
		const XMBAttributeItem attr = attrs.Item(i);
		if (attr.Name == at_disable)
		{
			m_Childs.erase(name);
			return;
		}
		if (attr.Name == at_replace)
		{
			m_Childs.erase(name);
			replacing = true;
		}
	}

	// Any other datatype value leaves this false, and the text then simply replaces the node's
	// value.
	bool tokenMerge = false;
	for (int i = 0; i < attrs.Count; ++i)
	{
		const XMBAttributeItem attr = attrs.Item(i);
		if (attr.Name == at_datatype && attr.Value == "tokens")
		{
			tokenMerge = true;
			break;
		}
	}

	CParamNode& child = m_Childs[name];
	// Its value, its children or its attributes change below: a cached
	// script form would be out of date.
	child.ResetScriptVal();

	if (tokenMerge)
	{
		std::vector<std::wstring> inherited;
		if (!replacing)
			inherited = SplitTokens(child.m_Value);
		// Removals work on result, but the test for known tokens looks at the unchanged inherited
		// list. With "a b" inherited, the text "-a c b" first leaves "b", then appends c, then
		// skips b as inherited: "b c". For the same reason "-a a" does not bring a back.
		std::vector<std::wstring> result = inherited;
		for (const std::wstring& token : SplitTokens(text))
		{
			if (token[0] == L'-')
			{
				const std::wstring removed = token.substr(1);
				for (std::vector<std::wstring>::iterator it = result.begin(); it != result.end(); ++it)
				{
					if (*it == removed)
					{
						// The erase invalidates the iterator, so the loop must end here; a second
						// equal token stays.
						result.erase(it);
						break;
					}
				}
			}
			else if (std::find(inherited.begin(), inherited.end(), token) == inherited.end())
				result.push_back(token);
		}

		std::wstring joined;
		for (size_t i = 0; i < result.size(); ++i)
		{
			if (i)
				joined += L' ';
			joined += result[i];
		}
		child.m_Value = joined;
	}
	else
		child.m_Value = text;

	// Siblings of the same name land in one node: the later one is merged over the earlier one.
	XMBElementList children = element.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
		child.ApplyLayer(xmb, children.Item(i));

	for (int i = 0; i < attrs.Count; ++i)
	{
		const XMBAttributeItem attr = attrs.Item(i);
		// Only replace is left out. A datatype attribute is stored like any other, as "@datatype",
		// and disable has already returned above.
		if (attr.Name == at_replace)
			continue;
		CParamNode& attrNode = child.m_Childs["@" + xmb.GetAttributeString(attr.Name)];
		attrNode.ResetScriptVal();
		attrNode.m_Value = WideFromUTF8(attr.Value);
	}
}

const CParamNode& CParamNode::GetChild(const char* name) const
{
	ChildrenMap::const_iterator it = m_Childs.find(name);
	if (it == m_Childs.end())
		return g_NullNode;
	return it->second;
}

std::string CParamNode::ToUTF8() const
{
	Status err;
	return utf8_from_wstring(m_Value, &err);
}

int CParamNode::ToInt() const
{
	int ret = 0;
	// Extraction stops at the first character that does not fit, so "12abc" gives 12. A number
	// outside the range of int gives the nearest limit.
	std::wistringstream strm(m_Value);
	strm >> ret;
	return ret;
}

CFixed CParamNode::ToFixed() const
{
	return CFixed::FromString(m_Value);
}

bool CParamNode::ToBool() const
{
	return m_Value == L"true";
}

void CParamNode::CopyFilteredChildrenOfChild(const CParamNode& src, const char* name, const std::set<std::string>& permitted)
{
	ResetScriptVal();

	ChildrenMap::iterator dstChild = m_Childs.find(name);
	ChildrenMap::const_iterator srcChild = src.m_Childs.find(name);
	if (dstChild == m_Childs.end() || srcChild == src.m_Childs.end())
		return;

	// The script object of the child changes with its entries, just as this node's does. Each
	// permitted entry is assigned whole: an existing one of that name loses its old subtree
	// instead of being merged.
	dstChild->second.ResetScriptVal();
	for (const ChildrenMap::value_type& c : srcChild->second.m_Childs)
		if (permitted.count(c.first))
			dstChild->second.m_Childs[c.first] = c.second;
}

std::wstring CParamNode::ToXML() const
{
	std::wstringstream strm;
	ToXML(strm);
	return strm.str();
}

void CParamNode::ToXML(std::wostream& strm) const
{
	// The text is escaped like attribute values: unescaped, a "<" or "&" in a
	// value would make the output malformed.
	strm << EscapeXMLString(m_Value);

	for (const ChildrenMap::value_type& c : m_Childs)
	{
		// Attribute nodes were already written by the caller inside the start tag. The node that
		// ToXML is first called on has no tag of its own, so its attributes do not appear in the
		// output.
		if (!c.first.empty() && c.first[0] == '@')
			continue;

		const std::wstring name = WideFromUTF8(c.first);
		strm << L"<" << name;
		for (const ChildrenMap::value_type& a : c.second.m_Childs)
		{
			if (a.first.empty() || a.first[0] != '@')
				continue;
			strm << L" " << WideFromUTF8(a.first.substr(1)) << L"=\"" << EscapeXMLString(a.second.m_Value) << L"\"";
		}
		strm << L">";
		c.second.ToXML(strm);
		strm << L"</" << name << L">";
	}
}

std::wstring CParamNode::EscapeXMLString(const std::wstring& str)
{
	std::wstring ret;
	ret.reserve(str.size());
	for (wchar_t wc : str)
	{
		const u32 c = (u32)wc;
		switch (c)
		{
		// White space is written as references because an XML parser turns a literal tab or line
		// break in an attribute value into a space.
		case '\t': ret += L"&#9;"; break;
		case '\n': ret += L"&#10;"; break;
		case '\r': ret += L"&#13;"; break;
		case '"': ret += L"&quot;"; break;
		case '&': ret += L"&amp;"; break;
		case '<': ret += L"&lt;"; break;
		case '>': ret += L"&gt;"; break;
		default:
			if ((c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD))
				ret += wc;
			else
				ret += (wchar_t)0xFFFD;
		}
	}
	return ret;
}

// Works depth first and leaves no exception pending. If a child's conversion fails, that child
// becomes an undefined property and the rest of the object is still built; if a property cannot be
// defined, this whole node becomes undefined. A node with text "5" and an attribute b of "1"
// becomes an object with "@b" as "1" and "_string" as "5".
void CParamNode::ConstructJSVal(JSContext* cx, JS::MutableHandleValue ret) const
{
	if (m_Childs.empty())
	{
		if (m_Value.empty() || !InternString(cx, m_Value, ret))
			ret.setUndefined();
		return;
	}

	JS::RootedObject obj(cx, JS_NewPlainObject(cx));
	if (!obj)
	{
		JS_ClearPendingException(cx);
		ret.setUndefined();
		return;
	}

	// One rooted slot serves all children in turn; each conversion overwrites it before it is
	// stored in obj.
	JS::RootedValue childVal(cx);
	for (const ChildrenMap::value_type& c : m_Childs)
	{
		c.second.ConstructJSVal(cx, &childVal);
		if (!JS_DefineProperty(cx, obj, c.first.c_str(), childVal, JSPROP_ENUMERATE))
		{
			JS_ClearPendingException(cx);
			ret.setUndefined();
			return;
		}
	}

	if (!m_Value.empty())
	{
		JS::RootedValue text(cx);
		if (!InternString(cx, m_Value, &text) || !JS_DefineProperty(cx, obj, "_string", text, JSPROP_ENUMERATE))
		{
			JS_ClearPendingException(cx);
			ret.setUndefined();
			return;
		}
	}

	ret.setObject(*obj);
}

void CParamNode::ToJSVal(JSContext* cx, bool cacheValue, JS::MutableHandleValue ret) const
{
	if (!cacheValue)
	{
		ConstructJSVal(cx, ret);
		return;
	}

	if (m_ScriptVal && !m_ScriptVal->uninitialised())
	{
		// An object made for another script context (a node shared between
		// simulations) would be foreign here: it is made again below.
		JS::HandleValue cached = m_ScriptVal->get();
		if (!cached.isObject() || JS::GetCompartment(&cached.toObject()) == js::GetContextCompartment(cx))
		{
			// A leaf's interned string may have been made in another zone: this
			// zone must hold it too, or the collector could free it under us.
			if (cached.isString())
				JS_MarkCrossZoneIdValue(cx, cached);
			ret.set(cached);
			return;
		}
	}

	ConstructJSVal(cx, ret);
	// Nothing worth keeping for an empty node, and the shared empty nodes
	// (the invalid node, and any static empty node of a caller) would keep
	// their root past the end of the script engine.
	if (ret.isUndefined() || this == &g_NullNode)
		return;
	// A new holder is made instead of changing the old one, since copies of this node may still
	// share that one and must keep their value.
	m_ScriptVal = std::make_shared<CScriptValRooted>(cx, ret);
}

void CParamNode::ResetScriptVal()
{
	// Drops this node's reference only; a copy that shares the value keeps it.
	m_ScriptVal.reset();
}
