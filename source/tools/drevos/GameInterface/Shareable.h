#ifndef INCLUDED_DREVOS_SHAREABLE
#define INCLUDED_DREVOS_SHAREABLE

// How values travel inside editor records, which the user interface library
// allocates in its heap and the engine reads, fills in and frees (or the other
// way round). Every block that either side may free comes from the UI's heap
// through ShareableMallocFptr and goes back through ShareableFreeFptr, which
// each side points at the UI's ShareableMalloc and ShareableFree.
//
// Layouts (both sides compile this header, so they agree):
//   plain values (bool, 32-bit numbers, float, enums, Colour, Position): as is;
//   strings: buf (characters with the NUL) and length (characters + 1),
//            null and 0 by default;
//   lists:   items (Shareable elements, one block) and count.
// Header-only, so that the UI library needs no engine code.

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace DrevosMessage {

typedef void* (*ShareableMallocFptr_t)(size_t n);
typedef void (*ShareableFreeFptr_t)(void* p);
extern ShareableMallocFptr_t ShareableMallocFptr;
extern ShareableFreeFptr_t ShareableFreeFptr;

// Plain values are copied as they are.
template<typename T, typename Enable = void>
class Shareable
{
public:
	static_assert(std::is_trivially_copyable<T>::value, "only plain values are copied as they are");

	Shareable() : m_Value() {}
	Shareable(const T& value) : m_Value(value) {}
	const T& Unwrap() const { return m_Value; }
	operator const T&() const { return m_Value; }

private:
	T m_Value;
};

// Strings of any character type.
template<typename C>
class Shareable<std::basic_string<C>>
{
public:
	Shareable() : buf(nullptr), length(0) {}

	Shareable(const std::basic_string<C>& text)
	{
		Allocate(text.c_str(), text.size() + 1);
	}

	Shareable(const Shareable& other)
	{
		Allocate(other.buf, other.length);
	}

	Shareable& operator=(const Shareable& other)
	{
		if (this == &other)
			return *this;
		Free();
		Allocate(other.buf, other.length);
		return *this;
	}

	~Shareable()
	{
		Free();
	}

	// The text without its NUL; empty for null, a length of 0 or a lone NUL.
	std::basic_string<C> Unwrap() const
	{
		if (!buf || length == 0)
			return std::basic_string<C>();
		return std::basic_string<C>(buf, length - 1);
	}

	C* buf;
	size_t length;

private:
	void Allocate(const C* text, size_t n)
	{
		buf = nullptr;
		length = 0;
		if (!text || n == 0)
			return;
		buf = static_cast<C*>(ShareableMallocFptr(n * sizeof(C)));
		memcpy(buf, text, (n - 1) * sizeof(C));
		buf[n - 1] = C(0);
		length = n;
	}

	void Free()
	{
		if (buf)
			ShareableFreeFptr(buf);
		buf = nullptr;
		length = 0;
	}
};

// Lists: one block of Shareable elements, each constructed in place.
template<typename U>
class Shareable<std::vector<U>>
{
	typedef Shareable<U> Element;

public:
	Shareable() : items(nullptr), count(0) {}

	Shareable(const std::vector<U>& values)
	{
		Allocate(values.size());
		for (size_t i = 0; i < count; i++)
			new (&items[i]) Element(values[i]);
	}

	Shareable(const Shareable& other)
	{
		CopyFrom(other);
	}

	Shareable& operator=(const Shareable& other)
	{
		if (this == &other)
			return *this;
		Unalloc();
		CopyFrom(other);
		return *this;
	}

	~Shareable()
	{
		Unalloc();
	}

	std::vector<U> Unwrap() const
	{
		std::vector<U> values;
		values.reserve(count);
		for (size_t i = 0; i < count; i++)
			values.push_back(items[i].Unwrap());
		return values;
	}

	// Frees every element's storage and the block.
	void Unalloc()
	{
		for (size_t i = 0; i < count; i++)
			items[i].~Element();
		if (items)
			ShareableFreeFptr(items);
		items = nullptr;
		count = 0;
	}

	Element* items;
	size_t count;

private:
	void Allocate(size_t n)
	{
		items = nullptr;
		count = n;
		if (n)
			items = static_cast<Element*>(ShareableMallocFptr(n * sizeof(Element)));
	}

	void CopyFrom(const Shareable& other)
	{
		Allocate(other.count);
		for (size_t i = 0; i < count; i++)
			new (&items[i]) Element(other.items[i]);
	}
};

// Records made of Shareable fields (marked by SHAREABLE_STRUCT inside them)
// travel as they are: copying copies every field into the UI's heap, and
// destruction frees every field.
template<typename T>
class Shareable<T, std::void_t<typename T::ShareableStructTag>> : public T
{
public:
	Shareable() : T() {}
	Shareable(const T& value) : T(value) {}
	const T& Unwrap() const { return *this; }
};

#define SHAREABLE_STRUCT typedef void ShareableStructTag

// Destroys a record allocated in the UI's heap (freeing its Shareable fields)
// and returns its block.
template<typename T>
void ShareableDelete(T* p)
{
	if (!p)
		return;
	p->~T();
	ShareableFreeFptr(p);
}

}	// namespace DrevosMessage

#endif
