/*
 * Loads a map into the terrain, renderer, camera and simulation objects that the caller supplies,
 * either from a packed file with an XML file beside it or from the output of a random map script.
 * LoadMap and LoadRandomMap do the set-up and queue member functions as loader tasks, which depend
 * on running in the order they are registered. A task returns 0 when it is done, or a percentage
 * when it wants to be called again. The reading tasks collect sizes, heights, tiles, textures and
 * lighting in members that ApplyData later copies to the targets, while entities, water, sky and
 * camera are written directly. The last task deletes the reader. A separate summary reader fetches
 * just the script settings of a map.
 */
#include "graphics/MapReader.h"

#include <SDL/SDL.h>
#include <cmath>
#include <map>
#include <set>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "graphics/GameView.h"
#include "graphics/MapGenerator.h"
#include "graphics/Patch.h"
#include "graphics/Terrain.h"
#include "graphics/TerrainTextureEntry.h"
#include "graphics/TerrainTextureManager.h"
#include "kt/CLogger.h"
#include "renderer/SkyManager.h"
#include "renderer/WaterManager.h"
#include "kt/Filesystem.h"
#include "kt/LoaderThunks.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/debug.h"
#include "lib/timer.h"
#include "maths/FixedVector3D.h"
#include "scriptinterface/Entity.h"
#include "scriptinterface/ScriptEngine.h"
#include "simulation2/Simulation2.h"
#include "simulation2/components/ICmpOwnership.h"
#include "simulation2/components/ICmpPlayer.h"
#include "simulation2/components/ICmpPlayerManager.h"
#include "simulation2/components/ICmpPosition.h"
#include "simulation2/components/ICmpTemplateManager.h"
#include "simulation2/components/ICmpTerrain.h"
#include "simulation2/components/ICmpWaterManager.h"
#include "simulation2/scripting/EngineScriptConversions.h"
#include "simulation2/system/CmpPtr.h"

namespace
{

// Default camera of a map that does not set one.
const float DEFAULT_DECLINATION = 0.5235988f;
// The three defaults apply one by one: a camera description that sets just its position keeps this
// rotation and the declination above.
const float DEFAULT_ROTATION = -0.7853982f;
const CVector3D DEFAULT_POSITION(100.f, 150.f, -100.f);

// How long one slice of the resumable tasks runs.
const double SLICE_SECONDS = 0.2;

// Turns a count into the return value of a resumable task. Since 0 tells the loader that the task
// is finished, a result that rounds down to 0 is raised to 1: 1 of 300 gives 1, 150 of 300 gives
// 50. A total of 0 counts as complete and gives 100. The count must not exceed the total, or the
// ENSURE fails.
int SliceProgress(size_t done, size_t total)
{
	int progress = total ? (int)(done * 100 / total) : 100;
	if (progress == 0)
		progress = 1;
	ENSURE(0 < progress && progress <= 100);
	return progress;
}

// An empty name gives null without a lookup. Callers store the result as it is, so the texture
// pointer of a tile may be null.
CTerrainTextureEntry* FindTerrainTexture(const CStr8& name)
{
	ENSURE(CTerrainTextureManager::IsInitialised());
	// Tests the manager again so that nothing is dereferenced if execution goes on past the failed
	// ENSURE.
	if (name.empty() || !CTerrainTextureManager::IsInitialised())
		return nullptr;
	return CTerrainTextureManager::GetSingleton().FindTexture(name);
}

// Half away from zero; NaN and infinities become 0.
CFixed FixedFromScriptNumber(double value)
{
	if (!std::isfinite(value))
		return CFixed();
	// A CFixed has 16 fractional bits, so 1.5 becomes the internal value 98304.
	const double scaled = value * 65536.0;
	// The range is tested while the value is still a double, because converting an out-of-range
	// double to i32 is undefined. Such values are clamped: 40000 scales to 2621440000 and becomes
	// 0x7fffffff, and -40000 becomes the lowest i32.
	if (scaled >= 2147483647.0 || scaled <= -2147483648.0)
		return CFixed::FromInternalValue(scaled > 0 ? 0x7fffffff : (i32)0x80000000);
	// Negative values are rounded by their magnitude: a scaled -2.5 becomes -floor(3.0) = -3,
	// where floor(-2.5 + 0.5) would give -2.
	return CFixed::FromInternalValue((i32)(scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5)));
}

// Prints the time a scope took, for the load diagnostics.
class DebugScopeTimer
{
public:
	// Keeps the pointer and not a copy, so the name must outlive the timer; the callers pass
	// string literals. As the output comes from the destructor, a scope left by an exception is
	// reported too.
	explicit DebugScopeTimer(const wchar_t* name) : m_Name(name), m_Start(timer_Time()) {}
	~DebugScopeTimer() { debug_printf(L"TIMER| %ls: %g ms\n", m_Name, (timer_Time() - m_Start) * 1000.0); }

private:
	const wchar_t* m_Name;
	double m_Start;
};

// The order of the steps matters: tilt, then turn, then move, so that the position is not itself
// rotated. The frustum is updated last because it depends on the finished orientation. Shared by
// the XML camera and the random map camera.
void SetCameraOrientation(CCamera& camera, float declination, float rotation, const CVector3D& position)
{
	camera.m_Orientation.SetXRotation(declination);
	camera.m_Orientation.RotateY(rotation);
	camera.m_Orientation.Translate(position);
	camera.UpdateFrustum();
}

}

// Refuses a name that starts with a slash of either kind or has ".." as a whole component, so that
// the name stays below the directory it is appended to. "a/../b" is refused, while "a..b" passes
// because its dots are only part of a component. An empty name passes.
bool IsSafeMapName(const std::wstring& name)
{
	if (!name.empty() && (name[0] == L'/' || name[0] == L'\\'))
		return false;
	size_t start = 0;
	for (;;)
	{
		const size_t end = name.find_first_of(L"/\\", start);
		// Compares the piece between two separators, or the rest of the name when no separator
		// follows. For "a/../b" the first piece is "a" (start 0, end 1) and the second is ".."
		// (start 2, end 4), which ends the search.
		if (name.compare(start, end == std::wstring::npos ? std::wstring::npos : end - start, L"..") == 0)
			return false;
		if (end == std::wstring::npos)
			return true;
		// After a trailing slash, start equals the length of the name. That is still a valid
		// position for find_first_of and compare, and the last piece is then empty.
		start = end + 1;
	}
}

//-----------------------------------------------------------------------------
// The scenario XML

class CXMLReader
{
public:
	// Throws KTERROR_File_ReadFailed when the file cannot be loaded.
	CXMLReader(const Path& xmlPath, CMapReader& mapReader);

	CStr8 ReadScriptSettings();

	// Sections within one slice: 0 when all are read, else a percentage.
	int ProgressiveRead();

private:
	void Init(const Path& xmlPath);
	void ReadTerrain(XMBElement parent);
	void ReadEnvironment(XMBElement parent);
	void ReadCamera(XMBElement parent);
	void ReadPaths(XMBElement parent);
	// Resumes at m_EntityIndex; 0 when done, else a percentage.
	int ReadEntities(XMBElement parent, double endTime);
	CVector3D ReadRGB(XMBElement element) const;
	// The RGB of the element with alpha 1.
	CColor ReadColour(XMBElement element) const;
	float ReadAngle(XMBElement element) const;

	CZezodoziz m_File;
	// The reader that owns this object through m_XMLReader. The sections write into its members
	// and through its target pointers.
	CMapReader& m_MapReader;

	// Ids of the element and attribute names, looked up once by Init so that the loops can compare
	// integers. They belong to the loaded file and mean nothing for another one.
	int el_scenario, el_scriptsettings, el_environment, el_lightingmodel, el_skyset, el_suncolour, el_sunelevation,
		el_sunrotation, el_terrainambientcolour, el_unitsambientcolour, el_terrainshadowtransparency, el_water,
		el_waterbody, el_height, el_type, el_colour, el_shininess, el_waviness, el_murkiness, el_tint,
		el_reflectiontint, el_reflectiontintstrength, el_camera, el_declination, el_rotation, el_position,
		el_entity, el_template, el_player, el_orientation, el_path, el_distortion, el_node, el_time;
	int at_x, at_y, at_z, at_r, at_g, at_b, at_angle, at_uid, at_name, at_timescale, at_mode, at_style,
		at_growth, at_switch, at_patches, at_texture, at_priority, at_height;

