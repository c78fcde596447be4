#ifndef INCLUDED_ALLOCATORS_OVERRUN_PROTECTOR
#define INCLUDED_ALLOCATORS_OVERRUN_PROTECTOR

// OverrunProtector<T>: one T kept in pages of its own (vm::Allocate) that are
// inaccessible between uses, so that a stray write from elsewhere in the
// process (a buffer overrun into a long-lived index) faults at once instead of
// silently corrupting the object.
//
// get() opens the pages and returns the object; lock() closes them again.
// Uses nest: the pages close when the last get() is matched by lock(), so a
// callback that uses the object inside an outer use does not lock it under
// its caller. Not thread-safe: callers serialise (the handle manager holds its
// own lock around every use).

#include "lib/debug.h"
#include "lib/sysdep/vm.h"

#include <cstddef>
#include <new>
#include <sys/mman.h>

template<class T>
class OverrunProtector
{
public:
	OverrunProtector()
		: m_object(0), m_uses(0)
	{
		void* mem = vm::Allocate(sizeof(T));
		if(!mem)
			throw std::bad_alloc();
		m_object = new(mem) T();
		Protect(PROT_NONE);
	}

	OverrunProtector(const OverrunProtector&) = delete;
	OverrunProtector& operator=(const OverrunProtector&) = delete;

	~OverrunProtector()
	{
		Protect(PROT_READ | PROT_WRITE);
		m_object->~T();
		vm::Free(m_object, sizeof(T));
	}

	// Opens the pages for this use; pair every call with lock().
	T* get()
	{
		if(m_uses++ == 0)
			Protect(PROT_READ | PROT_WRITE);
		return m_object;
	}

	// Ends one use; the pages close when no use remains.
	void lock()
	{
		ENSURE(m_uses != 0);
		if(m_uses != 0 && --m_uses == 0)
			Protect(PROT_NONE);
	}

	// Whether the pages are currently open (for tests).
	bool IsUnlocked() const
	{
		return m_uses != 0;
	}

	// Opens the object for the lifetime of the scope.
	class Use
	{
	public:
		explicit Use(OverrunProtector& protector) : m_protector(protector), m_object(protector.get()) {}
		~Use() { m_protector.lock(); }
		Use(const Use&) = delete;
		Use& operator=(const Use&) = delete;
		T* operator->() const { return m_object; }
		T& operator*() const { return *m_object; }
	private:
		OverrunProtector& m_protector;
		T* m_object;
	};

private:
	void Protect(int prot)
	{
		(void)vm::Protect((uintptr_t)m_object, sizeof(T), prot);
	}

	T* m_object;
	size_t m_uses;
};

#endif
