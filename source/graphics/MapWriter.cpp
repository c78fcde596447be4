/*
 * Turns the running world into the two texts of a scenario and swaps them in for the old ones.
 * SaveMap drives it: BuildXML returns the XML as a string, and PackMap fills the packer through
 * PackTerrain, which gets its texture list and tile records from EnumTerrainTextures. Nothing
 * reaches the disk until both are complete in memory. The temporaries are then written through the
 * VFS, but the swap uses plain renames on real paths, so the VFS has to be told afterwards which
 * names changed.
 */
#include "graphics/MapWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/LightEnv.h"
#include "graphics/Patch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainTextureEntry.h"
#include "kt/CLogger.h"
#include "kt/Errors.h"
#include "kt/FilePacker.h"
#include "kt/Filesystem.h"
#include "kt/XML/XMLWriter.h"
#include "lib/debug.h"
#include "renderer/SkyManager.h"
#include "renderer/WaterManager.h"
#include "lib/file/common/wfilesystem.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/system/CmpPtr.h"

namespace
{

// Gives the place on disk behind a VFS path. False means the VFS knows none, and SaveMap then
// gives up before any old file has moved.
bool RealPathOf(const Path& pathname, Path& realPath)
{
	if (g_VFS->GetRealPath(pathname, realPath) == INFO::OK)
		return true;
	return false;
}

void RemoveTemporary(const Path& pathname)
{
	// Can be called for a temporary that was never written: without a real path nothing is
	// unlinked, and the result of the unlink is ignored. The VFS entry is invalidated last, once
	// the file is gone from disk.
	Path realPath;
	if (g_VFS->GetRealPath(pathname, realPath) == INFO::OK)
		wunlink(realPath);
	g_VFS->Invalidate(pathname);
}

// A scenario holds no number that is not finite: the reader would take it for
// another. Such a value is written as 0, and said.
float Finite(const char* element, float value)
{
	if (std::isfinite(value))
		return value;
	LOGWARNING(L"CMapWriter: %hs holds %g, which is written as 0", element, value);
	return 0.f;
}

void WriteRGB(XMLWriter_File& file, const char* name, const CVector3D& colour)
{
	// The element object keeps the element open for its own lifetime, so the attributes below must
	// be written before the function returns.
	XMLWriter_Element element(file, name);
	file.ElementAttribute("r", Finite(name, colour.X), false);
	file.ElementAttribute("g", Finite(name, colour.Y), false);
	file.ElementAttribute("b", Finite(name, colour.Z), false);
}

void WriteXYZ(XMLWriter_File& file, const char* name, const CVector3D& v)
{
	XMLWriter_Element element(file, name);
	file.ElementAttribute("x", Finite(name, v.X), false);
	file.ElementAttribute("y", Finite(name, v.Y), false);
	file.ElementAttribute("z", Finite(name, v.Z), false);
}

bool IsFinite(const CMatrix3D& m)
{
	// One bad value among the 16 rejects the whole matrix, since position and both angles are all
	// derived from it.
	for (int i = 0; i < 16; ++i)
		if (!std::isfinite(m[i]))
			return false;
	return true;
}

}

