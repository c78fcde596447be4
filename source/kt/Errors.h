#ifndef INCLUDED_ERRORS
#define INCLUDED_ERRORS

// The engine's own error codes (KTRETURN) and exceptions (the KTERROR family).
//
// This family is separate from the foundation library's Status values: a
// function returns either a KTRETURN code or a Status, never both, and the
// engine layers throw KTERROR leaf exceptions.
//
// A KTRETURN is an unsigned 32-bit value:
//   bits 31..24  group (1, 2, ... in ascending byte order of the group names)
//   bits 23..16  subgroup (0 for a code directly in its group, else 1, 2, ... in
//                ascending byte order of the subgroup names over all groups)
//   bits 15..0   number (1, 2, ... in ascending byte order of the code names
//                within their group or subgroup)
// KTRETURN_OK (0) is success; no other code has a zero group byte.
//
// Everything below is derived from the names in kt/ErrorList.h:
// - KTRETURN_<Group>_<Name> and KTRETURN_<Group>_<Sub>_<Name>: the codes;
// - MASK__KTRETURN_<X> and CODE__KTRETURN_<X>, for every group, subgroup and
//   code X: code c belongs to X when (c & MASK__KTRETURN_X) == CODE__KTRETURN_X
//   (KTRETURN_IS(c, X) tests exactly that);
// - class KTERROR_<Group> (abstract) derives from KTERROR, KTERROR_<Group>_<Sub>
//   (abstract) from its group class, and each leaf KTERROR_<code text> from its
//   subgroup class if it has one, else from its group class, so that a handler
//   can catch one code, a subgroup, a group, every KTERROR or std::exception.

#include <exception>

#include "lib/types.h"

typedef u32 KTRETURN;

const KTRETURN KTRETURN_OK = 0;

// The text of a code ("File_ReadFailed" for KTRETURN_File_ReadFailed): static
// text, never freed. Any value that is not a code, KTRETURN_OK included, gives
// "Unrecognised error".
const char* GetErrorString(KTRETURN code);

// Throws a new leaf exception of the code, without message, as its own leaf
// class. A value that is not a code, KTRETURN_OK included, throws
// KTERROR_Error_InvalidError.
[[noreturn]] void ThrowError(KTRETURN code);

// Base of every engine exception.
class KTERROR : public std::exception
{
public:
	// msg is kept as given, never copied or freed: pass a literal or text that
	// outlives the exception, or null.
	explicit KTERROR(const char* msg);
	~KTERROR() override;

	// The message if one was given, else GetErrorString(getCode()).
	const char* what() const noexcept override;

	virtual KTRETURN getCode() const = 0;

private:
	const char* m_msg;
};

#define KTRETURN_IS(code, x) (((code) & MASK__KTRETURN_##x) == CODE__KTRETURN_##x)

// Compile-time numbering of the codes from their names.
namespace KtErrorNumbering
{
	struct Code
	{
		const char* group;
		const char* subgroup;	// "" for a code directly in its group
		const char* name;
	};

	// Byte order: upper case sorts before lower case ("GUI" before "Game").
	constexpr int Compare(const char* a, const char* b)
	{
		for (;; ++a, ++b)
		{
			const unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
			if (ca != cb)
				return ca < cb ? -1 : 1;
			if (ca == 0)
				return 0;
		}
	}

	// Each list ends with an empty entry, so that none is ever an empty array.
	inline constexpr const char* groups[] = {
#define ERROR_GROUP(g) #g,
#include "kt/ErrorList.h"
		""
	};

	inline constexpr const char* subgroups[] = {
#define ERROR_SUBGROUP(g, s) #s,
#include "kt/ErrorList.h"
		""
	};

	inline constexpr Code codes[] = {
#define ERROR_TYPE(g, t) { #g, "", #t },
#define ERROR_SUBTYPE(g, s, t) { #g, #s, #t },
#include "kt/ErrorList.h"
		{ "", "", "" }
	};

	// 1 + the number of distinct names in list that sort before name.
	template<size_t n>
	constexpr KTRETURN Rank(const char* const (&list)[n], const char* name)
	{
		KTRETURN rank = 1;
		for (size_t i = 0; i < n; ++i)
		{
			if (list[i][0] == '\0' || Compare(list[i], name) >= 0)
				continue;
			bool seen = false;	// a subgroup name used in two groups counts once
			for (size_t j = 0; j < i; ++j)
				if (Compare(list[j], list[i]) == 0)
					seen = true;
			if (!seen)
				++rank;
		}
		return rank;
	}

	constexpr KTRETURN GroupBits(const char* group)
	{
		return Rank(groups, group) << 24;
	}

	constexpr KTRETURN SubgroupBits(const char* group, const char* subgroup)
	{
		return GroupBits(group) | (subgroup[0] ? Rank(subgroups, subgroup) << 16 : 0);
	}

	constexpr KTRETURN CodeOf(const char* group, const char* subgroup, const char* name)
	{
		KTRETURN number = 1;
		for (const Code& c : codes)
			if (c.name[0] && Compare(c.group, group) == 0 && Compare(c.subgroup, subgroup) == 0 && Compare(c.name, name) < 0)
				++number;
		return SubgroupBits(group, subgroup) | number;
	}
}

// Constants and classes of the groups.
#define ERROR_GROUP(g) \
	inline constexpr KTRETURN MASK__KTRETURN_##g = 0xFF000000u; \
	inline constexpr KTRETURN CODE__KTRETURN_##g = KtErrorNumbering::GroupBits(#g); \
	class KTERROR_##g : public KTERROR \
	{ \
	public: \
		explicit KTERROR_##g(const char* msg) : KTERROR(msg) {} \
	};
#include "kt/ErrorList.h"

// Constants and classes of the subgroups.
#define ERROR_SUBGROUP(g, s) \
	inline constexpr KTRETURN MASK__KTRETURN_##g##_##s = 0xFFFF0000u; \
	inline constexpr KTRETURN CODE__KTRETURN_##g##_##s = KtErrorNumbering::SubgroupBits(#g, #s); \
	class KTERROR_##g##_##s : public KTERROR_##g \
	{ \
	public: \
		explicit KTERROR_##g##_##s(const char* msg) : KTERROR_##g(msg) {} \
	};
#include "kt/ErrorList.h"

// Codes and leaf classes. A leaf has no fields beyond the message of KTERROR.
#define KTERROR_LEAF_(name, base, code) \
	inline constexpr KTRETURN KTRETURN_##name = code; \
	inline constexpr KTRETURN MASK__KTRETURN_##name = 0xFFFFFFFFu; \
	inline constexpr KTRETURN CODE__KTRETURN_##name = code; \
	class KTERROR_##name : public base \
	{ \
	public: \
		KTERROR_##name(); \
		explicit KTERROR_##name(const char* msg); \
		KTRETURN getCode() const override; \
	};
#define ERROR_TYPE(g, t) KTERROR_LEAF_(g##_##t, KTERROR_##g, KtErrorNumbering::CodeOf(#g, "", #t))
#define ERROR_SUBTYPE(g, s, t) KTERROR_LEAF_(g##_##s##_##t, KTERROR_##g##_##s, KtErrorNumbering::CodeOf(#g, #s, #t))
#include "kt/ErrorList.h"
#undef KTERROR_LEAF_

#endif