	XMBElementList m_Sections;
	// The section to read next. It stays put while ReadEntities still has work, so the following
	// call returns to the same section.
	int m_SectionIndex;
	// The entity to read next, kept between calls so that a slice goes on where the previous one
	// stopped.
	int m_EntityIndex;
	int m_EntitiesRead;
	// The children of all sections together, used as the denominator of the progress. With 200
	// entities among 210 children, 100 entities read is 100 * 100 / 210 = 47 percent.
	int m_TotalJobs;
};

CXMLReader::CXMLReader(const Path& xmlPath, CMapReader& mapReader)
	: m_MapReader(mapReader), m_Sections(nullptr, 0), m_SectionIndex(0), m_EntityIndex(0), m_EntitiesRead(0), m_TotalJobs(0)
{
	Init(xmlPath);
}

// A root other than Scenario is refused with an exception as well as a failed load, so a
// CXMLReader that exists has its ids, sections and job total set.
void CXMLReader::Init(const Path& xmlPath)
{
	if (m_File.Load(g_VFS, xmlPath) != KTRETURN_OK)
		throw KTERROR_File_ReadFailed();

// One token gives both the member name and the name to look up, so a new entry in the lists below
// also needs its el_ or at_ member declared in the class. The section names in ProgressiveRead are
// compared as strings, with their case, and not through these ids.
#define EL(x) el_##x = m_File.GetElementID(#x)
#define AT(x) at_##x = m_File.GetAttributeID(#x)
	EL(scenario); EL(scriptsettings); EL(environment); EL(lightingmodel); EL(skyset); EL(suncolour);
	EL(sunelevation); EL(sunrotation); EL(terrainambientcolour); EL(unitsambientcolour);
	EL(terrainshadowtransparency); EL(water); EL(waterbody); EL(height); EL(type); EL(colour); EL(shininess);
	EL(waviness); EL(murkiness); EL(tint); EL(reflectiontint); EL(reflectiontintstrength); EL(camera);
	EL(declination); EL(rotation); EL(position); EL(entity); EL(template); EL(player); EL(orientation);
	EL(path); EL(distortion); EL(node); EL(time);
	AT(x); AT(y); AT(z); AT(r); AT(g); AT(b); AT(angle); AT(uid); AT(name); AT(timescale); AT(mode); AT(style);
	AT(growth); AT(switch); AT(patches); AT(texture); AT(priority); AT(height);
#undef AT
#undef EL

	XMBElement root = m_File.GetRoot();
	if (m_File.GetElementString(root.GetNodeName()) != "Scenario")
	{
		LOGERROR(L"CMapReader: the root element of %ls is <%hs>, not <Scenario>", xmlPath.string().c_str(),
			m_File.GetElementString(root.GetNodeName()).c_str());
		throw KTERROR_File_InvalidType();
	}

	m_Sections = root.GetChildNodes();
	// Counts one level below the sections, which is enough for progress because the entities are
	// direct children of their section.
	for (int i = 0; i < m_Sections.Count; ++i)
		m_TotalJobs += m_Sections.Item(i).GetChildNodes().Count;
}

// Gives the text of the first settings element, or an empty string if there is none. It walks from
// the root and leaves m_SectionIndex alone, so it can run before ProgressiveRead without
// disturbing it.
CStr8 CXMLReader::ReadScriptSettings()
{
	// Init has refused any other root.
	XMBElement root = m_File.GetRoot();
	XMBElement settings = root.GetChildNodes().GetFirstNamedItem(el_scriptsettings);
	return settings.IsNull() ? CStr8() : settings.GetText();
}

// The components are taken as written, without clamping, so light colours may exceed 1.
CVector3D CXMLReader::ReadRGB(XMBElement element) const
{
	XMBAttributeList attrs = element.GetAttributes();
	return CVector3D(attrs.GetNamedItem(at_r).ToFloat(), attrs.GetNamedItem(at_g).ToFloat(), attrs.GetNamedItem(at_b).ToFloat());
}

CColor CXMLReader::ReadColour(XMBElement element) const
{
	const CVector3D rgb = ReadRGB(element);
	return CColor(rgb.X, rgb.Y, rgb.Z, 1.f);
}

float CXMLReader::ReadAngle(XMBElement element) const
{
	return element.GetAttributes().GetNamedItem(at_angle).ToFloat();
}

// Builds a flat terrain with one height, texture and priority for the whole map. It writes
// straight to the target, because ApplyData copies no terrain for a map that has only XML. For
// such a map this is also what sets m_PatchesPerSide, without which ApplyData fails the load.
void CXMLReader::ReadTerrain(XMBElement parent)
{
	XMBAttributeList attrs = parent.GetAttributes();
	const CStr8 patchesText = attrs.GetNamedItem(at_patches), textureText = attrs.GetNamedItem(at_texture),
		priorityText = attrs.GetNamedItem(at_priority), heightText = attrs.GetNamedItem(at_height);
	// Each attribute has its own default, so an element without attributes gives 9 patches per
	// side of "grass1_spring" at height 16384 and priority 0.
	const int patches = patchesText.empty() ? 9 : patchesText.ToInt();
	const CStr8 texture = textureText.empty() ? CStr8("grass1_spring") : textureText;
	const int priority = priorityText.empty() ? 0 : priorityText.ToInt();
	const u16 height = heightText.empty() ? 16384 : (u16)heightText.ToInt();

	// A terrain of millions of patches is no map but damaged data; the
	// largest maps have a few dozen.
	if (patches < 1 || patches > CMapIO::MAX_PATCHES_PER_SIDE)
	{
		LOGERROR(L"CMapReader: the Terrain element of %ls has %d patches per side", m_MapReader.m_PathnameXML.string().c_str(), patches);
		throw KTERROR_File_InvalidType();
	}

	// Set before the terrain is tested for null, so that a load without a terrain target still
	// counts as having terrain in ApplyData.
	m_MapReader.m_PatchesPerSide = patches;
	CTerrainTextureEntry* entry = FindTerrainTexture(texture);
	CTerrain* terrain = m_MapReader.m_Terrain;
	if (!terrain)
		return;
	terrain->Initialize(patches, nullptr);
	u16* heightmap = terrain->GetHeightMap();
	// There is one more vertex than tiles along a side, so heights and tiles need separate loops
	// with their own limits.
	const ssize_t vertices = terrain->GetVerticesPerSide();
	for (ssize_t i = 0; i < vertices * vertices; ++i)
		heightmap[i] = height;
	const ssize_t tiles = terrain->GetTilesPerSide();
	for (ssize_t j = 0; j < tiles; ++j)
		for (ssize_t i = 0; i < tiles; ++i)
		{
			CMiniPatch* tile = terrain->GetTile(i, j);
			tile->Tex = entry;
			tile->Priority = priority;
		}
	// Heights and tiles were changed through raw pointers, so the terrain has to be told that its
	// vertices and indices are out of date.
	terrain->MakeDirty(DIRTY_VERTICES | DIRTY_INDICES);
}

