// Moving values between contexts: deep copies on one thread, structured
// clones across threads and runtimes, and JSON text.

#include <optional>

#include <js/GCHashTable.h>
#include <js/JSON.h>
#include <js/StructuredClone.h>

#include "kt/CLogger.h"
#include "kt/Profile.h"
#include "kt/ThreadUtil.h"
#include "lib/debug.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptThreadContext.h"
#include "scriptinterface/ScriptUnicode.h"

#define CLONE_FAILED(call) debug_warn(L"Internal error in CloneValueFromOtherContext: " call)

namespace
{
	// Source object -> the object made for it in the target. Keyed through
	// the objects' stable unique ids, so it stays valid while the collector
	// moves them (getters run while cloning, and so may any collection).
	typedef JS::GCHashMap<JSObject*, JSObject*, js::MovableCellHasher<JSObject*>, js::SystemAllocPolicy> ObjectMap;

	// The target realm is current throughout; reads of the source enter the
	// source realm for their duration. Objects are filled from a work list,
	// not by recursion, so that deep graphs (a 10,000-element chain) cannot
	// exhaust the native stack.
	class ValueCloner
	{
	public:
		ValueCloner(JSContext* cx, JSObject* sourceGlobal)
			: m_cx(cx), m_SourceGlobal(cx, sourceGlobal), m_Map(cx), m_Sources(cx), m_Targets(cx)
		{
		}

		void Clone(JS::HandleValue value, JS::MutableHandleValue out)
		{
			GetOrClone(value, out);
			JS::RootedObject source(m_cx);
			JS::RootedObject target(m_cx);
			while (!m_Sources.empty())
			{
				source = m_Sources.back();
				target = m_Targets.back();
				m_Sources.popBack();
				m_Targets.popBack();
				Fill(source, target);
			}
		}

	private:
		// Numbers, booleans, undefined and null are the same in every
		// context; symbols and big integers belong to their zone and have no
		// counterpart, so they become undefined.
		void GetOrClone(JS::HandleValue value, JS::MutableHandleValue out)
		{
			if (value.isString())
				CloneString(value, out);
			else if (value.isObject())
				GetOrCloneObject(value, out);
			else if (value.isSymbol() || value.isBigInt())
				out.setUndefined();
			else
				out.set(value);
		}

		void CloneString(JS::HandleValue value, JS::MutableHandleValue out)
		{
			out.setUndefined();
			JS::RootedString str(m_cx, value.toString());
			const size_t length = JS_GetStringLength(str);
			m_Units.resize(length);
			{
				JSAutoRealm source(m_cx, m_SourceGlobal);
				if (!JS_CopyStringChars(m_cx, mozilla::Range<char16_t>(m_Units.data(), length), str))
				{
					JS_ClearPendingException(m_cx);
					CLONE_FAILED(L"JS_GetStringCharsAndLength");
					return;
				}
			}
			JSString* copy = JS_NewUCStringCopyN(m_cx, m_Units.data(), length);
			if (!copy)
			{
				JS_ClearPendingException(m_cx);
				CLONE_FAILED(L"JS_NewUCStringCopyN");
				return;
			}
			out.setString(copy);
		}

		void GetOrCloneObject(JS::HandleValue value, JS::MutableHandleValue out)
		{
			JS::RootedObject source(m_cx, &value.toObject());
			if (ObjectMap::Ptr p = m_Map.lookup(source))
			{
				out.setObject(*p->value());
				return;
			}
			out.setUndefined();

			bool isArray = false;
			uint32_t length = 0;
			{
				JSAutoRealm realm(m_cx, m_SourceGlobal);
				if (!JS::IsArrayObject(m_cx, source, &isArray))
				{
					JS_ClearPendingException(m_cx);
					isArray = false;
				}
				if (isArray && !JS::GetArrayLength(m_cx, source, &length))
				{
					JS_ClearPendingException(m_cx);
					CLONE_FAILED(L"JS_GetArrayLength");
					return;
				}
			}

			JS::RootedObject target(m_cx);
			if (isArray)
			{
				target = JS::NewArrayObject(m_cx, length);
				if (!target)
				{
					JS_ClearPendingException(m_cx);
					CLONE_FAILED(L"JS_NewArrayObject");
					return;
				}
			}
			else
			{
				// Whatever it was (function, class instance, native object):
				// a plain object of the target's Object.prototype.
				target = JS_NewPlainObject(m_cx);
				if (!target)
				{
					JS_ClearPendingException(m_cx);
					CLONE_FAILED(L"JS_NewObject");
					return;
				}
			}

			// Recorded before anything is copied into it, so that shared
			// sub-objects are made once and cycles close on themselves.
			if (!m_Map.put(source, target) || !m_Sources.append(source) || !m_Targets.append(target))
			{
				JS_ReportOutOfMemory(m_cx);
				JS_ClearPendingException(m_cx);
				CLONE_FAILED(L"JS_NewObject");
				return;
			}
			out.setObject(*target);
		}

