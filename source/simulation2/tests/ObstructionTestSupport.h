#ifndef INCLUDED_OBSTRUCTIONTESTSUPPORT
#define INCLUDED_OBSTRUCTIONTESTSUPPORT

// Helpers of the obstruction tests: a filter that considers every shape, and
// obstruction grids as text.

#include <string>

#include "simulation2/components/ICmpObstructionManager.h"
#include "simulation2/helpers/Grid.h"

class AcceptAllFilter : public IObstructionTestFilter
{
public:
	bool Allowed(u32, u8, u32) const override { return true; }
};

// One line of digits per row, row 0 first.
inline std::string GridText(const Grid<u8>& grid)
{
	std::string out;
	for (int j = 0; j < grid.m_H; ++j)
	{
		for (int i = 0; i < grid.m_W; ++i)
			out += (char)('0' + grid.get(i, j));
		out += '\n';
	}
	return out;
}

// A 16-tile map (bounds 0 to 64) whose only blocking shape covers tiles 7 and
// 8 both ways and, grown by 3.0, tiles 6 to 9: the three-tile border is 7.
inline const char* CentreBlockGrid16()
{
	return
		"7777777777777777\n"
		"7777777777777777\n"
		"7777777777777777\n"
		"7770000000000777\n"
		"7770000000000777\n"
		"7770000000000777\n"
		"7770002222000777\n"
		"7770002332000777\n"
		"7770002332000777\n"
		"7770002222000777\n"
		"7770000000000777\n"
		"7770000000000777\n"
		"7770000000000777\n"
		"7777777777777777\n"
		"7777777777777777\n"
		"7777777777777777\n";
}

#endif
