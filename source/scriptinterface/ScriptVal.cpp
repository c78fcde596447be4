/*
 * Keeps script values held by native code visible to the collector, by three routes. A CScriptVal
 * joins a per-thread intrusive list when constructed, and TraceAll walks that list.
 * CScriptValRooted and AutoJSIdArray rely on the engine's persistent roots and need no tracing
 * here. An AutoGCRooter puts itself on top of a chain reached through its ScriptInterface, and
 * Trace follows that chain down. List and chain hold raw pointers to the holders, so each holder
 * takes itself out before its memory goes.
 */
#include "scriptinterface/ScriptVal.h"

#include <deque>
#include <new>

#include "lib/debug.h"
#include "scriptinterface/ScriptEngine.h"

typedef JS::Heap<JS::Value> HeapValue;
static_assert(sizeof(HeapValue) == 8 && alignof(HeapValue) <= 8, "CScriptVal's slot must hold a JS::Heap<JS::Value>");

namespace
{
	// Every live CScriptVal of this thread, traced by the thread's context.
	// A sentinel-free doubly linked list: constant-time link and unlink.
	thread_local CScriptVal* t_ScriptVals = nullptr;

	// The storage is declared as bytes, so the pointer is laundered to reach the HeapValue a
	// constructor placed there.
	HeapValue* Slot(unsigned char* storage)
	{
		return std::launder(reinterpret_cast<HeapValue*>(storage));
	}
	const HeapValue* Slot(const unsigned char* storage)
	{
		return std::launder(reinterpret_cast<const HeapValue*>(storage));
	}
}

//------------------------------------------------------------------------
// CScriptVal

CScriptVal::CScriptVal()
{
	new (m_Storage) HeapValue(JS::UndefinedValue());
	Link();
}

CScriptVal::CScriptVal(const JS::Value& value)
{
	new (m_Storage) HeapValue(value);
	Link();
}

CScriptVal::CScriptVal(const CScriptVal& other)
{
	// Only the value is taken over; the links describe the other holder's place in the list, so
	// this one links itself anew.
	new (m_Storage) HeapValue(Slot(other.m_Storage)->get());
	Link();
}

CScriptVal& CScriptVal::operator=(const CScriptVal& other)
{
	*Slot(m_Storage) = Slot(other.m_Storage)->get();
	return *this;
}

CScriptVal::~CScriptVal()
{
	// Off the list first: TraceAll must not reach a slot whose HeapValue is already destroyed.
	Unlink();
	Slot(m_Storage)->~HeapValue();
}

void CScriptVal::Link()
{
	m_Prev = nullptr;
	m_Next = t_ScriptVals;
	if (m_Next)
		m_Next->m_Prev = this;
	t_ScriptVals = this;
}

// A null m_Prev marks the head. With the list C, B, A, unlinking C makes B the head and clears B's
// m_Prev. The head is thread-local, so this must run on the thread that linked.
void CScriptVal::Unlink()
{
	if (m_Prev)
		m_Prev->m_Next = m_Next;
	else
		t_ScriptVals = m_Next;
	if (m_Next)
		m_Next->m_Prev = m_Prev;
}

void CScriptVal::set(const JS::Value& value)
{
	*Slot(m_Storage) = value;
}

JS::HandleValue CScriptVal::get() const
{
	// The read barrier of the slot, then a handle onto it.
	Slot(m_Storage)->get();
	return JS::HandleValue::fromMarkedLocation(Slot(m_Storage)->address());
}

bool CScriptVal::undefined() const
{
	return Slot(m_Storage)->get().isUndefined();
}

void CScriptVal::TraceAll(JSTracer* trc)
{
	for (CScriptVal* v = t_ScriptVals; v; v = v->m_Next)
		JS::TraceEdge(trc, Slot(v->m_Storage), "CScriptVal");
}

//------------------------------------------------------------------------
// CScriptValRooted

CScriptValRooted::CScriptValRooted()
{
}

CScriptValRooted::CScriptValRooted(JSContext* cx, JS::HandleValue value)
	: m_Val(std::make_shared<JS::PersistentRootedValue>(cx, value))
{
}

CScriptValRooted::CScriptValRooted(JSContext* cx, const CScriptVal& value)
	: m_Val(std::make_shared<JS::PersistentRootedValue>(cx, value.get()))
{
}

JS::HandleValue CScriptValRooted::get() const
{
	if (!m_Val)
		return JS::UndefinedHandleValue;
	return *m_Val;
}

