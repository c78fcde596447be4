#ifndef INCLUDED_SINGLETON
#define INCLUDED_SINGLETON

// Base of a manager class T that exists at most once: records its one live
// instance.
//
//   class CConfigDB : public Singleton<CConfigDB> { ... };
//   CConfigDB::GetSingleton().Reload(...);
//
// Not synchronised: instances are created and destroyed on the main thread
// during start-up and shut-down.

#include "lib/debug.h"

template<typename T>
class Singleton
{
public:
	// A second live instance is a failed check "!ms_singleton"; the record then
	// points at the newer one.
	Singleton()
	{
		ENSURE(!ms_singleton);
		// The derived part is not built yet, so the record keeps the base and
		// the accessors convert once the instance is complete.
		ms_singleton = this;
	}

	// Destroying without a recorded instance is a failed check "ms_singleton".
	~Singleton()
	{
		ENSURE(ms_singleton);
		ms_singleton = nullptr;
	}

	Singleton(const Singleton&) = delete;
	Singleton& operator=(const Singleton&) = delete;

	// The live instance. Without one this is a failed check "ms_singleton" and
	// the reference must not be used: callers that may run without the manager
	// test IsInitialised() first.
	static T& GetSingleton()
	{
		ENSURE(ms_singleton);
		return *static_cast<T*>(ms_singleton);
	}

	// The live instance, or null with a failed check "ms_singleton".
	static T* GetSingletonPtr()
	{
		ENSURE(ms_singleton);
		return static_cast<T*>(ms_singleton);
	}

	// Whether an instance is live (no report).
	static bool IsInitialised()
	{
		return ms_singleton != nullptr;
	}

private:
	static inline Singleton* ms_singleton = nullptr;
};

#endif