// Lighting goes into m_LightEnv and reaches its target later through ApplyData, whereas sky and
// water settings are applied at once. A setting that the file leaves out keeps the value it had.
void CXMLReader::ReadEnvironment(XMBElement parent)
{
	CLightEnv& lightEnv = m_MapReader.m_LightEnv;
	XMBElementList children = parent.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement element = children.Item(i);
		const int name = element.GetNodeName();
		if (name == el_lightingmodel)
			lightEnv.SetLightingModel(element.GetText());
		else if (name == el_skyset)
		{
			if (m_MapReader.m_SkyMan)
				m_MapReader.m_SkyMan->SetSkySet(element.GetText().FromUTF8());
		}
		else if (name == el_suncolour)
			lightEnv.m_SunColor = ReadRGB(element);
		else if (name == el_sunelevation)
			lightEnv.SetElevation(ReadAngle(element));
		else if (name == el_sunrotation)
			lightEnv.SetRotation(ReadAngle(element));
		else if (name == el_terrainambientcolour)
			lightEnv.m_TerrainAmbientColor = ReadRGB(element);
		else if (name == el_unitsambientcolour)
			lightEnv.m_UnitsAmbientColor = ReadRGB(element);
		else if (name == el_terrainshadowtransparency)
			lightEnv.SetTerrainShadowTransparency(element.GetText().ToFloat());
		else if (name == el_water)
		{
			XMBElementList bodies = element.GetChildNodes();
			for (int j = 0; j < bodies.Count; ++j)
			{
				XMBElement body = bodies.Item(j);
				ENSURE(body.GetNodeName() == el_waterbody);
				XMBElementList settings = body.GetChildNodes();
				for (int k = 0; k < settings.Count; ++k)
				{
					XMBElement setting = settings.Item(k);
					if (setting.GetNodeName() == el_height)
					{
						// The water level belongs to the simulation and not to the renderer, so it
						// is handled before the water manager is tested and is set even when
						// nothing is drawn. It is parsed directly as fixed point, without a detour
						// through float.
						if (!m_MapReader.m_Simulation)
							continue;
						CmpPtr<ICmpWaterManager> cmpWaterMan(*m_MapReader.m_Simulation, SYSTEM_ENTITY);
						ENSURE(cmpWaterMan);
						if (cmpWaterMan)
							cmpWaterMan->SetWaterLevel(CFixed::FromString(setting.GetText()));
						continue;
					}
					// The others belong to the renderer's water manager;
					// without one they are ignored, unknown names included.
					WaterManager* waterMan = m_MapReader.m_WaterMan;
					if (!waterMan)
						continue;
					const int name = setting.GetNodeName();
					// The type is a known name without effect. The empty branch keeps it from
					// reaching the warning at the end of the chain.
					if (name == el_type)
					{
					}
					else if (name == el_colour)
						waterMan->m_WaterColor = ReadColour(setting);
					else if (name == el_shininess)
						waterMan->m_Shininess = setting.GetText().ToFloat();
					else if (name == el_waviness)
						waterMan->m_Waviness = setting.GetText().ToFloat();
					else if (name == el_murkiness)
						waterMan->m_Murkiness = setting.GetText().ToFloat();
					else if (name == el_tint)
						waterMan->m_WaterTint = ReadColour(setting);
					else if (name == el_reflectiontint)
						waterMan->m_ReflectionTint = ReadColour(setting);
					else if (name == el_reflectiontintstrength)
						waterMan->m_ReflectionTintStrength = setting.GetText().ToFloat();
					else
						debug_warn(L"Invalid map XML data");
				}
			}
		}
		else
			debug_warn(L"Invalid map XML data");
	}
	// The direction is derived from elevation and rotation, which may come in any order, so it is
	// calculated once all children are read.
	lightEnv.CalculateSunDirection();
}

// Parts that the file leaves out keep their defaults. A map without a camera section never gets
// here and leaves the camera as it is, unlike ParseCamera, which applies the defaults even then.
void CXMLReader::ReadCamera(XMBElement parent)
{
	float declination = DEFAULT_DECLINATION, rotation = DEFAULT_ROTATION;
	CVector3D position = DEFAULT_POSITION;
	XMBElementList children = parent.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement element = children.Item(i);
		const int name = element.GetNodeName();
		if (name == el_declination)
			declination = ReadAngle(element);
		else if (name == el_rotation)
			rotation = ReadAngle(element);
		else if (name == el_position)
		{
			XMBAttributeList attrs = element.GetAttributes();
			position = CVector3D(attrs.GetNamedItem(at_x).ToFloat(), attrs.GetNamedItem(at_y).ToFloat(), attrs.GetNamedItem(at_z).ToFloat());
		}
		else
			debug_warn(L"Invalid map XML data");
	}
	if (m_MapReader.m_GameView)
		SetCameraOrientation(*m_MapReader.m_GameView->GetCamera(), declination, rotation, position);
}

// Collects the paths in a local map and hands them over together at the end. Of two paths with the
// same name the later one replaces the earlier. A path without nodes ends the function before the
// handover, so the cinema manager then gets none of them.
void CXMLReader::ReadPaths(XMBElement parent)
{
	CCinemaManager::PathMap paths;
	XMBElementList pathList = parent.GetChildNodes();
	for (int i = 0; i < pathList.Count; ++i)
	{
		XMBElement element = pathList.Item(i);
		if (element.GetNodeName() != el_path)
		{
			debug_warn(L"Invalid cinematic element for path child");
			continue;
		}

		XMBAttributeList attrs = element.GetAttributes();
		const CStrW pathName = attrs.GetNamedItem(at_name).FromUTF8();
		CCinemaData data;
		data.m_Timescale = attrs.GetNamedItem(at_timescale).ToFloat();
		data.m_GrowthCount = 0;

		struct Node
		{
			CVector3D position, rotation;
			float time;
		};
		std::vector<Node> nodes;
		XMBElementList children = element.GetChildNodes();
		for (int j = 0; j < children.Count; ++j)
		{
			XMBElement child = children.Item(j);
			if (child.GetNodeName() == el_distortion)
			{
				XMBAttributeList distortion = child.GetAttributes();
				data.m_Mode = distortion.GetNamedItem(at_mode).ToInt();
				data.m_Style = distortion.GetNamedItem(at_style).ToInt();
				data.m_Growth = distortion.GetNamedItem(at_growth).ToFloat();
				data.m_Switch = distortion.GetNamedItem(at_switch).ToFloat();
			}
			else if (child.GetNodeName() == el_node)
			{
				// Position and rotation start at zero, so a node may leave out either of them.
				Node node = { CVector3D(), CVector3D(), 0.f };
				XMBElementList nodeChildren = child.GetChildNodes();
				for (int k = 0; k < nodeChildren.Count; ++k)
				{
					XMBElement setting = nodeChildren.Item(k);
					XMBAttributeList values = setting.GetAttributes();
					const CVector3D vector(values.GetNamedItem(at_x).ToFloat(), values.GetNamedItem(at_y).ToFloat(),
						values.GetNamedItem(at_z).ToFloat());
					if (setting.GetNodeName() == el_position)
						node.position = vector;
					else if (setting.GetNodeName() == el_rotation)
						node.rotation = vector;
					else if (setting.GetNodeName() == el_time)
					{
						// The node is copied into the list when its time is read, so position and
						// rotation have to come before the time in the file.
						node.time = setting.GetText().ToFloat();
						nodes.push_back(node);
					}
					else
					{
						debug_warn(L"Invalid cinematic element for node child");
						nodes.push_back(node);
					}
				}
			}
			else
				debug_warn(L"Invalid cinematic element for path child");
		}

		if (nodes.empty())
		{
			debug_warn(L"Failure loading cinematics");
			return;
		}

		// The file lists the nodes from the last to the first. A node's Time
		// is the segment from it to the next node, while the spline takes with
		// each node the time of the segment that ends there: so each node
		// goes in with its predecessor's time (the last node's is unused).
		TNSpline spline;
		// Walks backwards to put the nodes in playing order. With C, B and A in the file, where B
		// has time 3 and A has time 2, the spline gets A with 0, B with 2 and C with 3. The
		// decrement inside the condition ends the loop at 0 without wrapping the unsigned index.
		for (size_t n = nodes.size(); n-- > 0;)
		{
			const Node& node = nodes[n];
			const float timeToReach = n + 1 < nodes.size() ? nodes[n + 1].time : 0.f;
			spline.AddNode(node.position, node.rotation, timeToReach);
		}
		paths[pathName] = CCinemaPath(data, spline);
	}

	// The paths are parsed even without a cinema manager, so bad data still gives its warnings.
	if (m_MapReader.m_Cinema)
		m_MapReader.m_Cinema->SetAllPaths(paths);
}