JS::MutableHandleValue CScriptValRooted::getRef() const
{
	ENSURE(m_Val);
	if (!m_Val)
	{
		// Past the failed check: a scratch slot, so that the caller does not crash.
		static thread_local JS::Value scratch;
		// Cleared on each call, so that a value written after one failed check is not read after
		// the next.
		scratch = JS::UndefinedValue();
		return JS::MutableHandleValue::fromMarkedLocation(&scratch);
	}
	return JS::MutableHandleValue(m_Val.get());
}

bool CScriptValRooted::undefined() const
{
	return !m_Val || m_Val->get().isUndefined();
}

bool CScriptValRooted::uninitialised() const
{
	return !m_Val;
}

//------------------------------------------------------------------------
// AutoGCRooter

struct AutoGCRooter::Lists
{
	// Deques: entries never move once pushed, as the barriers record their addresses.
	std::deque<JS::Heap<JSObject*>> objects;
	std::deque<HeapValue> values;
};

AutoGCRooter::AutoGCRooter(ScriptInterface& scriptInterface)
	: m_ScriptInterface(scriptInterface), m_Lists(std::make_unique<Lists>())
{
	m_Previous = m_ScriptInterface.ReplaceAutoGCRooter(this);
}

AutoGCRooter::~AutoGCRooter()
{
	AutoGCRooter* r = m_ScriptInterface.ReplaceAutoGCRooter(m_Previous);
	ENSURE(r == this);
	if (r != this)
	{
		// Destroyed out of order: keep the real top and take this one out of
		// the chain below it, so that no rooter is left pointing at freed memory.
		m_ScriptInterface.ReplaceAutoGCRooter(r);
		// Say C stands on B, which stands on A, and B goes first: the first call put A on top and
		// returned C. C is now back on top, and the walk finds its m_Previous equal to B and sets
		// it to A, which C's own destructor later restores.
		for (AutoGCRooter* p = r; p; p = p->m_Previous)
		{
			if (p->m_Previous == this)
			{
				p->m_Previous = m_Previous;
				break;
			}
		}
	}
}

void AutoGCRooter::Push(JSObject* obj)
{
	m_Lists->objects.emplace_back(obj);
}

void AutoGCRooter::Push(const JS::Value& value)
{
	m_Lists->values.emplace_back(value);
}

JSObject* AutoGCRooter::GetObject(size_t i) const
{
	return m_Lists->objects.at(i);
}

JS::HandleValue AutoGCRooter::GetValue(size_t i) const
{
	// Called for its read barrier, which taking the address skips; at() throws std::out_of_range
	// on a bad index.
	m_Lists->values.at(i).get();
	return JS::HandleValue::fromMarkedLocation(m_Lists->values.at(i).address());
}

void AutoGCRooter::Trace(JSTracer* trc)
{
	if (m_Previous)
		m_Previous->Trace(trc);

	for (JS::Heap<JSObject*>& obj : m_Lists->objects)
		if (obj)
			JS::TraceEdge(trc, &obj, "AutoGCRooter object");

	for (HeapValue& value : m_Lists->values)
		if (value.get().isGCThing())
			JS::TraceEdge(trc, &value, "AutoGCRooter value");
}

//------------------------------------------------------------------------
// AutoJSIdArray

struct AutoJSIdArray::IdArray
{
	IdArray(JSContext* cx)
		: ids(cx, JS::IdVector(cx))
	{
	}
	JS::PersistentRooted<JS::IdVector> ids;
};

AutoJSIdArray::AutoJSIdArray(JSContext* cx, JS::HandleObject obj)
{
	// Moved into m_IdArray only on success, so a null m_IdArray is the mark of failure. A null obj
	// ends the same way, without being enumerated.
	std::unique_ptr<IdArray> ids = std::make_unique<IdArray>(cx);
	if (obj && JS_Enumerate(cx, obj, &ids->ids))
		m_IdArray = std::move(ids);
}

AutoJSIdArray::~AutoJSIdArray()
{
}

bool AutoJSIdArray::valid() const
{
	return m_IdArray != nullptr;
}

size_t AutoJSIdArray::length() const
{
	ENSURE(m_IdArray);
	if (!m_IdArray)
		return 0;
	return m_IdArray->ids.length();
}

JS::HandleId AutoJSIdArray::operator[](size_t i) const
{
	ENSURE(m_IdArray);
	if (!m_IdArray)
		return JS::VoidHandlePropertyKey;
	if (!(i < (size_t)m_IdArray->ids.length()))
	{
		debug_warn(L"i < (size_t)m_IdArray->length");
		return JS::VoidHandlePropertyKey;
	}
	// The handle points into the vector's own storage, which is not resized after the constructor,
	// so it holds while this array lives.
	return JS::HandleId::fromMarkedLocation(&m_IdArray->ids.get()[i]);
}
