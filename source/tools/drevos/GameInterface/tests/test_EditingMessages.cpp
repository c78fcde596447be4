// The records are read by the user interface library at fixed byte offsets.

#include <cstddef>

#include "tools/drevos/GameInterface/EditingMessages.h"
using namespace DrevosMessage;
// The semicolon is part of the macro, so several checks can share a line. The stringised type and
// field name the culprit when one fails, as in "mBrush.width". The checks need no test run: a
// moved field stops the build.
#define AT(T, f, o) static_assert(offsetof(T, f) == o, #T "." #f);
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// IMessage has virtual functions, so a message's own fields start at 8, after the pointer to them.
AT(mBrush, width, 8) AT(mBrush, height, 12) AT(mBrush, data, 16)
AT(mBrushPreview, enable, 8) AT(mBrushPreview, position, 12)
AT(dAlterElevation, amount, 16)
AT(dPaintTerrain, texture, 16) AT(dPaintTerrain, priority, 32)
AT(qGetTerrainGroups, groupNames, 16)
AT(sTerrainGroupPreview, loaded, 16) AT(sTerrainGroupPreview, imageWidth, 20) AT(sTerrainGroupPreview, imageHeight, 24) AT(sTerrainGroupPreview, imageData, 32)
static_assert(sizeof(sTerrainGroupPreview) == 48, "");
// A gap in the numbers is padding: the colours from 16 to 22 are three bytes apart, while
// reflectionTintStrength waits for the next multiple of four, 28.
AT(qGetTerrainGroupPreviews, groupName, 16) AT(qGetTerrainGroupPreviews, imageWidth, 32) AT(qGetTerrainGroupPreviews, imageHeight, 36) AT(qGetTerrainGroupPreviews, previews, 40)
AT(sEnvironmentSettings, waterColour, 16) AT(sEnvironmentSettings, waterTint, 19) AT(sEnvironmentSettings, reflectionTint, 22) AT(sEnvironmentSettings, reflectionTintStrength, 28) AT(sEnvironmentSettings, sunRotation, 32) AT(sEnvironmentSettings, sunOverbrightness, 40) AT(sEnvironmentSettings, lightingModel, 48) AT(sEnvironmentSettings, skySet, 64) AT(sEnvironmentSettings, sunColour, 80) AT(sEnvironmentSettings, unitsAmbientColour, 86)
static_assert(sizeof(sEnvironmentSettings) == 96, "");
AT(qGetEnvironmentSettings, settings, 16)
static_assert(sizeof(sCinemaSplineNode) == 28, "");
// The size is checked beside the offsets because it is the step from one record to the next in an
// array.
AT(sCinemaPath, name, 16) AT(sCinemaPath, reserved, 32) AT(sCinemaPath, timescale, 36) AT(sCinemaPath, mode, 40) AT(sCinemaPath, growth, 44) AT(sCinemaPath, switchSetting, 48) AT(sCinemaPath, style, 52)
static_assert(sizeof(sCinemaPath) == 56, "");
AT(mCinemaEvent, path, 8) AT(mCinemaEvent, mode, 24) AT(mCinemaEvent, t, 28) AT(mCinemaEvent, drawCurrent, 32) AT(mCinemaEvent, lines, 33)
AT(qGetCameraInfo, info, 16)
