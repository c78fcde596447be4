/*
 * Finds the blend mask for a tile by comparing the neighbour shape with tables of template shapes.
 * Calculate counts the ones, settles the trivial counts itself, and otherwise hands the shape to
 * Match with the table for that count; shapes without a set corner are first cut down to their
 * four edge neighbours. Match walks the table through MatchBlendShape, which tries up to twelve
 * variants of a template: four rotations, each plain and mirrored two ways. The flags word runs
 * through all of this: Calculate clears it, and only a successful comparison adds bits to it. The
 * same templates serve both shape sizes, with SOrders8 or SOrders4 supplying the index orders.
 */
#include "renderer/AlphaMapCalculator.h"

#include <cstddef>

namespace CAlphaMapCalculator
{

bool BlendShape8::operator==(const BlendShape8& other) const
{
	for (int i = 0; i < 8; ++i)
		if (m_Data[i] != other.m_Data[i])
			return false;
	return true;
}

bool BlendShape4::operator==(const BlendShape4& other) const
{
	for (int i = 0; i < 4; ++i)
		if (m_Data[i] != other.m_Data[i])
			return false;
	return true;
}

namespace
{
	// One template shape and the mask number that draws it; the mask's own picture corresponds to
	// the template without any turning.
	template<typename Shape>
	struct SEntry
	{
		Shape shape;
		int map;
	};

	// These tables hold edge neighbours only, in the order -x, -z, +x, +z, which are elements 0,
	// 2, 4 and 6 of the full shape.
	const SEntry<BlendShape4> Blends1Neighbour[] = { { { { 1, 0, 0, 0 } }, 12 } };
	const SEntry<BlendShape4> Blends2Neighbour[] = { { { { 0, 1, 1, 0 } }, 7 }, { { { 1, 0, 1, 0 } }, 10 } };
	const SEntry<BlendShape4> Blends3Neighbour[] = { { { { 1, 1, 1, 0 } }, 4 } };

	// The tables for eight elements are used when at least one corner element is set. A table must
	// hold only templates with its own count of ones, since turning a shape never changes that
	// count.
	const SEntry<BlendShape8> Blends2Neighbour8[] = {
		{ { { 1, 1, 0, 0, 0, 0, 0, 0 } }, 12 }, { { { 1, 0, 0, 0, 0, 1, 0, 0 } }, 12 },
		{ { { 0, 1, 0, 1, 0, 0, 0, 0 } }, 0 }, { { { 0, 1, 0, 0, 0, 1, 0, 0 } }, 0 }
	};
	const SEntry<BlendShape8> Blends3Neighbour8[] = {
		{ { { 1, 1, 0, 0, 1, 0, 0, 0 } }, 10 }, { { { 1, 1, 0, 0, 0, 0, 0, 1 } }, 12 },
		{ { { 1, 1, 1, 0, 0, 0, 0, 0 } }, 1 }, { { { 0, 1, 1, 0, 1, 0, 0, 0 } }, 7 },
		{ { { 0, 0, 1, 0, 1, 0, 1, 0 } }, 4 }, { { { 1, 1, 0, 0, 0, 1, 0, 0 } }, 12 },
		{ { { 1, 1, 0, 1, 0, 0, 0, 0 } }, 12 }, { { { 0, 0, 1, 0, 1, 0, 0, 1 } }, 7 },
		{ { { 1, 0, 0, 1, 0, 1, 0, 0 } }, 12 }, { { { 0, 1, 0, 1, 0, 1, 0, 0 } }, 0 }
	};
	const SEntry<BlendShape8> Blends4Neighbour8[] = {
		{ { { 1, 1, 0, 0, 1, 0, 0, 1 } }, 10 }, { { { 1, 1, 0, 1, 1, 0, 0, 0 } }, 10 },
		{ { { 1, 1, 0, 0, 1, 1, 0, 0 } }, 10 }, { { { 1, 1, 0, 1, 0, 0, 0, 1 } }, 12 },
		{ { { 0, 1, 1, 0, 1, 1, 0, 0 } }, 7 }, { { { 1, 1, 1, 1, 0, 0, 0, 0 } }, 1 },
		{ { { 1, 1, 1, 0, 1, 0, 0, 0 } }, 3 }, { { { 0, 0, 1, 0, 1, 1, 0, 1 } }, 7 },
		{ { { 1, 0, 1, 0, 1, 1, 0, 0 } }, 4 }, { { { 1, 1, 1, 0, 0, 1, 0, 0 } }, 1 },
		{ { { 1, 1, 0, 1, 0, 1, 0, 0 } }, 12 }, { { { 0, 1, 0, 1, 0, 1, 0, 1 } }, 0 }
	};
	const SEntry<BlendShape8> Blends5Neighbour8[] = {
		{ { { 1, 1, 1, 1, 1, 0, 0, 0 } }, 2 }, { { { 1, 1, 1, 1, 0, 0, 0, 1 } }, 1 },
		{ { { 1, 1, 1, 0, 1, 0, 0, 1 } }, 3 }, { { { 1, 1, 1, 0, 1, 0, 1, 0 } }, 11 },
		{ { { 1, 1, 1, 0, 0, 1, 0, 1 } }, 1 }, { { { 1, 1, 0, 1, 1, 1, 0, 0 } }, 10 },
		{ { { 1, 1, 1, 0, 1, 1, 0, 0 } }, 3 }, { { { 1, 0, 1, 0, 1, 1, 0, 1 } }, 4 },
		{ { { 1, 1, 0, 1, 0, 1, 0, 1 } }, 12 }, { { { 0, 1, 1, 0, 1, 1, 0, 1 } }, 7 }
	};
	const SEntry<BlendShape8> Blends6Neighbour8[] = {
		{ { { 1, 1, 1, 1, 1, 1, 0, 0 } }, 2 }, { { { 1, 1, 1, 1, 1, 0, 1, 0 } }, 8 },
		{ { { 1, 1, 1, 1, 0, 1, 0, 1 } }, 1 }, { { { 1, 1, 1, 0, 1, 1, 1, 0 } }, 6 },
		{ { { 1, 1, 1, 0, 1, 1, 0, 1 } }, 3 }, { { { 1, 1, 0, 1, 1, 1, 0, 1 } }, 10 }
	};
	const SEntry<BlendShape8> Blends7Neighbour8[] = {
		{ { { 1, 1, 1, 1, 1, 1, 0, 1 } }, 2 }, { { { 1, 1, 1, 1, 1, 1, 1, 0 } }, 9 }
	};

