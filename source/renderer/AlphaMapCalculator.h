#ifndef INCLUDED_ALPHAMAPCALCULATOR
#define INCLUDED_ALPHAMAPCALCULATOR

/*
CAlphaMapCalculator: which of the 14 blend masks (AlphaMapComposite.h) draws
a neighbour's texture over a tile, and how the mask is turned.

A shape has one element per neighbour of the tile (0: -x, then around: 1 -x-z,
2 -z, 3 +x-z, 4 +x, 5 +x+z, 6 +z, 7 -x+z): 1 where the neighbour does not
carry the blended texture (also outside the map), 0 where it does. The result
is the mask number, or -1 when nothing is to be drawn, with the BLEND_ flags
of the mirroring and rotation that turn the mask's own shape into this one.
Template tables are tried in a fixed order, so the answer is deterministic.
*/

enum
{
	BLEND_FLIP_V = 1,
	BLEND_FLIP_U = 2,
	BLEND_ROT_90 = 4,
	BLEND_ROT_180 = 8,
	BLEND_ROT_270 = 16
};

namespace CAlphaMapCalculator
{
	struct BlendShape8
	{
		int m_Data[8];
		int& operator[](int i) { return m_Data[i]; }
		int operator[](int i) const { return m_Data[i]; }
		bool operator==(const BlendShape8& other) const;
	};

	struct BlendShape4
	{
		int m_Data[4];
		int& operator[](int i) { return m_Data[i]; }
		int operator[](int i) const { return m_Data[i]; }
		bool operator==(const BlendShape4& other) const;
	};

	int Calculate(const BlendShape8& shape, unsigned& flags);

	// Whether the shape is the template under a rotation and mirroring,
	// adding that transform's flags (flags change only on a match).
	bool MatchBlendShape(const BlendShape8& templ, const BlendShape8& shape, unsigned& flags);
	bool MatchBlendShape(const BlendShape4& templ, const BlendShape4& shape, unsigned& flags);
	bool MatchBlendShapeFlipped(const BlendShape8& templ, const BlendShape8& shape, unsigned& flags);
	bool MatchBlendShapeFlipped(const BlendShape4& templ, const BlendShape4& shape, unsigned& flags);
}

#endif
