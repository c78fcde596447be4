/*
 * Expands the code list three times, into leaf class members, a switch from code to text and a
 * switch from code to throw, so one list entry serves all three.
 */
#include "kt/Errors.h"

KTERROR::KTERROR(const char* msg)
	: m_msg(msg)
{
}

KTERROR::~KTERROR()
{
}

const char* KTERROR::what() const noexcept
{
	return m_msg ? m_msg : GetErrorString(getCode());
}

// For example, ERROR_TYPE(File, ReadFailed) defines KTERROR_File_ReadFailed on base KTERROR_File.
#define KTERROR_LEAF_(name, base) \
	KTERROR_##name::KTERROR_##name() : base(nullptr) {} \
	KTERROR_##name::KTERROR_##name(const char* msg) : base(msg) {} \
	KTRETURN KTERROR_##name::getCode() const { return KTRETURN_##name; }
#define ERROR_TYPE(g, t) KTERROR_LEAF_(g##_##t, KTERROR_##g)
#define ERROR_SUBTYPE(g, s, t) KTERROR_LEAF_(g##_##s##_##t, KTERROR_##g##_##s)
#include "kt/ErrorList.h"
#undef KTERROR_LEAF_

const char* GetErrorString(KTRETURN code)
{
	switch (code)
	{
#define ERROR_TYPE(g, t) case KTRETURN_##g##_##t: return #g "_" #t;
#define ERROR_SUBTYPE(g, s, t) case KTRETURN_##g##_##s##_##t: return #g "_" #s "_" #t;
#include "kt/ErrorList.h"
	default:
		return "Unrecognised error";
	}
}

void ThrowError(KTRETURN code)
{
	switch (code)
	{
// Throws the concrete class, so handlers for the leaf, its group or KTERROR all match.
#define ERROR_TYPE(g, t) case KTRETURN_##g##_##t: throw KTERROR_##g##_##t();
#define ERROR_SUBTYPE(g, s, t) case KTRETURN_##g##_##s##_##t: throw KTERROR_##g##_##s##_##t();
#include "kt/ErrorList.h"
	default:
		throw KTERROR_Error_InvalidError();
	}
}