		// Copies the own enumerable properties, read through their getters.
		// A failure leaves the object partly filled.
		void Fill(JS::HandleObject source, JS::HandleObject target)
		{
			JS::Rooted<JS::IdVector> ids(m_cx, JS::IdVector(m_cx));
			JS::RootedValueVector values(m_cx);
			{
				// All reads in one visit of the source realm.
				JSAutoRealm realm(m_cx, m_SourceGlobal);
				if (!JS_Enumerate(m_cx, source, &ids))
				{
					ScriptReportPendingException(m_cx);
					CLONE_FAILED(L"JS_Enumerate");
					return;
				}
				JS::RootedId id(m_cx);
				JS::RootedValue value(m_cx);
				for (size_t i = 0; i < ids.length(); ++i)
				{
					id = ids[i];
					value.setUndefined();
					if ((id.isInt() || id.isString()) && !JS_GetPropertyById(m_cx, source, id, &value))
					{
						ScriptReportPendingException(m_cx);
						CLONE_FAILED(L"JS_GetPropertyById");
						break;
					}
					if (!values.append(value))
					{
						JS_ClearPendingException(m_cx);
						break;
					}
				}
			}

			JS::RootedId id(m_cx);
			JS::RootedValue targetValue(m_cx);
			for (size_t i = 0; i < values.length(); ++i)
			{
				id = ids[i];
				if (!id.isInt() && !id.isString())
					continue;
				GetOrClone(values[i], &targetValue);
				JS_MarkCrossZoneId(m_cx, id);
				// Defined, not assigned: no setter of the target's prototypes
				// runs, and a key "__proto__" stays a plain own property
				// instead of replacing the prototype.
				if (!JS_DefinePropertyById(m_cx, target, id, targetValue, JSPROP_ENUMERATE))
				{
					JS_ClearPendingException(m_cx);
					if (id.isInt())
						CLONE_FAILED(L"JS_SetPropertyById");
					else
						CLONE_FAILED(L"JS_SetUCProperty");
					return;
				}
			}
		}

		JSContext* m_cx;
		JS::RootedObject m_SourceGlobal;
		JS::Rooted<ObjectMap> m_Map;
		JS::RootedObjectVector m_Sources;
		JS::RootedObjectVector m_Targets;
		std::u16string m_Units;
	};
}

void ScriptInterface::CloneValueFromOtherContext(const ScriptInterface& from, JS::HandleValue value, JS::MutableHandleValue out) const
{
	std::optional<CProfileSample> sample;
	if (ThreadUtil::IsMainThread())
		sample.emplace("CloneValueFromOtherContext");

	Request rq(*this);
	JS::RootedValue source(rq.cx, value);
	ValueCloner cloner(rq.cx, &from.GetGlobalObject().toObject());
	cloner.Clone(source, out);
}

//------------------------------------------------------------------------
// Structured clones

