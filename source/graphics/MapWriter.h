#ifndef INCLUDED_MAPWRITER
#define INCLUDED_MAPWRITER

// CMapWriter saves the current world as a scenario: the binary map file
// (MapIO.h) with the terrain, and beside it the scenario XML with the
// environment, the camera, the simulation's settings, startup script and
// entities, and the cinematic paths; CMapReader reads both back.
//
// Both files are written to temporaries (named for the process, so that two
// processes saving one map never share them) and renamed over the old ones
// only when both were written; the old XML is kept aside until the new map
// file is in place. So a failure leaves both old files as they were, never a
// new terrain beside an old XML (or the reverse), and no temporary behind. The camera and the cinema manager may be absent
// (a headless world), and so may the renderer's water and sky managers: their
// sections or values are then left out or empty.

#include <vector>

#include "graphics/MapIO.h"
#include "lib/path.h"

class CCamera;
class CCinemaManager;
class CFilePacker;
class CLightEnv;
class CSimulation2;
class CTerrain;
class CTerrainTextureEntry;
class SkyManager;
class WaterManager;

class CMapWriter : public CMapIO
{
public:
	// Throws KTERROR_File_WriteFailed (logged with the file) when either file
	// cannot be written or put in place; the files that were there then stay
	// as they were.
	void SaveMap(const Path& pathname, CTerrain& terrain, const WaterManager* waterMan, const SkyManager* skyMan,
		const CLightEnv& lightEnv, const CCamera* camera, const CCinemaManager* cinema, CSimulation2& simulation);

	// The scenario XML's text.
	std::string BuildXML(const WaterManager* waterMan, const SkyManager* skyMan, const CLightEnv& lightEnv, const CCamera* camera,
		const CCinemaManager* cinema, CSimulation2& simulation);

	void PackMap(CFilePacker& packer, CTerrain& terrain);
	void PackTerrain(CFilePacker& packer, CTerrain& terrain);

	// The distinct texture entries of the terrain in tile record order (a
	// tile without texture counts as the null entry) and each record's index
	// into them.
	static void EnumTerrainTextures(CTerrain& terrain, std::vector<CTerrainTextureEntry*>& textures, std::vector<STileDesc>& tiles);
};

#endif
