// The short source text of a value, for log lines about values that came from
// outside (peers' commands and game setups).
//
// A value's size says nothing about its text: an object reached twice is
// written twice by toSource, so a chain of back-references doubles at every
// level and a few hundred bytes of a packet become gigabytes of text. Here an
// object is written once; where it is met again its label stands instead, and
// both the text and the work stop at the caller's length. The same walk tells
// whether a value is a tree, the only shape whose every walk (its JSON, its
// clone, the script that reads it) costs no more than its size.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <js/GCHashTable.h>
#include <js/Object.h>
#include <js/friend/StackLimits.h>

#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptInterface.h"
#include "scriptinterface/ScriptUnicode.h"

namespace
{
	typedef JS::GCHashMap<JSObject*, u32, js::MovableCellHasher<JSObject*>, js::SystemAllocPolicy> ObjectStates;

	// What the walks below share: the own data properties of plain objects
	// and arrays, read without running a getter.
	class OwnPropertyWalk
	{
	protected:
		explicit OwnPropertyWalk(JSContext* cx) : m_cx(cx) {}

		enum Kind { LEAF, ARRAY, OBJECT };

		Kind KindOf(JS::HandleObject obj)
		{
			if (JS::IsCallable(obj))
				return LEAF;
			js::ESClass cls;
			if (!JS::GetBuiltinClass(m_cx, obj, &cls))
			{
				JS_ClearPendingException(m_cx);
				return LEAF;
			}
			return cls == js::ESClass::Array ? ARRAY : cls == js::ESClass::Object ? OBJECT : LEAF;
		}

		// Calls f(id, last) for each own property a walk visits, in the
		// order it writes them; false stops.
		template<typename F>
		void EachKey(JS::HandleObject obj, Kind kind, F f)
		{
			JS::RootedId id(m_cx);
			if (kind == ARRAY)
			{
				uint32_t length = 0;
				if (!JS::GetArrayLength(m_cx, obj, &length))
				{
					JS_ClearPendingException(m_cx);
					return;
				}
				for (uint32_t i = 0; i < length; ++i)
				{
					if (!JS_IndexToId(m_cx, i, &id))
					{
						JS_ClearPendingException(m_cx);
						return;
					}
					if (!f(id, i + 1 == length))
						return;
				}
				return;
			}
			JS::Rooted<JS::IdVector> ids(m_cx, JS::IdVector(m_cx));
			if (!JS_Enumerate(m_cx, obj, &ids))
			{
				JS_ClearPendingException(m_cx);
				return;
			}
			for (size_t i = 0; i < ids.length(); ++i)
			{
				id = ids[i];
				if (!f(id, i + 1 == ids.length()))
					return;
			}
		}

		// The value of an own data property, without running a getter;
		// false for a hole or an accessor.
		bool OwnValue(JS::HandleObject obj, JS::HandleId id, JS::MutableHandleValue out, bool& accessor)
		{
			JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(m_cx);
			accessor = false;
			if (!JS_GetOwnPropertyDescriptorById(m_cx, obj, id, &desc))
			{
				JS_ClearPendingException(m_cx);
				return false;
			}
			if (desc.isNothing())
				return false;
			if (desc->isAccessorDescriptor())
			{
				accessor = true;
				return false;
			}
			out.set(desc->value());
			return true;
		}

		bool RecursionLeft()
		{
			js::AutoCheckRecursionLimit recursion(m_cx);
			return recursion.checkDontReport(m_cx);
		}

		JSContext* m_cx;
	};

	// Two walks in one order: the first finds the objects met more than once,
	// the second writes, labelling each of those "#n=" where it first appears
	// and "#n#" where it appears again. Each value the second walk starts
	// writes at least one character, so neither walk visits more than
	// maxLength + 1 values, and a long string is cut before it is quoted.
	class BoundedSourceWriter : private OwnPropertyWalk
	{
	public:
		// The walks count to maxLength + 1, which must not wrap.
		BoundedSourceWriter(JSContext* cx, size_t maxLength) : OwnPropertyWalk(cx), m_Max(std::min(maxLength, SIZE_MAX / 2)), m_States(cx) {}

		std::wstring Write(JS::HandleValue value)
		{
			m_Visits = 0;
			Count(value);
			Value(value, true);
			if (m_Out.size() <= m_Max)
				return WideFromUtf16(m_Out.data(), m_Out.size());
			std::wstring text = WideFromUtf16(m_Out.data(), m_Max);
			return text + L"...";
		}

	private:
		// Object states: absent, seen once, or met again; after that a label
		// number plus LABELLED once the second walk has written it.
		static const u32 ONCE = 1;
		static const u32 REPEATED = 2;
		static const u32 LABELLED = 3;

		bool Full() const { return m_Out.size() > m_Max; }

		void Append(const char16_t* text, size_t length)
		{
			if (Full())
				return;
			m_Out.append(text, std::min(length, m_Max + 1 - m_Out.size()));
		}

		void Append(const char* ascii)
		{
			for (; *ascii && !Full(); ++ascii)
				m_Out.push_back((char16_t)*ascii);
		}