int CXMLReader::ReadEntities(XMBElement parent, double endTime)
{
	XMBElementList entities = parent.GetChildNodes();
	while (m_EntityIndex < entities.Count)
	{
		// The index moves on before the entity is handled, so the next slice starts with the
		// entity after this one.
		XMBElement entity = entities.Item(m_EntityIndex++);
		ENSURE(entity.GetNodeName() == el_entity);

		const CStr8 uid = entity.GetAttributes().GetNamedItem(at_uid);
		ENSURE(!uid.empty());
		const entity_id_t id = (entity_id_t)uid.ToInt();

		std::wstring templateName;
		int player = 0;
		// Only x and z are read from the position and only y from the orientation. An element that
		// is missing leaves its value at zero, and a missing player means player 0.
		CFixed x, z, rotY;
		XMBElementList children = entity.GetChildNodes();
		for (int i = 0; i < children.Count; ++i)
		{
			XMBElement child = children.Item(i);
			const int name = child.GetNodeName();
			if (name == el_template)
				templateName = child.GetText().FromUTF8();
			else if (name == el_player)
				player = child.GetText().ToInt();
			else if (name == el_position)
			{
				XMBAttributeList attrs = child.GetAttributes();
				x = CFixed::FromString(attrs.GetNamedItem(at_x));
				z = CFixed::FromString(attrs.GetNamedItem(at_z));
			}
			else if (name == el_orientation)
				rotY = CFixed::FromString(child.GetAttributes().GetNamedItem(at_y));
			else
				debug_warn(L"Invalid map XML data");
		}

		m_MapReader.AddMapEntity(id, templateName, player, x, z, rotY);

		++m_EntitiesRead;
		// The time is tested after an entity is placed, so every slice makes progress even when
		// one entity takes longer than the slice. After the last entity no percentage is returned,
		// so the same call goes on to the deferred ones.
		if (timer_Time() > endTime && m_EntityIndex < entities.Count)
			return SliceProgress(m_EntitiesRead, m_TotalJobs);
	}
	// Must wait until every entity of the section has had the chance to take its own id, since
	// these entities get whatever ids are free.
	m_MapReader.AddDeferredEntities();
	return 0;
}

// Reads the sections in file order. Only the entities are split by the time limit; any other
// section runs to its end within one call. ScriptSettings and Triggers are accepted without effect
// here, the settings having been passed on by ReadScriptSettingsTask.
int CXMLReader::ProgressiveRead()
{
	const double endTime = timer_Time() + SLICE_SECONDS;
	for (; m_SectionIndex < m_Sections.Count; ++m_SectionIndex)
	{
		XMBElement section = m_Sections.Item(m_SectionIndex);
		const std::string name = m_File.GetElementString(section.GetNodeName());
		if (name == "Terrain")
			ReadTerrain(section);
		else if (name == "Environment")
			ReadEnvironment(section);
		else if (name == "Camera")
			ReadCamera(section);
		else if (name == "ScriptSettings")
		{
		}
		else if (name == "Entities")
		{
			// The continue still advances m_SectionIndex, so the entities are skipped for good
			// when there is no simulation to hold them.
			if (!m_MapReader.m_Simulation)
				continue;
			// Returning from inside the loop skips the increment, which is how the next call comes
			// back to this section.
			const int ret = ReadEntities(section, endTime);
			if (ret != 0)
				return ret;
		}
		else if (name == "Paths")
			ReadPaths(section);
		else if (name == "Triggers")
		{
		}
		else if (name == "Script")
		{
			if (m_MapReader.m_Simulation)
				m_MapReader.m_Simulation->SetStartupScript(section.GetText().FromUTF8());
		}
		else
		{
			debug_printf(L"Invalid XML element in map file: %hs\n", name.c_str());
			debug_warn(L"Invalid map XML data");
		}
	}
	return 0;
}

//-----------------------------------------------------------------------------
// CMapReader

CMapReader::CMapReader()
	: m_PatchesPerSide(0), m_Terrain(nullptr), m_WaterMan(nullptr), m_SkyMan(nullptr), m_TargetLightEnv(nullptr), m_GameView(nullptr), m_Cinema(nullptr),
	  m_Simulation(nullptr), m_PlayerID(-1), m_OnlyXML(false), m_FileVersion(FILE_VERSION), m_StartingCameraTarget(INVALID_ENTITY),
	  m_NumTerrainTex(0), m_CurTerrainTex(0)
{
	// Holds until an environment names a lighting model: the XML can set any, and ParseEnvironment
	// sets "standard".
	m_LightEnv.SetLightingModel("old");
}

// Defined in this file because CXMLReader is complete only here, and destroying m_XMLReader needs
// the complete type.
CMapReader::~CMapReader() = default;

// Stores the pointers without taking ownership, so the objects must live until the last task has
// run. Each target may be null for a map loaded from files, and the tasks then skip what belongs
// to it. A random map needs the simulation, because GenerateMap fails without one.
void CMapReader::SetTargets(CTerrain* terrain, WaterManager* waterMan, SkyManager* skyMan, CLightEnv* lightEnv,
	CGameView* gameView, CCinemaManager* cinema, CSimulation2* simulation, int playerID)
{
	m_Terrain = terrain;
	m_WaterMan = waterMan;
	m_SkyMan = skyMan;
	m_TargetLightEnv = lightEnv;
	m_GameView = gameView;
	m_Cinema = cinema;
	m_Simulation = simulation;
	m_PlayerID = playerID;
	m_StartingCameraTarget = INVALID_ENTITY;
}

// The reader must have been created with new, because the last task deletes it. The packed file is
// opened here and not in a task, so an error in its header reaches the caller directly and does
// not pass through GuardFileErrors.
void CMapReader::LoadMap(const Path& pathname, CTerrain* terrain, WaterManager* waterMan, SkyManager* skyMan, CLightEnv* lightEnv,
	CGameView* gameView, CCinemaManager* cinema, CSimulation2* simulation, int playerID)
{
	SetTargets(terrain, waterMan, skyMan, lightEnv, gameView, cinema, simulation, playerID);
	m_Pathname = pathname;
	m_PathnameXML = pathname.ChangeExtension(L".xml");

	// The XML alone is used only if the packed file is absent and the XML is there. If both are
	// absent, the packed file is still the one that gets opened.
	m_OnlyXML = !VfsFileExists(pathname) && VfsFileExists(m_PathnameXML);
	if (!m_OnlyXML)
	{
		m_Unpacker.Read(pathname, "KTMP");
		m_FileVersion = m_Unpacker.GetVersion();
		// Versions up to 4 are refused before the simulation is reset or any task is queued.
		if (m_FileVersion <= 4)
			throw KTERROR_File_InvalidVersion();
	}

	if (m_Simulation)
		m_Simulation->ResetState(false, false);

	// The order is part of the design. The script settings come before the player settings, and
	// the players must exist before ReadXML adds entities that belong to them. ApplyData needs the
	// unpacked terrain and, for the camera, the placed entities.
	RegMemFun(this, &CMapReader::LoadScriptSettings, L"CMapReader::LoadScriptSettings", 50);
	RegMemFun(this, &CMapReader::LoadPlayerSettings, L"CMapReader::LoadPlayerSettings", 50);
	if (!m_OnlyXML)
		RegMemFun(this, &CMapReader::UnpackMap, L"CMapReader::UnpackMap", 1200);
	RegMemFun(this, &CMapReader::ReadXML, L"CMapReader::ReadXML", 5800);
	RegMemFun(this, &CMapReader::ApplyData, L"CMapReader::ApplyData", 5);
	RegMemFun(this, &CMapReader::LoadMapSettings, L"CMapReader::LoadMapSettings", 5);
	// Has to stay last, since no other task can run on the reader once it is deleted.
	RegMemFunDeleting(this, &CMapReader::DelayLoadFinished, L"CMapReader::DelayLoadFinished", 5);
}

