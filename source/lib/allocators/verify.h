#ifndef INCLUDED_ALLOCATORS_VERIFY
#define INCLUDED_ALLOCATORS_VERIFY

// VERIFY(condition): reports a false condition exactly as ENSURE does (with
// its own suppress word per call site) and yields the condition, so that the
// caller can refuse an operation whose precondition failed instead of going on
// and corrupting its data:
//   if(!VERIFY(IsValidSize(size)))
//       return 0;

#include "lib/debug.h"

inline bool VerifyFailed_(const wchar_t* text, volatile intptr_t* suppress, const wchar_t* file, int line, const char* func)
{
	if(debug_OnAssertionFailure(text, suppress, file, line, func) != ER_CONTINUE)
		debug_break();
	return false;
}

#define VERIFY(condition) \
	((condition) ? true : [](const char* func_) { \
		static volatile intptr_t suppress_; \
		return VerifyFailed_(L"" #condition, &suppress_, WIDEN(__FILE__), __LINE__, func_); \
	}(__func__))

#endif