	// The first entry the shape matches, or 13 ("blendbad.png").
	template<typename Shape, size_t N>
	int Match(const SEntry<Shape> (&table)[N], const Shape& shape, unsigned& flags)
	{
		// A failed entry leaves flags untouched, so the next one starts from the same value, and a
		// shape that matches nothing gives 13 with no flags from Calculate.
		for (const SEntry<Shape>& entry : table)
			if (MatchBlendShape(entry.shape, shape, flags))
				return entry.map;
		return 13;
	}

	// Element i of the result comes from element order[i] of the source. With rot90, r[2] = t[0],
	// so a one at -x moves to -z.
	BlendShape8 Permute(const BlendShape8& t, const int (&order)[8])
	{
		BlendShape8 r;
		for (int i = 0; i < 8; ++i)
			r[i] = t[order[i]];
		return r;
	}

	BlendShape4 Permute(const BlendShape4& t, const int (&order)[4])
	{
		BlendShape4 r;
		for (int i = 0; i < 4; ++i)
			r[i] = t[order[i]];
		return r;
	}

	// The rotations by a quarter, a half and three quarters, and the two
	// mirrorings, of each form.
	struct SOrders8
	{
		static constexpr int rot90[8] = { 6, 7, 0, 1, 2, 3, 4, 5 };
		static constexpr int rot180[8] = { 4, 5, 6, 7, 0, 1, 2, 3 };
		static constexpr int rot270[8] = { 2, 3, 4, 5, 6, 7, 0, 1 };
		// Mirroring in x swaps elements 0 and 4, 1 and 3, 5 and 7, and leaves -z and +z in place.
		static constexpr int flipU[8] = { 4, 3, 2, 1, 0, 7, 6, 5 };
		// Mirroring in z swaps elements 2 and 6, 1 and 7, 3 and 5, and leaves -x and +x in place.
		static constexpr int flipV[8] = { 0, 7, 6, 5, 4, 3, 2, 1 };
	};
	struct SOrders4
	{
		static constexpr int rot90[4] = { 3, 0, 1, 2 };
		static constexpr int rot180[4] = { 2, 3, 0, 1 };
		static constexpr int rot270[4] = { 1, 2, 3, 0 };
		static constexpr int flipU[4] = { 2, 1, 0, 3 };
		static constexpr int flipV[4] = { 0, 3, 2, 1 };
	};

