#ifndef INCLUDED_DREVOS_EDITINGMESSAGES
#define INCLUDED_DREVOS_EDITINGMESSAGES

// The records of the editor's terrain tools (brush, elevation, painting), its
// environment panel and its cinematic paths, shared byte for byte with the
// user interface library (the layout rules of Messages.h; offsets are checked
// below). Command data records (dN) are owned by their command once sent.

#include <string>
#include <vector>

#include "tools/drevos/GameInterface/Messages.h"

namespace DrevosMessage {

// sCameraPose, the camera placement, is Messages.h's (GetView shares it).

//-----------------------------------------------------------------------------
// Brushes

MESSAGESTRUCT(Brush)
	int width = 0;
	int height = 0;
	Shareable<std::vector<float>> data;	// width x height weights, row by row
};

MESSAGESTRUCT(BrushPreview)
	bool enable = false;
	Position position;
};

//-----------------------------------------------------------------------------
// Elevation: amount in height units (1/732 world unit)

struct dAlterElevation
{
	Position position;
	float amount;
};

struct dSmoothElevation
{
	Position position;
	float amount;
};

struct dFlattenElevation
{
	Position position;
	float amount;
};

//-----------------------------------------------------------------------------
// Terrain painting

struct dPaintTerrain
{
	Position position;
	Shareable<std::wstring> texture;	// the texture's tag
	int priority;	// 0: on top of the neighbours, else beneath them
};

struct dReplaceTerrain
{
	Position position;
	Shareable<std::wstring> texture;
};

struct dFillTerrain
{
	Position position;
	Shareable<std::wstring> texture;
};

QUERYSTRUCT(GetTerrainGroups)
	Shareable<std::vector<std::wstring>> groupNames;
};

struct sTerrainGroupPreview
{
	Shareable<std::wstring> name;
	bool loaded = false;
	int imageWidth = 0;
	int imageHeight = 0;
	Shareable<std::vector<unsigned char>> imageData;	// r, g, b per pixel, row by row
};

}	// namespace DrevosMessage

// Records with Shareable fields travel in lists as they are: their own copies
// are deep.
#define DREVOS_SHAREABLE_RECORD(T) \
	template<> \
	class DrevosMessage::Shareable<DrevosMessage::T, void> \
	{ \
	public: \
		Shareable() {} \
		Shareable(const DrevosMessage::T& value) : m_Value(value) {} \
		const DrevosMessage::T& Unwrap() const { return m_Value; } \
	private: \
		DrevosMessage::T m_Value; \
	};

DREVOS_SHAREABLE_RECORD(sTerrainGroupPreview)

namespace DrevosMessage {

QUERYSTRUCT(GetTerrainGroupPreviews)
	Shareable<std::wstring> groupName;
	int imageWidth = 0;
	int imageHeight = 0;
	Shareable<std::vector<sTerrainGroupPreview>> previews;
};

QUERYSTRUCT(GetTerrainPassabilityClasses)
	Shareable<std::vector<std::wstring>> classNames;
};

//-----------------------------------------------------------------------------
// Environment

struct sEnvironmentSettings
{
	float waterHeight = 0.f;	// fraction of the heightmap's range
	float waterShininess = 0.f;
	float waterWaviness = 0.f;
	float waterMurkiness = 0.f;
	Colour waterColour = Colour(255, 0, 255);
	Colour waterTint = Colour(255, 0, 255);
	Colour reflectionTint = Colour(255, 0, 255);
	float reflectionTintStrength = 0.f;
	float sunRotation = 0.f;	// radians
	float sunElevation = 0.f;
	float sunOverbrightness = 0.f;	// >= 1, the factor on sunColour
	Shareable<std::wstring> lightingModel;
	Shareable<std::wstring> skySet;
	Colour sunColour = Colour(255, 0, 255);
	Colour terrainAmbientColour = Colour(255, 0, 255);
	Colour unitsAmbientColour = Colour(255, 0, 255);
};

QUERYSTRUCT(GetEnvironmentSettings)
	sEnvironmentSettings settings;
};

struct dSetEnvironmentSettings
{
	sEnvironmentSettings settings;
};

QUERYSTRUCT(GetSkySets)
	Shareable<std::vector<std::wstring>> skySets;
};

//-----------------------------------------------------------------------------
// Cinematic paths

struct sCinemaSplineNode
{
	float px, py, pz;
	float rx, ry, rz;
	float t;	// seconds from the previous node; unused on the first
};

struct sCinemaPath
{
	Shareable<std::vector<sCinemaSplineNode>> nodes;
	Shareable<std::wstring> name;
	float reserved = 0.f;
	float timescale = 1.f;
	int mode = 0;
	int growth = 0;
	int switchSetting = 0;
	int style = 0;
};

}	// namespace DrevosMessage

DREVOS_SHAREABLE_RECORD(sCinemaPath)

namespace DrevosMessage {

QUERYSTRUCT(GetCameraInfo)
	sCameraPose info = {};
};

QUERYSTRUCT(GetCinemaPaths)
	Shareable<std::vector<sCinemaPath>> paths;
};

MESSAGESTRUCT(CinemaEvent)
	enum { PLAY = 0, SELECT = 1, SEEK = 2, NONE = 3 };
	Shareable<std::wstring> path;
	int mode = NONE;
	float t = 0.f;
	bool drawCurrent = false;
	bool lines = false;
};

struct dSetCinemaPaths
{
	Shareable<std::vector<sCinemaPath>> paths;
};

}	// namespace DrevosMessage

#endif