// Takes the same closing steps as LoadMap, but replaces the two files by one script result:
// GenerateMap stores it in m_MapData, and the four Parse tasks read their parts from there. As
// with LoadMap, the reader must have been created with new.
void CMapReader::LoadRandomMap(const CStrW& scriptFile, const CScriptValRooted& settings, CTerrain* terrain,
	WaterManager* waterMan, SkyManager* skyMan, CLightEnv* lightEnv, CGameView* gameView, CCinemaManager* cinema,
	CSimulation2* simulation, int playerID)
{
	m_ScriptFile = scriptFile;
	m_ScriptSettings = settings;
	SetTargets(terrain, waterMan, skyMan, lightEnv, gameView, cinema, simulation, playerID);
	// Serves only the log messages in this case. GenerateMap builds its own path, after it has
	// checked the script name.
	m_Pathname = Path(L"maps/random/") / Path(scriptFile);

	if (m_Simulation)
		m_Simulation->ResetState(false, false);
	// Makes ApplyData copy the heights and tiles that ParseTerrain prepares, as it does for a
	// packed file.
	m_OnlyXML = false;

	RegMemFun(this, &CMapReader::LoadRMSettings, L"CMapReader::LoadRMSettings", 50);
	RegMemFun(this, &CMapReader::LoadPlayerSettings, L"CMapReader::LoadPlayerSettings", 50);
	RegMemFun(this, &CMapReader::GenerateMap, L"CMapReader::GenerateMap", 5000);
	RegMemFun(this, &CMapReader::ParseTerrain, L"CMapReader::ParseTerrain", 500);
	RegMemFun(this, &CMapReader::ParseEnvironment, L"CMapReader::ParseEnvironment", 5);
	RegMemFun(this, &CMapReader::ParseCamera, L"CMapReader::ParseCamera", 5);
	RegMemFun(this, &CMapReader::ParseEntities, L"CMapReader::ParseEntities", 1000);
	RegMemFun(this, &CMapReader::ApplyData, L"CMapReader::ApplyData", 5);
	RegMemFun(this, &CMapReader::LoadMapSettings, L"CMapReader::LoadMapSettings", 5);
	RegMemFunDeleting(this, &CMapReader::DelayLoadFinished, L"CMapReader::DelayLoadFinished", 5);
}

// Runs a task and turns file errors into the map load error, with the details in the log. The
// return value passes through unchanged, so resumable tasks work as before. Exceptions of other
// kinds are not caught.
int CMapReader::GuardFileErrors(int (CMapReader::*task)(), const Path& file)
{
	try
	{
		return (this->*task)();
	}
	catch (const KTERROR_File& err)
	{
		LOGERROR(L"Failed to load scenario %ls: %hs", file.string().c_str(), err.what());
		throw KTERROR_Game_World_MapLoadFailed("Failed to load scenario.\nCheck application log for details.");
	}
}

int CMapReader::LoadScriptSettings()
{
	return GuardFileErrors(&CMapReader::ReadScriptSettingsTask, m_PathnameXML);
}

int CMapReader::ReadScriptSettingsTask()
{
	// The reader is kept after this task so that ReadXMLTask can go on with the same loaded file
	// and not parse it twice.
	if (!m_XMLReader)
		m_XMLReader.reset(new CXMLReader(m_PathnameXML, *this));
	const CStr8 settings = m_XMLReader->ReadScriptSettings();
	if (m_Simulation)
		m_Simulation->SetMapSettings(std::string(settings));
	return 0;
}

int CMapReader::LoadPlayerSettings()
{
	if (m_Simulation)
		m_Simulation->LoadPlayerSettings(true);
	return 0;
}

int CMapReader::UnpackMap()
{
	return GuardFileErrors(&CMapReader::UnpackTerrain, m_Pathname);
}

// Reads the patch count, the heights, the texture names and the tile records, in the order in
// which they are packed. Only the texture names are spread over several calls, and the unpacker
// keeps its position in between. The terrain itself is not touched until ApplyData.
int CMapReader::UnpackTerrain()
{
	const double endTime = timer_Time() + SLICE_SECONDS;

	// A texture count of 0 marks the first call. Later calls find at least 1, because the loop
	// below counts a name before it can return, so the header is read just once.
	if (m_CurTerrainTex == 0)
	{
		const size_t patches = m_Unpacker.UnpackSize();
		// A row of tiles has a vertex at both ends, hence one more vertex than tiles.
		const size_t vertices = patches * PATCH_SIZE + 1;
		// Sizes come from the file: check them against the data that is
		// there before anything is allocated for them.
		if (patches == 0 || patches > CMapIO::MAX_PATCHES_PER_SIDE || vertices * vertices * sizeof(u16) > m_Unpacker.GetUnreadSize())
		{
			LOGERROR(L"CMapReader: %ls has %lu patches per side, which its heightmap does not match", m_Pathname.string().c_str(), (unsigned long)patches);
			throw KTERROR_File_UnexpectedEOF();
		}
		m_PatchesPerSide = (ssize_t)patches;
		m_Heightmap.resize(vertices * vertices);
		m_Unpacker.UnpackRaw(m_Heightmap.data(), m_Heightmap.size() * sizeof(u16));

		// The check that follows divides the unread size and does not multiply the count, so a
		// huge count cannot overflow it.
		m_NumTerrainTex = m_Unpacker.UnpackSize();
		// Each name takes at least its 4-byte length.
		if (m_NumTerrainTex > m_Unpacker.GetUnreadSize() / 4)
		{
			LOGERROR(L"CMapReader: %ls names %lu textures, more than its data holds", m_Pathname.string().c_str(), (unsigned long)m_NumTerrainTex);
			throw KTERROR_File_UnexpectedEOF();
		}
		m_TerrainTextures.clear();
		m_TerrainTextures.reserve(m_NumTerrainTex);
	}

	while (m_CurTerrainTex < m_NumTerrainTex)
	{
		CStr8 name;
		m_Unpacker.UnpackString(name);
		m_TerrainTextures.push_back(FindTerrainTexture(name));
		++m_CurTerrainTex;
		// This may also return after the last name, with 100 percent. The next call then skips
		// both the header and the loop and goes on with the tiles.
		if (timer_Time() > endTime)
			return SliceProgress(m_CurTerrainTex, m_NumTerrainTex);
	}

	// The casts make the product a size_t, the type that the resize and the loop below work with.
	const size_t tiles = (size_t)m_PatchesPerSide * PATCH_SIZE * (size_t)m_PatchesPerSide * PATCH_SIZE;
	m_Tiles.resize(tiles);
	// The records are kept in file order. ApplyData finds the one for a given tile through
	// TileRecordIndex.
	m_Unpacker.UnpackRaw(m_Tiles.data(), tiles * sizeof(STileDesc));
	// Every texture index is checked here, so ApplyData can use it on m_TerrainTextures without a
	// test. A file that names no textures fails at its first tile, because any index is then out
	// of range.
	for (size_t i = 0; i < tiles; ++i)
		if (m_Tiles[i].m_Tex1Index >= m_NumTerrainTex)
		{
			LOGERROR(L"CMapReader: tile record %lu of %ls uses texture %u of %lu", (unsigned long)i, m_Pathname.string().c_str(),
				(unsigned)m_Tiles[i].m_Tex1Index, (unsigned long)m_NumTerrainTex);
			throw KTERROR_File_InvalidType();
		}

	// Marks the next call as a first call again.
	m_CurTerrainTex = 0;
	return 0;
}

int CMapReader::ReadXML()
{
	return GuardFileErrors(&CMapReader::ReadXMLTask, m_PathnameXML);
}

int CMapReader::ReadXMLTask()
{
	if (!m_XMLReader)
		m_XMLReader.reset(new CXMLReader(m_PathnameXML, *this));
	const int ret = m_XMLReader->ProgressiveRead();
	// A positive result is progress, and the reader must survive it because it holds the position
	// in the file. Otherwise the XML is finished and can be freed.
	if (ret <= 0)
		m_XMLReader.reset();
	return ret;
}