void CMapWriter::SaveMap(const Path& pathname, CTerrain& terrain, const WaterManager* waterMan, const SkyManager* skyMan,
	const CLightEnv& lightEnv, const CCamera* camera, const CCinemaManager* cinema, CSimulation2& simulation)
{
	// The XML shares the map's name and differs only in its extension. For process 4321, "a.kmp"
	// gives the temporaries "a.kmp.4321.tmp" and "a.xml.4321.tmp".
	const Path pathnameXML = pathname.ChangeExtension(L".xml");
	// Unique to the process, so that two editors saving the same map never
	// write into each other's temporaries.
	const std::wstring suffix = L"." + std::to_wstring((long)getpid()) + L".tmp";
	const Path temporary = Path(pathname.string() + suffix);
	const Path temporaryXML = Path(pathnameXML.string() + suffix);

	// Both contents are built before the first write, so an exception thrown while reading the
	// world leaves nothing on disk to clean up.
	const std::string text = BuildXML(waterMan, skyMan, lightEnv, camera, cinema, simulation);
	CFilePacker packer(FILE_VERSION, "KTMP");
	PackMap(packer, terrain);

	// Whatever fails, no temporary is left behind.
	const auto fail = [&](const wchar_t* what) {
		// This lambda always ends in a throw, so code after a call to it may assume that the step
		// succeeded. It removes both temporaries whichever step failed, even if one does not exist
		// yet.
		RemoveTemporary(temporary);
		RemoveTemporary(temporaryXML);
		LOGERROR(L"CMapWriter: %ls %ls; the scenario's files are as they were", pathname.string().c_str(), what);
		throw KTERROR_File_WriteFailed();
	};
	try
	{
		packer.Write(temporary);
	}
	catch (const KTERROR_File_WriteFailed&)
	{
		fail(L"could not be written");
	}
	// The memory comes from new[], so the pointer needs the array deleter; the default one of
	// shared_ptr<u8> would use plain delete.
	std::shared_ptr<u8> buffer(new u8[text.size()], std::default_delete<u8[]>());
	std::copy(text.begin(), text.end(), buffer.get());
	if (g_VFS->CreateFile(temporaryXML, buffer, text.size()) != INFO::OK)
		fail(L"could not be written (its XML)");

	// Both are written: only now do they replace the old pair. The old XML
	// is kept aside until the new map file is in place, so that a map file
	// that cannot be replaced leaves the old pair whole.
	Path realTemporary, realTemporaryXML;
	if (!RealPathOf(temporary, realTemporary) || !RealPathOf(temporaryXML, realTemporaryXML))
		fail(L"could not be written (no folder on disk)");
	// The final names are formed in the folder where the temporaries landed, so each rename stays
	// inside one directory and never has to cross file systems. Filename() of the original path
	// carries no process suffix.
	const Path realMap = realTemporary.Parent() / pathname.Filename();
	const Path realXML = realTemporaryXML.Parent() / pathnameXML.Filename();
	const Path keptXML = Path(realXML.string() + L"." + std::to_wstring((long)getpid()) + L".old");
	bool hadXML = true;
	// First of three renames: old XML to its kept name, new XML into place, new map file into
	// place. The map file comes last because replacing it is the step that cannot be undone here:
	// its old content is not kept.
	if (wrename(realXML, keptXML) != 0)
	{
		// ENOENT means there was no XML to keep, as on the first save under this name. Any other
		// error stops here, with nothing moved yet and so nothing to restore.
		if (errno != ENOENT)
			fail(L"could not replace the old scenario (its XML cannot be moved)");
		hadXML = false;
	}
	// Puts the old XML back; only a folder that stops renaming in between
	// could keep it from going back, and then the user learns where it is.
	const auto restoreXML = [&] {
		// Without an old XML, going back means deleting the new one, or it would stand beside a
		// map file it does not belong to.
		if (!hadXML)
			wunlink(realXML);
		else if (wrename(keptXML, realXML) != 0)
			LOGERROR(L"CMapWriter: the old XML of %ls could not be put back; it is kept as %ls", pathname.string().c_str(),
				keptXML.string().c_str());
		g_VFS->Invalidate(pathnameXML);
	};
	if (wrename(realTemporaryXML, realXML) != 0)
	{
		// The new XML did not get into place, so if there was no old one there is nothing to
		// delete or put back.
		if (hadXML)
			restoreXML();
		fail(L"could not replace the old scenario (its XML)");
	}
	if (wrename(realTemporary, realMap) != 0)
	{
		restoreXML();
		fail(L"could not replace the old scenario (its map file)");
	}
	// Until the map file was in place this was the only copy of the old XML, so it must not be
	// deleted any earlier.
	if (hadXML)
		wunlink(keptXML);
	// The renames went past the VFS: two names have vanished and two now have new content.
	for (const Path& p : { temporary, temporaryXML, pathname, pathnameXML })
		g_VFS->Invalidate(p);
}

void CMapWriter::PackMap(CFilePacker& packer, CTerrain& terrain)
{
	PackTerrain(packer, terrain);
}

void CMapWriter::EnumTerrainTextures(CTerrain& terrain, std::vector<CTerrainTextureEntry*>& textures, std::vector<STileDesc>& tiles)
{
	const size_t patches = (size_t)terrain.GetPatchesPerSide();
	const size_t tilesPerSide = patches * PATCH_SIZE;
	// One record per tile of the square terrain; the loops below visit each tile once.
	tiles.resize(tilesPerSide * tilesPerSide);
	textures.clear();
	for (size_t z = 0; z < tilesPerSide; ++z)
		for (size_t x = 0; x < tilesPerSide; ++x)
		{
			const CMiniPatch* tile = terrain.GetTile(x, z);
			CTerrainTextureEntry* entry = tile->GetTextureEntry();
			// Indices are 16 bits and 0xFFFF marks the unused second index:
			// the search stops after 0xFFFE entries.
			size_t index = 0;
			// Textures are numbered by first appearance in the row-by-row scan. Tiles with entries
			// A, A, B, A get the indices 0, 0, 1, 0 and the list A, B. For the first tile the list
			// is empty, so the search ends at once and the entry is added as 0.
			const size_t searched = std::min(textures.size(), (size_t)0xFFFE);
			while (index < searched && textures[index] != entry)
				++index;
			if (index == searched)
			{
				index = textures.size();
				textures.push_back(entry);
			}
			STileDesc& desc = tiles[TileRecordIndex(x, z, patches)];
			desc.m_Tex1Index = (u16)index;
			desc.m_Tex2Index = 0xFFFF;
			desc.m_Priority = (u32)tile->GetPriority();
		}
}

