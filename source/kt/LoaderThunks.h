#ifndef INCLUDED_LOADERTHUNKS
#define INCLUDED_LOADERTHUNKS

// Member functions as load tasks: RegMemFun(this, &C::Task, L"desc", 100)
// registers a task that calls this->Task() (taking nothing, returning the
// task's int) each time the loader runs it.

#include "kt/Loader.h"

template<class T>
struct MemFun_t
{
	T* const m_This;
	int (T::*m_Func)();

	MemFun_t(T* object, int (T::*func)()) : m_This(object), m_Func(func) {}
	MemFun_t(const MemFun_t&) = delete;
	MemFun_t& operator=(const MemFun_t&) = delete;
};

template<class T>
static int MemFunThunk(void* param, double /*timeLeft*/)
{
	MemFun_t<T>* const holder = static_cast<MemFun_t<T>*>(param);
	const int ret = (holder->m_This->*holder->m_Func)();
	// The loader drops a finished or failed task, and with it the holder. A
	// task that deletes its object (the map reader's last one) has returned
	// by now, so nothing reads the object after this.
	if (!(1 <= ret && ret <= 100))
		delete holder;
	return ret;
}

template<class T>
static void MemFunFree(void* param)
{
	delete static_cast<MemFun_t<T>*>(param);
}

template<class T>
void RegMemFun(T* object, int (T::*func)(), const wchar_t* description, int estimatedDurationMs)
{
	LDR_Register(MemFunThunk<T>, new MemFun_t<T>(object, func), description, estimatedDurationMs, MemFunFree<T>);
}

// The same for an object's last task, which deletes the object itself: when
// the load is cancelled or ended by an exception before the task runs, the
// loader deletes the object with the task.
template<class T>
static void MemFunFreeWithObject(void* param)
{
	MemFun_t<T>* const holder = static_cast<MemFun_t<T>*>(param);
	delete holder->m_This;
	delete holder;
}

template<class T>
void RegMemFunDeleting(T* object, int (T::*func)(), const wchar_t* description, int estimatedDurationMs)
{
	LDR_Register(MemFunThunk<T>, new MemFun_t<T>(object, func), description, estimatedDurationMs, MemFunFreeWithObject<T>);
}

#endif