// Needs a simulation, which the callers make sure of. Whoever adds entities through this must call
// AddDeferredEntities after the last one, or those set aside here never appear.
void CMapReader::AddMapEntity(entity_id_t id, const std::wstring& templateName, int player, CFixed x, CFixed z, CFixed rotY)
{
	// An id outside the synchronised range, or one in use, would replace the
	// system entity, a player or another entity of the map. The players are
	// made before the entities, so a map whose settings list more players
	// than it was saved with has entities under the ids the added players
	// took. Such an entity comes back all the same, under a new id once every
	// other entity has its own (AddDeferredEntities), so that it takes no id
	// another entity of the map was saved with.
	CmpPtr<ICmpTemplateManager> cmpTemplateManager(*m_Simulation, SYSTEM_ENTITY);
	if (id <= SYSTEM_ENTITY || id >= FIRST_LOCAL_ENTITY || (cmpTemplateManager && !cmpTemplateManager->GetCurrentTemplateName(id).empty()))
	{
		m_DeferredEntities.push_back(SDeferredEntity{ templateName, player, x, z, rotY });
		return;
	}
	PlaceMapEntity(m_Simulation->AddEntity(templateName, id), templateName, player, x, z, rotY);
}

// Here the simulation chooses the ids. The entities are placed in the order in which they were set
// aside.
void CMapReader::AddDeferredEntities()
{
	std::vector<SDeferredEntity> deferred;
	// The member is emptied before anything is placed, so a second call cannot place the same
	// entities again.
	deferred.swap(m_DeferredEntities);
	for (const SDeferredEntity& entity : deferred)
		PlaceMapEntity(m_Simulation->AddEntity(entity.templateName), entity.templateName, entity.player, entity.x, entity.z, entity.rotY);
}

// Common last step for entities with their saved id and those with a new one. A template that
// failed to load costs only that entity: the error is logged and the load goes on.
void CMapReader::PlaceMapEntity(entity_id_t ent, const std::wstring& templateName, int player, CFixed x, CFixed z, CFixed rotY)
{
	if (ent == INVALID_ENTITY)
	{
		LOGERROR(L"Failed to load entity template '%ls'", templateName.c_str());
		return;
	}
	// The editor lets objects belong to players the map's settings do not
	// (yet) list. Such an entity keeps the place and owner it was saved with:
	// leaving it unplaced and unowned would lose them at the next save.
	CmpPtr<ICmpPlayerManager> cmpPlayerManager(*m_Simulation, SYSTEM_ENTITY);
	if (!cmpPlayerManager || cmpPlayerManager->GetPlayerByID(player) == INVALID_ENTITY)
		LOGWARNING(L"Entity %u ('%ls') of %ls belongs to player %d, who is not among the map's players", ent,
			templateName.c_str(), m_Pathname.string().c_str(), player);

	// Position and ownership are both optional, as a template need not have these components.
	CmpPtr<ICmpPosition> cmpPosition(*m_Simulation, ent);
	if (cmpPosition)
	{
		cmpPosition->JumpTo(x, z);
		cmpPosition->SetYRotation(rotY);
	}
	CmpPtr<ICmpOwnership> cmpOwnership(*m_Simulation, ent);
	if (cmpOwnership)
		cmpOwnership->SetOwner(player);

	// Picks what the camera looks at when the player has no starting camera. The first entity of
	// the player is taken until a civil centre turns up, and a later civil centre replaces an
	// earlier one. With a house, a civil centre and a tower in this order, the civil centre is
	// kept.
	if (player == m_PlayerID)
	{
		// Tests whether the name ends in the 12 characters of "civil_centre". The length is tested
		// first because a shorter name would make the subtraction wrap around, and compare throws
		// for a position past the end.
		const bool civilCentre = templateName.length() >= 12 && templateName.compare(templateName.length() - 12, 12, L"civil_centre") == 0;
		if (civilCentre || m_StartingCameraTarget == INVALID_ENTITY)
			m_StartingCameraTarget = ent;
	}
}

// Moves the collected data to the targets. It relies on the earlier tasks having checked array
// sizes and texture indices, and on the entities being in place for the camera.
int CMapReader::ApplyData()
{
	// Still 0 if no task found any terrain, for example when a map with only XML has no Terrain
	// section.
	if (m_PatchesPerSide == 0)
	{
		LOGERROR(L"CMapReader: %ls has no terrain", (m_OnlyXML ? m_PathnameXML : m_Pathname).string().c_str());
		throw KTERROR_Game_World_MapLoadFailed("Error loading map: no terrain data.\nCheck application log for details.");
	}

	// For a map with only XML, ReadTerrain has already written the terrain, and m_Heightmap and
	// m_Tiles were not filled.
	if (!m_OnlyXML && m_Terrain)
	{
		m_Terrain->Initialize(m_PatchesPerSide, m_Heightmap.data());
		const size_t patches = (size_t)m_PatchesPerSide;
		for (size_t z = 0; z < patches * PATCH_SIZE; ++z)
			for (size_t x = 0; x < patches * PATCH_SIZE; ++x)
			{
				// Records are not addressed by row and column, so the tile coordinates have to be
				// converted. ParseTerrain stores its records through the same function.
				const STileDesc& desc = m_Tiles[TileRecordIndex(x, z, patches)];
				CMiniPatch* tile = m_Terrain->GetTile(x, z);
				tile->Tex = m_TerrainTextures[desc.m_Tex1Index];
				tile->Priority = desc.m_Priority;
			}
	}

	if (m_TargetLightEnv)
		*m_TargetLightEnv = m_LightEnv;

	if (m_GameView && m_Simulation)
	{
		CmpPtr<ICmpPlayerManager> cmpPlayerManager(*m_Simulation, SYSTEM_ENTITY);
		if (cmpPlayerManager)
		{
			CCamera& camera = *m_GameView->GetCamera();
			// A first target, taken from where the camera set by the map already looks. The cases
			// below replace it if they find something better: first the player's own starting
			// camera, then the entity chosen in PlaceMapEntity.
			if (m_Terrain)
				m_GameView->ResetCameraTarget(camera.GetFocus(*m_Terrain, 0.f));

			// If there is no such player, cmpPlayer is empty and the choice falls to the entity.
			CmpPtr<ICmpPlayer> cmpPlayer(*m_Simulation, cmpPlayerManager->GetPlayerByID(m_PlayerID));
			if (cmpPlayer && cmpPlayer->HasStartingCamera())
			{
				const CFixedVector3D pos = cmpPlayer->GetStartingCameraPos();
				m_GameView->ResetCameraTarget(CVector3D(pos.X.ToFloat(), pos.Y.ToFloat(), pos.Z.ToFloat()));
			}
			else if (m_StartingCameraTarget != INVALID_ENTITY)
			{
				CmpPtr<ICmpPosition> cmpPosition(*m_Simulation, m_StartingCameraTarget);
				if (cmpPosition)
				{
					const CFixedVector3D pos = cmpPosition->GetPosition();
					m_GameView->ResetCameraTarget(CVector3D(pos.X.ToFloat(), pos.Y.ToFloat(), pos.Z.ToFloat()));
				}
			}
		}
	}

	// Comes after the terrain has been filled, because the simulation's terrain component has to
	// take over the finished heights. LoadMapSettings runs only after this.
	if (m_Simulation)
	{
		CmpPtr<ICmpTerrain> cmpTerrain(*m_Simulation, SYSTEM_ENTITY);
		if (cmpTerrain)
			cmpTerrain->ReloadTerrain();
	}
	return 0;
}

int CMapReader::LoadMapSettings()
{
	if (m_Simulation)
		m_Simulation->LoadMapSettings();
	return 0;
}

// Nothing may touch a member after the delete, which is why the function returns a constant.
int CMapReader::DelayLoadFinished()
{
	delete this;
	return 0;
}

//-----------------------------------------------------------------------------
// Random maps

int CMapReader::LoadRMSettings()
{
	// Passes on the script value itself, whereas a map loaded from files passes the settings as
	// text.
	if (m_Simulation)
		m_Simulation->SetMapSettings(m_ScriptSettings);
	return 0;
}

