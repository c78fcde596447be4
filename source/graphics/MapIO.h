#ifndef INCLUDED_MAPIO
#define INCLUDED_MAPIO

// The binary map file (".kmp" beside the scenario's ".xml"): a packed
// container with the magic "KTMP" holding, in order,
//   u32  patches per side n (the map has 16 n tiles per side)
//   (16 n + 1)^2 u16 heights, row by row (vertex (x, z) at x + (16 n + 1) z)
//   u32  texture count T, then T strings (u32 byte length + bytes): the
//        terrain texture tags, "" for a tile without texture
//   (16 n)^2 STileDesc records, patch by patch (patch rows, then patch
//        columns), within a patch 16 rows of 16 tiles
// Heights and tiles are copied as raw little-endian blocks.

#include <cstddef>

#include "lib/types.h"

class CMapIO
{
public:
	// The version the writer writes; files of a lower version are refused and
	// higher ones read as this one.
	enum { FILE_VERSION = 5 };

	// The most patches per side of a map that is read (and so may be made
	// and saved): more is damaged data, the largest maps have a few dozen.
	enum { MAX_PATCHES_PER_SIDE = 1024 };

	// One tile record of the file.
	struct STileDesc
	{
		// Index into the texture names.
		u16 m_Tex1Index;
		// Always 0xFFFF; never read.
		u16 m_Tex2Index;
		u32 m_Priority;
	};

	// The record of tile (x, z) in a map of patchesPerSide patches per side.
	static size_t TileRecordIndex(size_t x, size_t z, size_t patchesPerSide)
	{
		return ((z / 16) * patchesPerSide + x / 16) * 256 + (z % 16) * 16 + (x % 16);
	}
};

static_assert(sizeof(CMapIO::STileDesc) == 8, "tile records are copied to and from the file as they stand");

#endif