		void Append(JSString* str)
		{
			if (Full())
				return;
			const size_t whole = JS_GetStringLength(str);
			const size_t length = std::min(whole, m_Max + 1 - m_Out.size());
			// The engine copies the whole string whatever the range says: a
			// string longer than the room left is cut before it is copied.
			JS::RootedString part(m_cx, str);
			if (length < whole)
				part = JS_NewDependentString(m_cx, part, 0, length);
			const size_t at = m_Out.size();
			m_Out.resize(at + length);
			if (!part || !JS_CopyStringChars(m_cx, mozilla::Range<char16_t>(&m_Out[at], length), part))
			{
				JS_ClearPendingException(m_cx);
				m_Out.resize(at);
				Append("(error)");
			}
		}

		// The engine's own source text of a value this writer does not walk.
		void Source(JS::HandleValue value)
		{
			JS::RootedValue v(m_cx, value);
			if (v.isString() && JS_GetStringLength(v.toString()) > m_Max)
			{
				// Quoting only lengthens a string: what lies beyond the room
				// left could never be written.
				JS::RootedString whole(m_cx, v.toString());
				JSString* part = JS_NewDependentString(m_cx, whole, 0, m_Max + 1);
				if (!part)
				{
					JS_ClearPendingException(m_cx);
					Append("(error)");
					return;
				}
				v.setString(part);
			}
			JSString* source = JS_ValueToSource(m_cx, v);
			if (!source)
			{
				JS_ClearPendingException(m_cx);
				Append("(error)");
				return;
			}
			Append(source);
		}

		u32 State(JSObject* obj)
		{
			ObjectStates::Ptr p = m_States.get().lookup(obj);
			return p ? p->value() : 0;
		}

		void SetState(JSObject* obj, u32 state)
		{
			if (!m_States.get().put(obj, state))
				m_Failed = true;
		}

		void Count(JS::HandleValue value)
		{
			if (++m_Visits > m_Max + 1 || m_Failed || !value.isObject() || !RecursionLeft())
				return;
			JS::RootedObject obj(m_cx, &value.toObject());
			const u32 state = State(obj);
			if (state)
			{
				SetState(obj, REPEATED);
				return;
			}
			SetState(obj, ONCE);
			const Kind kind = KindOf(obj);
			if (kind == LEAF)
				return;
			JS::RootedValue child(m_cx);
			EachKey(obj, kind, [&](JS::HandleId id, bool) {
				bool accessor;
				if (OwnValue(obj, id, &child, accessor))
					Count(child);
				else
					++m_Visits;
				return m_Visits <= m_Max + 1 && !m_Failed;
			});
		}

		void Value(JS::HandleValue value, bool outermost)
		{
			if (Full())
				return;
			if (!value.isObject())
			{
				Source(value);
				return;
			}
			if (!RecursionLeft())
			{
				Append("...");
				return;
			}
			JS::RootedObject obj(m_cx, &value.toObject());
			const u32 state = State(obj);
			if (state >= LABELLED)
			{
				Append(("#" + std::to_string(state - LABELLED) + "#").c_str());
				return;
			}
			const Kind kind = KindOf(obj);
			if (kind == LEAF)
			{
				Source(value);
				return;
			}
			if (outermost && kind == OBJECT)
				Append("(");
			// Without the first walk's states (it failed) an object still
			// gets a label, so that a cycle ends.
			if (state == REPEATED || m_Failed)
			{
				const u32 label = ++m_Labels;
				SetState(obj, LABELLED + label);
				Append(("#" + std::to_string(label) + "=").c_str());
			}
			Append(kind == ARRAY ? "[" : "{");
			JS::RootedValue child(m_cx);
			EachKey(obj, kind, [&](JS::HandleId id, bool last) {
				bool accessor;
				const bool has = OwnValue(obj, id, &child, accessor);
				if (kind == OBJECT)
				{
					Key(id);
					Append(":");
				}
				if (has)
					Value(child, false);
				else if (accessor)
					Append("(accessor)");
				if (!last)
					Append(", ");
				else if (kind == ARRAY && !has)
					Append(",");	// a trailing hole
				return !Full();
			});
			Append(kind == ARRAY ? "]" : "}");
			if (outermost && kind == OBJECT)
				Append(")");
		}

		void Key(JS::HandleId id)
		{
			if (id.isInt())
			{
				Append(std::to_string(id.toInt()).c_str());
				return;
			}
			JS::RootedValue key(m_cx);
			if (id.isString())
			{
				JS::RootedString str(m_cx, id.toString());
				bool identifier = false;
				if (JS_IsIdentifier(m_cx, str, &identifier) && identifier)
				{
					Append(str);
					return;
				}
				JS_ClearPendingException(m_cx);
				QuotedKey(str);
				return;
			}
			if (id.isSymbol())
			{
				key.setSymbol(id.toSymbol());
				Append("[");
				Source(key);
				Append("]");
			}
		}