std::shared_ptr<ScriptInterface::StructuredClone> ScriptInterface::WriteStructuredClone(JS::HandleValue value) const
{
	Request rq(*this);
	JS::RootedValue val(rq.cx, value);
	if (val.isGCThing() && !JS_WrapValue(rq.cx, &val))
	{
		ScriptReportPendingException(rq.cx);
		return nullptr;
	}
	// The cross-process form holds plain bytes only, so the buffer may move
	// to another thread and outlive this context.
	JSAutoStructuredCloneBuffer buffer(JS::StructuredCloneScope::DifferentProcess, nullptr, nullptr);
	if (!buffer.write(rq.cx, val))
	{
		ScriptReportPendingException(rq.cx);
		return nullptr;
	}
	std::shared_ptr<StructuredClone> clone = std::make_shared<StructuredClone>();
	clone->m_Data.reserve(buffer.data().Size());
	buffer.data().ForEachDataChunk([&clone](const char* data, size_t size) {
		clone->m_Data.insert(clone->m_Data.end(), data, data + size);
		return true;
	});
	return clone;
}

bool ScriptInterface::ReadStructuredClone(const std::shared_ptr<StructuredClone>& data, JS::MutableHandleValue out) const
{
	Request rq(*this);
	out.setUndefined();
	if (!data)
		return false;
	JSStructuredCloneData buffer(JS::StructuredCloneScope::DifferentProcess);
	if (!buffer.AppendBytes(reinterpret_cast<const char*>(data->m_Data.data()), data->m_Data.size()))
		return false;
	if (!JS_ReadStructuredClone(rq.cx, buffer, JS_STRUCTURED_CLONE_VERSION, JS::StructuredCloneScope::DifferentProcess, out,
		JS::CloneDataPolicy(), nullptr, nullptr))
	{
		ScriptReportPendingException(rq.cx);
		out.setUndefined();
		return false;
	}
	return true;
}

//------------------------------------------------------------------------
// JSON

CScriptValRooted ScriptInterface::ParseJSON(const std::string& utf8) const
{
	Request rq(*this);
	const std::u16string units = Utf16FromUtf8(utf8.data(), utf8.size());
	if (units.size() > UINT32_MAX)
	{
		LOGERROR(L"ParseJSON failed to consume");
		return CScriptValRooted();
	}
	JS::RootedValue out(rq.cx);
	if (!JS_ParseJSON(rq.cx, units.data(), (uint32_t)units.size(), &out))
	{
		ScriptReportPendingException(rq.cx);
		LOGERROR(L"ParseJSON failed to finish");
		return CScriptValRooted();
	}
	return CScriptValRooted(rq.cx, out);
}

namespace
{
	struct Utf8Sink
	{
		std::string text;
		char16_t pending = 0;
	};

	bool WriteUtf8(const char16_t* buf, uint32_t len, void* data)
	{
		Utf8Sink* sink = static_cast<Utf8Sink*>(data);
		AppendUtf8FromUtf16(sink->text, buf, len, sink->pending);
		return true;
	}

	struct WideSink
	{
		std::wstring text;
		char16_t pending = 0;
	};

	bool WriteWide(const char16_t* buf, uint32_t len, void* data)
	{
		WideSink* sink = static_cast<WideSink*>(data);
		AppendWideFromUtf16(sink->text, buf, len, sink->pending);
		return true;
	}
}

std::string ScriptInterface::StringifyJSON(JS::HandleValue value, bool pretty) const
{
	Request rq(*this);
	JS::RootedValue val(rq.cx, value);
	JS::RootedValue indent(rq.cx, pretty ? JS::Int32Value(2) : JS::UndefinedValue());
	Utf8Sink sink;
	if ((val.isGCThing() && !JS_WrapValue(rq.cx, &val)) || !JS_Stringify(rq.cx, &val, nullptr, indent, WriteUtf8, &sink))
	{
		ScriptReportPendingException(rq.cx);
		LOGERROR(L"StringifyJSON failed");
		return std::string();
	}
	FinishUtf8FromUtf16(sink.text, sink.pending);
	return sink.text;
}

std::wstring StringifyJSONWide(JSContext* cx, JS::HandleValue value, bool pretty, bool& ok)
{
	JS::RootedValue val(cx, value);
	JS::RootedValue indent(cx, pretty ? JS::Int32Value(2) : JS::UndefinedValue());
	WideSink sink;
	ok = JS_Stringify(cx, &val, nullptr, indent, WriteWide, &sink);
	if (!ok)
		return std::wstring();
	FinishWideFromUtf16(sink.text, sink.pending);
	return sink.text;
}