void CMapWriter::PackTerrain(CFilePacker& packer, CTerrain& terrain)
{
	const size_t patches = (size_t)terrain.GetPatchesPerSide();
	// The order of the pack calls is the file's layout: patches per side, heights, texture count,
	// texture names, tile records. Changing it means changing the reader and FILE_VERSION too.
	packer.PackSize(patches);
	const size_t vertices = (size_t)terrain.GetVerticesPerSide();
	packer.PackRaw(terrain.GetHeightMap(), vertices * vertices * sizeof(u16));

	std::vector<CTerrainTextureEntry*> textures;
	std::vector<STileDesc> tiles;
	EnumTerrainTextures(terrain, textures, tiles);

	packer.PackSize(textures.size());
	// A null entry is packed as an empty name instead of being skipped, because the tile records
	// refer to textures by position and later indices would shift.
	for (CTerrainTextureEntry* entry : textures)
		packer.PackString(entry ? entry->GetTag() : CStr8());
	// The records are copied as they lie in memory, so the layout of STileDesc is part of the file
	// format.
	packer.PackRaw(tiles.data(), tiles.size() * sizeof(STileDesc));
}

std::string CMapWriter::BuildXML(const WaterManager* waterMan, const SkyManager* skyMan, const CLightEnv& lightEnv,
	const CCamera* camera, const CCinemaManager* cinema, CSimulation2& simulation)
{
	// The scope below closes the Scenario element before GetOutput is called at the end. The inner
	// braces do the same for their own elements.
	XMLWriter_File file;
	file.m_PrettyPrint = true;
	{
		XMLWriter_Element scenario(file, "Scenario");
		// The same version constant goes into the header of the binary file, so the two files of a
		// pair agree.
		file.ElementAttribute("version", (int)FILE_VERSION, false);

		const std::wstring& script = simulation.GetStartupScript();
		if (!script.empty())
		{
			XMLWriter_Element scriptElement(file, "Script");
			scriptElement.Text(script.c_str(), true);
		}

		{
			XMLWriter_Element environment(file, "Environment");
			file.ElementAttribute("LightingModel", lightEnv.GetLightingModel(), true);
			if (skyMan)
				file.ElementAttribute("SkySet", skyMan->GetSkySet(), true);
			WriteRGB(file, "SunColour", lightEnv.m_SunColor);
			{
				XMLWriter_Element element(file, "SunElevation");
				file.ElementAttribute("angle", Finite("SunElevation", lightEnv.GetElevation()), false);
			}
			{
				XMLWriter_Element element(file, "SunRotation");
				file.ElementAttribute("angle", Finite("SunRotation", lightEnv.GetRotation()), false);
			}
			WriteRGB(file, "TerrainAmbientColour", lightEnv.m_TerrainAmbientColor);
			WriteRGB(file, "UnitsAmbientColour", lightEnv.m_UnitsAmbientColor);
			{
				XMLWriter_Element water(file, "Water");
				XMLWriter_Element body(file, "WaterBody");
				file.ElementAttribute("Type", "default", true);
				if (waterMan)
					WriteRGB(file, "Colour", CVector3D(waterMan->m_WaterColor.r, waterMan->m_WaterColor.g, waterMan->m_WaterColor.b));
				// The water's height is taken from the simulation, not the renderer, so it is
				// saved even when there is no water manager.
				CmpPtr<ICmpWaterManager> cmpWaterMan(simulation, SYSTEM_ENTITY);
				ENSURE(cmpWaterMan);
				if (cmpWaterMan)
					file.ElementAttribute("Height", CFixed::FromFloat(cmpWaterMan->GetExactWaterLevel(0.f, 0.f)), true);
				// The water's looks belong to the renderer's water manager,
				// which a headless world does not have.
				if (waterMan)
				{
					file.ElementAttribute("Shininess", Finite("Shininess", waterMan->m_Shininess), true);
					file.ElementAttribute("Waviness", Finite("Waviness", waterMan->m_Waviness), true);
					file.ElementAttribute("Murkiness", Finite("Murkiness", waterMan->m_Murkiness), true);
					WriteRGB(file, "Tint", CVector3D(waterMan->m_WaterTint.r, waterMan->m_WaterTint.g, waterMan->m_WaterTint.b));
					WriteRGB(file, "ReflectionTint",
						CVector3D(waterMan->m_ReflectionTint.r, waterMan->m_ReflectionTint.g, waterMan->m_ReflectionTint.b));
					file.ElementAttribute("ReflectionTintStrength", Finite("ReflectionTintStrength", waterMan->m_ReflectionTintStrength), true);
				}
			}
		}

		// A camera lost to numbers that are not finite is left out: the
		// load then places the camera by the player's start.
		if (camera && IsFinite(camera->m_Orientation))
		{
			XMLWriter_Element cameraElement(file, "Camera");
			const CMatrix3D& orientation = camera->m_Orientation;
			// The view direction gives both angles. Looking along +Z gives rotation 0, along +X a
			// quarter turn (about 1.571).
			const CVector3D in = orientation.GetIn();
			WriteXYZ(file, "Position", orientation.GetTranslation());
			{
				XMLWriter_Element element(file, "Rotation");
				file.ElementAttribute("angle", std::atan2(in.X, in.Z), false);
			}
			{
				XMLWriter_Element element(file, "Declination");
				// The angle from straight up, less a quarter turn: 0 for a level view and positive
				// when looking down. For a direction of (0, -0.707, 0.707) it is 2.356 - 1.571 =
				// 0.785, which is 45 degrees down.
				file.ElementAttribute("angle", std::atan2(std::sqrt(in.X * in.X + in.Z * in.Z), in.Y) - (float)M_PI / 2, false);
			}
		}

		const std::string settings = simulation.GetMapSettingsString();
		if (!settings.empty())
		{
			XMLWriter_Element element(file, "ScriptSettings");
			element.Text(("\n" + settings + "\n").c_str(), true);
		}

		{
			XMLWriter_Element entities(file, "Entities");
			CmpPtr<ICmpTemplateManager> cmpTemplateManager(simulation, SYSTEM_ENTITY);
			ENSURE(cmpTemplateManager);
			// Only entities with a position component are saved; the second half of each pair is
			// that component, which is why it can be cast below.
			for (const auto& entry : simulation.GetEntitiesWithInterface(IID_Position))
			{
				const entity_id_t ent = entry.first;
				// Ids with the local tag are left out of the scenario.
				if (ent & ENTITY_TAGMASK_LOCAL)
					continue;
				XMLWriter_Element entity(file, "Entity");
				file.ElementAttribute("uid", (unsigned int)ent, false);
				file.ElementAttribute("Template", cmpTemplateManager ? cmpTemplateManager->GetCurrentTemplateName(ent) : std::string(), true);
				CmpPtr<ICmpOwnership> cmpOwnership(simulation, ent);
				if (cmpOwnership)
					file.ElementAttribute("Player", cmpOwnership->GetOwner(), true);
				ICmpPosition* cmpPosition = static_cast<ICmpPosition*>(entry.second);
				// Just x, z and the rotation about y are stored. The entity's height is not, and
				// the reader places entities from these three values.
				const CFixedVector3D pos = cmpPosition->GetPosition();
				{
					XMLWriter_Element position(file, "Position");
					file.ElementAttribute("x", pos.X, false);
					file.ElementAttribute("z", pos.Z, false);
				}
				{
					XMLWriter_Element orientation(file, "Orientation");
					file.ElementAttribute("y", cmpPosition->GetRotation().Y, false);
				}
			}
		}

		{
			// The element is written even without a cinema manager, and is then empty.
			XMLWriter_Element paths(file, "Paths");
			if (cinema)
				for (const auto& entry : cinema->GetAllPaths())
				{
					const CCinemaPath& path = entry.second;
					XMLWriter_Element pathElement(file, "Path");
					file.ElementAttribute("name", entry.first, false);
					file.ElementAttribute("timescale", Finite("Path", path.m_Timescale), false);
					{
						XMLWriter_Element distortion(file, "Distortion");
						file.ElementAttribute("mode", path.m_Mode, false);
						file.ElementAttribute("style", path.m_Style, false);
						file.ElementAttribute("growth", path.m_Growth, false);
						file.ElementAttribute("switch", path.m_Switch, false);
					}
					// The reader takes the nodes from the last to the first.
					for (int i = path.NodeCount - 1; i >= 0; --i)
					{
						XMLWriter_Element node(file, "Node");
						WriteXYZ(file, "Position", path.Nodes[i].Position);
						WriteXYZ(file, "Rotation", path.Nodes[i].Rotation);
						// The value stored as Time is the node's Distance member.
						file.ElementAttribute("Time", Finite("Node", path.Nodes[i].Distance), true);
					}
				}
		}
	}
	return file.GetOutput();
}