// Called repeatedly until the generator is done. The first call starts it, and each call then asks
// for its progress: negative means failure, positive means still running, and 0 means that the
// results can be fetched.
int CMapReader::GenerateMap()
{
	const char* const failure = "Error generating random map.\nCheck application log for details.";
	if (!m_MapGen)
	{
		m_MapGen.reset(new CMapGenerator());
		Path scriptPath;
		// Without a script name the path stays empty and is handed to the generator like that.
		// Only a given name is checked and placed below maps/random/.
		if (!m_ScriptFile.empty())
		{
			if (!IsSafeMapName(m_ScriptFile))
			{
				LOGERROR(L"CMapReader::GenerateMap: the random map script name '%ls' reaches outside maps/random/", m_ScriptFile.c_str());
				throw KTERROR_Game_World_MapLoadFailed(failure);
			}
			scriptPath = Path(L"maps/random/") / Path(m_ScriptFile);
		}
		// The settings go out as JSON text and the results come back as a structured clone, so no
		// script value is handed over directly. Without a simulation the text stays empty.
		std::string settings;
		if (m_Simulation)
			settings = m_Simulation->GetScriptInterface().StringifyJSON(m_ScriptSettings.get(), true);
		m_MapGen->GenerateMap(scriptPath, settings);
	}

	const int progress = m_MapGen->GetProgress();
	if (progress < 0)
		throw KTERROR_Game_World_MapLoadFailed(failure);
	if (progress > 0)
	{
		// Waits a little between polls, so that the loader does not spin while the generator
		// works.
		SDL_Delay(100);
		return progress;
	}

	const std::shared_ptr<ScriptInterface::StructuredClone> results = m_MapGen->GetResults();
	// The Parse tasks use the simulation's script interface without a test of their own. They can
	// do so because this stops the load when there is no simulation.
	if (!m_Simulation)
		throw KTERROR_Game_World_MapLoadFailed(failure);
	const ScriptInterface& scriptInterface = m_Simulation->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	JS::RootedValue data(rq.cx);
	// Covers three failures: no results at all, a clone that cannot be read, and a script that
	// returned undefined.
	if (!results || !scriptInterface.ReadStructuredClone(results, &data) || data.isUndefined())
		throw KTERROR_Game_World_MapLoadFailed(failure);
	// The local value is rooted only within this function, so the data is moved into a rooted
	// member for the Parse tasks.
	m_MapData = CScriptValRooted(rq.cx, data);
	return 0;
}

