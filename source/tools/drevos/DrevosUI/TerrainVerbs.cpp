// Terrain. The verbs are listed, with what they do, in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <cstddef>
#include <string>
#include <vector>

namespace DrevosUI {

namespace {

// More than the weights of a brush as large as the largest map.
const size_t MAX_BRUSH_WEIGHTS = (size_t)1 << 24;

}	// namespace

// Negative sizes are refused before the cast to size_t, where they would turn into huge counts.
// Zero is let through and gives a brush with no weights.
void Script::VerbBrush(std::istringstream& words)
{
	int width = 0, height = 0;
	float weight = 0.f;
	if (!(words >> width >> height >> weight) || width < 0 || height < 0)
		return Fail("brush needs a width, a height and a weight");
	mBrush* msg = New<mBrush>();
	msg->width = width;
	msg->height = height;
	// A brush of more weights than a map could have goes without them,
	// for the engine to refuse by its size before it reads any.
	const size_t count = (size_t)width * (size_t)height;
	// The limit itself still counts as small enough: 4096 x 4096 is exactly 1 << 24 and is filled,
	// while 4097 x 4096 is sent with its width and height only.
	if (count <= MAX_BRUSH_WEIGHTS)
		msg->data = std::vector<float>(count, weight);
	Send(msg);
}

// The position is required even when the preview is switched off with 0. Any number but 0 switches
// it on.
void Script::VerbBrushPreview(std::istringstream& words)
{
	int enable = 0;
	Position position;
	if (!(words >> enable) || !ReadPosition(words, position))
		return Fail("brush-preview needs 0 or 1 and a position");
	mBrushPreview* msg = New<mBrushPreview>();
	msg->enable = enable != 0;
	msg->position = position;
	Send(msg);
}

void Script::VerbTerrainGroups(std::istringstream& words)
{
	AnswerNames<qGetTerrainGroups>(words, &qGetTerrainGroups::groupNames, "terrain groups");
}

void Script::VerbPassabilityClasses(std::istringstream& words)
{
	AnswerNames<qGetTerrainPassabilityClasses>(words, &qGetTerrainPassabilityClasses::classNames, "passability classes");
}

// Asks for previews of one size and checks both their number and each image. The list is copied
// before the query is deleted, because the checks run after that.
void Script::VerbTerrainPreviews(std::istringstream& words)
{
	std::string group;
	int width = 0, height = 0;
	size_t least = 0;
	if (!(words >> group >> width >> height >> least))
		return Fail("terrain-previews needs a group, a width, a height and the least number of previews");
	qGetTerrainGroupPreviews* query = New<qGetTerrainGroupPreviews>();
	query->groupName = Widen(group);
	query->imageWidth = width;
	query->imageHeight = height;
	Ask(query);
	const std::vector<sTerrainGroupPreview> previews = query->previews.Unwrap();
	Delete(query);
	// Does not return, so the images that did come are still checked when there are too few of
	// them.
	if (previews.size() < least)
		Fail("the group %s has %d previews, not at least %d", group.c_str(), (int)previews.size(), (int)least);
	// An image must have the size asked for and three elements per pixel: 8 x 4 needs 8 * 4 * 3 =
	// 96. The cast makes the product a size_t, the type of the size it is compared with.
	for (const sTerrainGroupPreview& preview : previews)
		if (preview.imageWidth != width || preview.imageHeight != height
			|| preview.imageData.Unwrap().size() != (size_t)width * height * 3)
			Fail("the preview of %ls is not %d x %d", preview.name.Unwrap().c_str(), width, height);
}

// Shared by alter, smooth and flatten. D must have the fields position and amount, and has to be
// the record that belongs to the command's name, since the two are passed separately and nothing
// here compares them. The same name opens the failure text, which therefore says "AlterElevation
// needs" and not "alter needs".
template<typename D>
void Script::Elevation(std::istringstream& words, const char* command)
{
	Position position;
	float amount = 0.f;
	if (!ReadPosition(words, position) || !(words >> amount))
		return Fail("%s needs a position and an amount", command);
	D* data = New<D>();
	data->position = position;
	data->amount = amount;
	Command(command, data);
}

void Script::VerbAlter(std::istringstream& words)
{
	Elevation<dAlterElevation>(words, "AlterElevation");
}

void Script::VerbSmooth(std::istringstream& words)
{
	Elevation<dSmoothElevation>(words, "SmoothElevation");
}

void Script::VerbFlatten(std::istringstream& words)
{
	Elevation<dFlattenElevation>(words, "FlattenElevation");
}

// Has its own body because of the priority, a field that the Texture template does not fill. The
// words are all read before New, so a broken line creates no record.
void Script::VerbPaint(std::istringstream& words)
{
	Position position;
	std::string texture;
	int priority = 0;
	if (!ReadPosition(words, position) || !(words >> texture >> priority))
		return Fail("paint needs a position, a texture and a priority");
	dPaintTerrain* data = New<dPaintTerrain>();
	data->position = position;
	data->texture = Widen(texture);
	data->priority = priority;
	Command("PaintTerrain", data);
}

// The counterpart of Elevation for replace and fill: D needs position and texture, and must match
// the command's name. The texture is one word, so its name cannot contain blanks.
template<typename D>
void Script::Texture(std::istringstream& words, const char* command)
{
	Position position;
	std::string texture;
	if (!ReadPosition(words, position) || !(words >> texture))
		return Fail("%s needs a position and a texture", command);
	D* data = New<D>();
	data->position = position;
	data->texture = Widen(texture);
	Command(command, data);
}

void Script::VerbReplace(std::istringstream& words)
{
	Texture<dReplaceTerrain>(words, "ReplaceTerrain");
}

void Script::VerbFill(std::istringstream& words)
{
	Texture<dFillTerrain>(words, "FillTerrain");
}

}	// namespace DrevosUI