		// A key that is no identifier stands in single quotes, escaped as the
		// engine escapes a string value in double ones.
		void QuotedKey(JS::HandleString str)
		{
			JS::RootedValue key(m_cx, JS::StringValue(str));
			const size_t at = m_Out.size();
			Source(key);
			if (m_Out.size() < at + 2 || m_Out[at] != u'"')
				return;
			std::u16string quoted(1, u'\'');
			for (size_t i = at + 1; i < m_Out.size(); ++i)
			{
				const char16_t c = m_Out[i];
				if (c == u'\\' && i + 1 < m_Out.size() && m_Out[i + 1] == u'"')
					continue;
				if (c == u'"' && i + 1 == m_Out.size())
					quoted.push_back(u'\'');
				else if (c == u'\'')
					quoted.append(u"\\'");
				else
				{
					quoted.push_back(c);
					if (c == u'\\' && i + 1 < m_Out.size())
						quoted.push_back(m_Out[++i]);
				}
			}
			m_Out.resize(at);
			Append(quoted.data(), quoted.size());
		}

		const size_t m_Max;
		JS::Rooted<ObjectStates> m_States;
		std::u16string m_Out;
		size_t m_Visits = 0;
		u32 m_Labels = 0;
		bool m_Failed = false;
	};
}

namespace
{
	// Stops at the first fault, so that it visits each value once (a
	// repeated leaf array once more) and no more than the caller's count.
	class TreeCheck : private OwnPropertyWalk
	{
	public:
		TreeCheck(JSContext* cx, u32 maxDepth, size_t maxValues) : OwnPropertyWalk(cx), m_MaxDepth(maxDepth), m_MaxValues(maxValues), m_Seen(cx) {}

		bool Check(JS::HandleValue value)
		{
			return Visit(value, 0) && m_Repeated <= m_Values - m_Repeated;
		}

	private:
		typedef JS::GCHashSet<JSObject*, js::MovableCellHasher<JSObject*>, js::SystemAllocPolicy> ObjectSet;

		bool Visit(JS::HandleValue value, u32 depth)
		{
			if (++m_Values > m_MaxValues)
				return false;
			// JSON writes NaN and the infinities as null.
			if (value.isDouble())
				return std::isfinite(value.toDouble());
			if (!value.isObject())
				return true;
			if (depth >= m_MaxDepth || !RecursionLeft())
				return false;
			JS::RootedObject obj(m_cx, &value.toObject());
			const Kind kind = KindOf(obj);
			if (m_Seen.get().has(obj))
				return kind == ARRAY && RepeatedLeafArray(obj);
			if (!m_Seen.get().put(obj))
				return false;
			if (kind == LEAF)
				return true;
			bool tree = true;
			JS::RootedValue child(m_cx);
			EachKey(obj, kind, [&](JS::HandleId id, bool) {
				bool accessor;
				if (OwnValue(obj, id, &child, accessor))
					tree = Visit(child, depth + 1);
				else
					// JSON writes a hole as null; on the wire it costs
					// nothing at all.
					tree = kind != ARRAY && ++m_Values <= m_MaxValues;
				return tree;
			});
			return tree;
		}

		// An array of numbers, strings and the like met again costs its
		// elements once more in every walk, and reads back from JSON as two
		// equal arrays: let through, its elements counted again.
		bool RepeatedLeafArray(JS::HandleObject array)
		{
			bool leaves = true;
			JS::RootedValue child(m_cx);
			EachKey(array, ARRAY, [&](JS::HandleId id, bool) {
				bool accessor;
				++m_Repeated;
				leaves = ++m_Values <= m_MaxValues && OwnValue(array, id, &child, accessor) && !child.isObject();
				return leaves;
			});
			return leaves;
		}

		const u32 m_MaxDepth;
		const size_t m_MaxValues;
		size_t m_Values = 0;
		// Of m_Values, those of repeated leaf arrays.
		size_t m_Repeated = 0;
		JS::Rooted<ObjectSet> m_Seen;
	};
}

bool ScriptInterface::IsTree(JS::HandleValue value, uint32_t maxDepth, size_t maxValues) const
{
	Request rq(*this);
	JS::RootedValue val(rq.cx, value);
	if (!JS_WrapValue(rq.cx, &val))
	{
		JS_ClearPendingException(rq.cx);
		return false;
	}
	TreeCheck check(rq.cx, maxDepth, maxValues);
	return check.Check(val);
}

std::wstring ScriptInterface::ToBoundedString(JS::HandleValue value, size_t maxLength) const
{
	// The bound holds for this text too: a log line of an undefined value is
	// cut as any other.
	if (value.isUndefined())
	{
		const std::wstring text = L"(void 0)";
		return text.size() <= maxLength ? text : text.substr(0, maxLength) + L"...";
	}

	Request rq(*this);
	JS::RootedValue val(rq.cx, value);
	if (!JS_WrapValue(rq.cx, &val))
	{
		JS_ClearPendingException(rq.cx);
		return L"(error)";
	}
	BoundedSourceWriter writer(rq.cx, maxLength);
	return writer.Write(val);
}