// Converts the script's arrays into the same members that UnpackTerrain fills, so ApplyData can
// treat both kinds of map alike. Any property that is missing or does not fit ends the load,
// unlike the environment, camera and entities, where a warning is enough.
int CMapReader::ParseTerrain()
{
	DebugScopeTimer timer(L"ParseTerrain");
	const ScriptInterface& scriptInterface = m_Simulation->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	const char* const failure = "Error parsing terrain data.\nCheck application log for details";
// Reads one property or fails the load. The property name is also turned into the text used for
// the lookup and for the message. The macro ends in a complete block, so its uses need no
// semicolon.
#define GET_TERRAIN_PROPERTY(val, prop, out) \
	if (!scriptInterface.GetProperty(val, #prop, out)) \
	{ \
		LOGERROR(L"CMapReader::ParseTerrain() failed to get '%hs' property", #prop); \
		throw KTERROR_Game_World_MapLoadFailed(failure); \
	}

	u32 size;
	GET_TERRAIN_PROPERTY(m_MapData.get(), size, size)
	// Data made by a script is checked like data read from a file: a size
	// that is no whole number of patches, or arrays that do not match it,
	// would index outside them.
	if (size == 0 || size % PATCH_SIZE != 0 || size > CMapIO::MAX_PATCHES_PER_SIDE * PATCH_SIZE)
	{
		LOGERROR(L"CMapReader::ParseTerrain(): the map size %u is not a positive multiple of %d", size, PATCH_SIZE);
		throw KTERROR_Game_World_MapLoadFailed(failure);
	}
	// The script gives its size in tiles, while the terrain is set up in patches.
	m_PatchesPerSide = size / PATCH_SIZE;

	// There is one height for each vertex, which makes (size + 1) squared: a size of 64 needs 65 *
	// 65 = 4225 values.
	m_Heightmap.clear();
	GET_TERRAIN_PROPERTY(m_MapData.get(), height, m_Heightmap)
	if (m_Heightmap.size() != (size_t)(size + 1) * (size + 1))
	{
		LOGERROR(L"CMapReader::ParseTerrain(): 'height' holds %lu values where a map of size %u needs %lu",
			(unsigned long)m_Heightmap.size(), size, (unsigned long)(size + 1) * (size + 1));
		throw KTERROR_Game_World_MapLoadFailed(failure);
	}

	std::vector<std::string> textureNames;
	GET_TERRAIN_PROPERTY(m_MapData.get(), textureNames, textureNames)
	m_TerrainTextures.clear();
	// One entry is added for each name, even if no texture is found for it, so that the tile
	// indices of the script still point to the right place.
	for (const std::string& name : textureNames)
		m_TerrainTextures.push_back(FindTerrainTexture(name));
	m_NumTerrainTex = textureNames.size();

	JS::RootedValue tileData(rq.cx);
	GET_TERRAIN_PROPERTY(m_MapData.get(), tileData, &tileData)
	std::vector<u16> tileIndex, tilePriority;
	GET_TERRAIN_PROPERTY(tileData, index, tileIndex)
	GET_TERRAIN_PROPERTY(tileData, priority, tilePriority)
#undef GET_TERRAIN_PROPERTY

	const size_t tiles = (size_t)size * size;
	ENSURE(tiles == tileIndex.size() && tiles == tilePriority.size());
	if (tiles != tileIndex.size() || tiles != tilePriority.size())
	{
		LOGERROR(L"CMapReader::ParseTerrain(): 'tileData' holds %lu indices and %lu priorities where a map of size %u needs %lu",
			(unsigned long)tileIndex.size(), (unsigned long)tilePriority.size(), size, (unsigned long)tiles);
		throw KTERROR_Game_World_MapLoadFailed(failure);
	}

	m_Tiles.resize(tiles);
	for (size_t z = 0; z < size; ++z)
		for (size_t x = 0; x < size; ++x)
		{
			// The script's arrays run row by row: with a size of 64, tile (3, 2) is at 3 + 64 * 2
			// = 131. The record is stored at a different place, given by TileRecordIndex.
			const size_t i = x + size * z;
			if (tileIndex[i] >= m_NumTerrainTex)
			{
				LOGERROR(L"CMapReader::ParseTerrain(): tile (%lu, %lu) uses texture %u of %lu", (unsigned long)x, (unsigned long)z,
					(unsigned)tileIndex[i], (unsigned long)m_NumTerrainTex);
				throw KTERROR_Game_World_MapLoadFailed(failure);
			}
			STileDesc& desc = m_Tiles[TileRecordIndex(x, z, m_PatchesPerSide)];
			desc.m_Tex1Index = tileIndex[i];
			desc.m_Tex2Index = 0xFFFF;
			desc.m_Priority = tilePriority[i];
		}

	m_CurTerrainTex = 0;
	return 0;
}

// Nothing in here stops the load. A setting that is missing or cannot be read gives a warning and
// keeps the value it had.
int CMapReader::ParseEnvironment()
{
	const ScriptInterface& scriptInterface = m_Simulation->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);
	// A value that cannot be converted leaves the conversion's script error
	// pending; the warning reports it, so it must not turn up again as a
	// script error when the request ends.
	const auto failed = [&](const char* name) {
		JS_ClearPendingException(rq.cx);
		LOGWARNING(L"CMapReader::ParseEnvironment() failed to get '%hs' property", name);
	};
	// A number that is not there is unreadable too: converted, it would
	// become NaN and replace the value it should leave alone.
	const auto readNumber = [&](JS::HandleValue object, const char* name, double& out) {
		JS::RootedValue value(rq.cx);
		if (!scriptInterface.GetProperty(object, name, &value) || value.isUndefined() ||
			!ScriptInterface::FromJSVal(rq.cx, value, out))
		{
			failed(name);
			return false;
		}
		return true;
	};

	JS::RootedValue environment(rq.cx);
	if (!scriptInterface.GetProperty(m_MapData.get(), "Environment", &environment))
		failed("Environment");
	// Ends this task but not the load; the lighting then stays as the constructor left it.
	if (environment.isUndefined())
	{
		LOGWARNING(L"CMapReader::ParseEnvironment(): Environment settings not found");
		return 0;
	}

	m_LightEnv.SetLightingModel("standard");

	if (m_SkyMan)
	{
		std::wstring skySet;
		if (scriptInterface.GetProperty(environment, "SkySet", skySet))
			m_SkyMan->SetSkySet(skySet);
		else
			failed("SkySet");
	}

	// A colour that cannot be read keeps the value it had, like every other
	// setting (rather than becoming the colour type's "unset" -1 light).
	CColor colour;
	// The alpha of the script's colour is dropped, because the light colours are plain vectors.
	const auto readColour = [&](const char* name, CVector3D& target) {
		colour = CColor(-1.f, -1.f, -1.f, 1.f);
		if (!scriptInterface.GetProperty(environment, name, colour))
		{
			failed(name);
			return;
		}
		target = CVector3D(colour.r, colour.g, colour.b);
	};
	readColour("SunColour", m_LightEnv.m_SunColor);

	double sunElevation, sunRotation;
	if (readNumber(environment, "SunElevation", sunElevation))
		m_LightEnv.SetElevation((float)sunElevation);
	if (readNumber(environment, "SunRotation", sunRotation))
		m_LightEnv.SetRotation((float)sunRotation);

	readColour("TerrainAmbientColour", m_LightEnv.m_TerrainAmbientColor);
	readColour("UnitsAmbientColour", m_LightEnv.m_UnitsAmbientColor);

	// A missing object reads as undefined, which is as good as unreadable.
	JS::RootedValue water(rq.cx), waterBody(rq.cx);
	// There is no early exit without a water object. The lookups below are still made, and each
	// one that fails warns and leaves its target alone.
	if (!scriptInterface.GetProperty(environment, "Water", &water) || water.isUndefined())
		failed("Water");
	if (!scriptInterface.GetProperty(water, "WaterBody", &waterBody) || waterBody.isUndefined())
		failed("WaterBody");
	double waterHeight;
	// As in the XML, the level goes to the simulation even when there is no renderer. The script's
	// double is rounded and clamped on its way to fixed point.
	if (readNumber(waterBody, "Height", waterHeight))
	{
		CmpPtr<ICmpWaterManager> cmpWaterMan(*m_Simulation, SYSTEM_ENTITY);
		ENSURE(cmpWaterMan);
		if (cmpWaterMan)
			cmpWaterMan->SetWaterLevel(FixedFromScriptNumber(waterHeight));
	}
	if (m_WaterMan)
	{
		const auto readFloat = [&](const char* name, float& target) {
			double value;
			if (readNumber(waterBody, name, value))
				target = (float)value;
		};
		// Copies the colour whole, with its alpha, whereas the XML settings use an alpha of 1.
		const auto readWaterColour = [&](const char* name, CColor& target) {
			if (!scriptInterface.GetProperty(waterBody, name, colour))
				failed(name);
			else
				target = colour;
		};
		readWaterColour("Colour", m_WaterMan->m_WaterColor);
		readFloat("Shininess", m_WaterMan->m_Shininess);
		readFloat("Waviness", m_WaterMan->m_Waviness);
		readFloat("Murkiness", m_WaterMan->m_Murkiness);
		readWaterColour("Tint", m_WaterMan->m_WaterTint);
		readWaterColour("ReflectionTint", m_WaterMan->m_ReflectionTint);
		readFloat("ReflectionTintStrength", m_WaterMan->m_ReflectionTintStrength);
	}

	// Has to follow the reading of both angles, as the direction is calculated from them.
	m_LightEnv.CalculateSunDirection();
	return 0;
}

// Starts from the defaults and applies them even if the script returned no camera at all. That
// case passes in silence when the lookup itself succeeds and gives undefined.
int CMapReader::ParseCamera()
{
	const ScriptInterface& scriptInterface = m_Simulation->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);

	float declination = DEFAULT_DECLINATION, rotation = DEFAULT_ROTATION;
	CVector3D position = DEFAULT_POSITION;

	JS::RootedValue camera(rq.cx);
	if (!scriptInterface.GetProperty(m_MapData.get(), "Camera", &camera))
		LOGWARNING(L"CMapReader::ParseCamera() failed to get '%hs' property", "Camera");
	if (!camera.isUndefined())
	{
		CFixedVector3D pos;
		if (scriptInterface.GetProperty(camera, "Position", pos))
			position = CVector3D(pos.X.ToFloat(), pos.Y.ToFloat(), pos.Z.ToFloat());
		else
			LOGWARNING(L"CMapReader::ParseCamera() failed to get '%hs' property", "Position");
		if (!scriptInterface.GetProperty(camera, "Rotation", rotation))
			LOGWARNING(L"CMapReader::ParseCamera() failed to get '%hs' property", "Rotation");
		if (!scriptInterface.GetProperty(camera, "Declination", declination))
			LOGWARNING(L"CMapReader::ParseCamera() failed to get '%hs' property", "Declination");
	}

	if (m_GameView)
		SetCameraOrientation(*m_GameView->GetCamera(), declination, rotation, position);
	return 0;
}

// Sends the script's entities through the same steps as those of an XML file, including the
// handling of ids that are already taken. They are all added in a single call.
int CMapReader::ParseEntities()
{
	DebugScopeTimer timer(L"ParseEntities");
	const ScriptInterface& scriptInterface = m_Simulation->GetScriptInterface();
	ScriptInterface::Request rq(scriptInterface);

	std::vector<Entity> entities;
	if (!scriptInterface.GetProperty(m_MapData.get(), "entities", entities))
	{
		LOGWARNING(L"CMapReader::ParseEntities() failed to get '%hs' property", "entities");
		// Drops whatever a failed conversion may have left in the list. The map then loads without
		// entities.
		entities.clear();
	}

	// Only X, Z and the turn around Y are used. The script's numbers are doubles and become fixed
	// point here, before they reach the simulation.
	for (const Entity& entity : entities)
		AddMapEntity(entity.entityID, entity.templateName, entity.playerID, FixedFromScriptNumber(entity.positionX),
			FixedFromScriptNumber(entity.positionZ), FixedFromScriptNumber(entity.orientationY));
	AddDeferredEntities();
	return 0;
}

//-----------------------------------------------------------------------------
// CMapSummaryReader

KTRETURN CMapSummaryReader::LoadMap(const Path& pathname)
{
	// Reads only the XML, and needs neither the packed file nor any target object. The extension
	// is replaced, so the caller may pass the path of either file.
	CZezodoziz file;
	if (file.Load(g_VFS, pathname.ChangeExtension(L".xml")) != KTRETURN_OK)
		return KTRETURN_File_ReadFailed;

	// Compared by name without case: one file may spell a name several ways,
	// and each spelling has an id of its own.
	const auto is = [&file](XMBElement element, const char* name) {
		return CStr8(file.GetElementString(element.GetNodeName())).LowerCase() == name;
	};
	XMBElement root = file.GetRoot();
	ENSURE(is(root, "scenario"));
	XMBElementList children = root.GetChildNodes();
	// The loop does not stop at the first match, so the last settings element counts. The text is
	// stored unparsed until GetMapSettings needs it.
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		if (is(child, "scriptsettings"))
			m_ScriptSettings = child.GetText();
	}
	return KTRETURN_OK;
}

// Returns an object in every case: {} for a map without settings, otherwise one whose "settings"
// property holds the parsed JSON. The text is parsed anew on each call, for the script interface
// that is passed in.
CScriptValRooted CMapSummaryReader::GetMapSettings(const ScriptInterface& scriptInterface)
{
	ScriptInterface::Request rq(scriptInterface);
	JS::RootedValue data(rq.cx);
	scriptInterface.Eval("({})", &data);
	if (!m_ScriptSettings.empty())
	{
		CScriptValRooted settings = scriptInterface.ParseJSON(m_ScriptSettings);
		scriptInterface.SetProperty(data, "settings", settings.get(), false);
	}
	// The local root ends with this function, so the value is returned in a rooted wrapper that
	// keeps it alive for the caller.
	return CScriptValRooted(rq.cx, data);
}