	template<typename Orders, typename Shape>
	bool MatchFlipped(const Shape& t, const Shape& shape, unsigned& flags)
	{
		// The plain shape goes first, so a symmetric shape gets no needless mirror flag.
		if (shape == t)
			return true;
		if (shape == Permute(t, Orders::flipU))
		{
			flags |= BLEND_FLIP_U;
			return true;
		}
		if (shape == Permute(t, Orders::flipV))
		{
			flags |= BLEND_FLIP_V;
			return true;
		}
		return false;
	}

	// Tries the rotations in rising order, each with its mirrorings, and stops at the first match.
	// For example, edges { 0, 0, 1, 0 } against { 1, 0, 0, 0 } give BLEND_FLIP_U, because that
	// mirroring is tried before the half turn. The flags must come in as 0, since a nonzero value
	// is read below as a mirrored match.
	template<typename Orders, typename Shape>
	bool MatchRotated(const Shape& t, const Shape& shape, unsigned& flags)
	{
		if (MatchFlipped<Orders>(t, shape, flags))
			return true;
		// A mirrored match turns the other way round.
		if (MatchFlipped<Orders>(Permute(t, Orders::rot90), shape, flags))
		{
			// For example, the shape { 0, 1, 1, 0, 0, 0, 0, 0 } matches { 1, 1, 0, 0, 0, 0, 0, 0 }
			// after rot90 and flipU, so the flags become BLEND_FLIP_U | BLEND_ROT_270.
			flags |= flags ? BLEND_ROT_270 : BLEND_ROT_90;
			return true;
		}
		if (MatchFlipped<Orders>(Permute(t, Orders::rot180), shape, flags))
		{
			// A half turn is the same in both directions, so mirroring makes no difference here.
			flags |= BLEND_ROT_180;
			return true;
		}
		if (MatchFlipped<Orders>(Permute(t, Orders::rot270), shape, flags))
		{
			flags |= flags ? BLEND_ROT_90 : BLEND_ROT_270;
			return true;
		}
		return false;
	}
}

// Compares with the template as it stands and its two mirrorings, without any rotation.
bool MatchBlendShapeFlipped(const BlendShape8& templ, const BlendShape8& shape, unsigned& flags)
{
	return MatchFlipped<SOrders8>(templ, shape, flags);
}

bool MatchBlendShapeFlipped(const BlendShape4& templ, const BlendShape4& shape, unsigned& flags)
{
	return MatchFlipped<SOrders4>(templ, shape, flags);
}

bool MatchBlendShape(const BlendShape8& templ, const BlendShape8& shape, unsigned& flags)
{
	return MatchRotated<SOrders8>(templ, shape, flags);
}

bool MatchBlendShape(const BlendShape4& templ, const BlendShape4& shape, unsigned& flags)
{
	return MatchRotated<SOrders4>(templ, shape, flags);
}

int Calculate(const BlendShape8& shape, unsigned& flags)
{
	// Cleared before anything else because MatchRotated relies on it, and so that the early
	// returns report no transform.
	flags = 0;
	int n = 0;
	for (int i = 0; i < 8; ++i)
		n += shape[i];

	if (n == 0)
		return 0;
	if (n == 8)
		return -1;

	// The corners are all 0 here, so the four edges describe the shape completely. For example, a
	// single one at -z gives edges { 0, 1, 0, 0 }, which is mask 12 with BLEND_ROT_90.
	if (n <= 4 && shape[1] == 0 && shape[3] == 0 && shape[5] == 0 && shape[7] == 0)
	{
		const BlendShape4 edges = { { shape[0], shape[2], shape[4], shape[6] } };
		switch (n)
		{
		case 1:
			return Match(Blends1Neighbour, edges, flags);
		case 2:
			return Match(Blends2Neighbour, edges, flags);
		case 3:
			return Match(Blends3Neighbour, edges, flags);
		// Four ones without a corner means that all four edges are set, which looks the same under
		// every turn.
		default:
			return 5;
		}
	}

	switch (n)
	{
	// A single one must be at a corner here, since a single edge was handled above.
	case 1:
		return 0;
	case 2:
		return Match(Blends2Neighbour8, shape, flags);
	case 3:
		return Match(Blends3Neighbour8, shape, flags);
	case 4:
		return Match(Blends4Neighbour8, shape, flags);
	case 5:
		return Match(Blends5Neighbour8, shape, flags);
	case 6:
		return Match(Blends6Neighbour8, shape, flags);
	// Only a count of 7 is left, as 0 and 8 returned early.
	default:
		return Match(Blends7Neighbour8, shape, flags);
	}
}

}
