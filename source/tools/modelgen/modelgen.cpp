// Writes the sample mod's models and animations through the engine's own
// .kmd and .kta writers, so that the mod holds no art from elsewhere:
//   art/meshes/box.kmd            a static unit cube on the ground
//   art/meshes/figure.kmd         a two-bone figure (legs and torso) with the
//                                 prop points "head", "weapon" and "root"
//   art/animation/figure_idle.kta one still frame of the figure
//   art/animation/figure_walk.kta the figure's walk, 4 frames of 250 ms
//   art/meshes/tree.kmd           a static trunk with a crown
//   art/meshes/house.kmd          a static building of 8 x 8 units under a
//                                 raised roof, with the prop points "root"
//                                 and "top" (its chimney's smoke)
//   art/meshes/civil_centre.kmd   a static low hall of 10 x 8 units with a
//                                 tower in its middle, so that it stands
//                                 out from the houses; the prop points
//                                 "root" and "top" (the tower's smoke)
//   art/textures/skins/units/spearman.png, villager.png, stone.png
//                                 the figure's skins and the civil
//                                 centre's: every face maps the whole image,
//                                 whose middle band is the player-colour
//                                 area
//
//     modelgen <mod folder>       (make models writes binaries/data/mods/public)

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "graphics/ModelDef.h"
#include "graphics/SkeletonAnimDef.h"
#include "kt/Filesystem.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"

namespace
{

// The six faces of the box from min to max, each with its own normals, on
// one bone (or none) with full weight.
void AddBox(CModelDef& def, const CVector3D& min, const CVector3D& max, u8 bone)
{
	struct Face { CVector3D normal, u, v; };
	const Face faces[] = {
		{ CVector3D(1, 0, 0), CVector3D(0, 0, 1), CVector3D(0, 1, 0) },
		{ CVector3D(-1, 0, 0), CVector3D(0, 0, -1), CVector3D(0, 1, 0) },
		{ CVector3D(0, 1, 0), CVector3D(1, 0, 0), CVector3D(0, 0, 1) },
		{ CVector3D(0, -1, 0), CVector3D(1, 0, 0), CVector3D(0, 0, -1) },
		{ CVector3D(0, 0, 1), CVector3D(-1, 0, 0), CVector3D(0, 1, 0) },
		{ CVector3D(0, 0, -1), CVector3D(1, 0, 0), CVector3D(0, 1, 0) },
	};
	const CVector3D centre = (min + max) * 0.5f;
	const CVector3D half = (max - min) * 0.5f;
	auto scale = [&](const CVector3D& d) { return CVector3D(d.X * half.X, d.Y * half.Y, d.Z * half.Z); };
	for (const Face& face : faces)
	{
		const u16 first = (u16)def.m_Vertices.size();
		const float corners[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
		for (const auto& c : corners)
		{
			SModelVertex v = SModelVertex();
			v.m_Coords = centre + scale(face.normal) + scale(face.u) * c[0] + scale(face.v) * c[1];
			v.m_Norm = face.normal;
			v.m_U = (c[0] + 1) * 0.5f;
			v.m_V = (c[1] + 1) * 0.5f;
			memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
			v.m_Blend.m_Bone[0] = bone;
			v.m_Blend.m_Weight[0] = bone == BONE_NONE ? 0.f : 1.f;
			def.m_Vertices.push_back(v);
		}
		def.m_Triangles.push_back({ { first, (u16)(first + 1), (u16)(first + 2) } });
		def.m_Triangles.push_back({ { first, (u16)(first + 2), (u16)(first + 3) } });
	}
}

SPropPoint Prop(const char* name, const CVector3D& position, u8 bone)
{
	SPropPoint point;
	point.m_Name = name;
	point.m_Position = position;
	point.m_BoneIndex = bone;
	return point;
}

void WriteBox()
{
	CModelDef def;
	AddBox(def, CVector3D(-0.5f, 0, -0.5f), CVector3D(0.5f, 1, 0.5f), BONE_NONE);
	def.m_PropPoints = { Prop("root", CVector3D(), BONE_NONE), Prop("top", CVector3D(0, 1, 0), BONE_NONE) };
	def.Finish();
	CModelDef::Save(L"art/meshes/box.kmd", &def);
}

void WriteFigure()
{
	CModelDef def;
	// Bone 0 is the hips at 1 unit; bone 1 the chest at 1.8 units.
	SBoneTransform hips, chest;
	hips.m_Translation = CVector3D(0, 1, 0);
	chest.m_Translation = CVector3D(0, 1.8f, 0);
	def.m_Bones = { hips, chest };
	AddBox(def, CVector3D(-0.3f, 0, -0.2f), CVector3D(0.3f, 1, 0.2f), 0);
	AddBox(def, CVector3D(-0.35f, 1, -0.2f), CVector3D(0.35f, 2, 0.2f), 1);
	// The waist is shared: the torso's lowest vertices follow both bones.
	for (SModelVertex& v : def.m_Vertices)
		if (v.m_Blend.m_Bone[0] == 1 && v.m_Coords.Y < 1.01f)
		{
			v.m_Blend.m_Bone[1] = 0;
			v.m_Blend.m_Weight[0] = 0.5f;
			v.m_Blend.m_Weight[1] = 0.5f;
		}
	def.m_PropPoints = {
		Prop("root", CVector3D(), BONE_NONE),
		Prop("head", CVector3D(0, 0.3f, 0), 1),
		Prop("weapon", CVector3D(0.45f, 0, 0), 1),
	};
	def.Finish();
	CModelDef::Save(L"art/meshes/figure.kmd", &def);
}

void WriteFigureAnimations()
{
	std::vector<SBoneTransform> idle(2);
	idle[0].m_Translation = CVector3D(0, 1, 0);
	idle[1].m_Translation = CVector3D(0, 1.8f, 0);
	CSkeletonAnimDef still;
	still.Set(1000.f, 2, 1, idle);
	CSkeletonAnimDef::Save(L"art/animation/figure_idle.kta", &still);

	// The hips bob and the chest sways from side to side.
	std::vector<SBoneTransform> keys;
	for (int frame = 0; frame < 4; ++frame)
	{
		const float phase = frame * 1.5707963f;
		SBoneTransform hips, chest;
		hips.m_Translation = CVector3D(0, 1 + 0.05f * std::fabs(std::sin(phase)), 0);
		chest.m_Translation = CVector3D(0, 1.8f + 0.05f * std::fabs(std::sin(phase)), 0);
		chest.m_Rotation.FromAxisAngle(CVector3D(0, 0, 1), 0.15f * std::sin(phase));
		keys.push_back(hips);
		keys.push_back(chest);
	}
	CSkeletonAnimDef walk;
	walk.Set(250.f, 2, 4, keys);
	CSkeletonAnimDef::Save(L"art/animation/figure_walk.kta", &walk);
}

void WriteTree()
{
	CModelDef def;
	AddBox(def, CVector3D(-0.2f, 0, -0.2f), CVector3D(0.2f, 2, 0.2f), BONE_NONE);
	AddBox(def, CVector3D(-1.2f, 2, -1.2f), CVector3D(1.2f, 4.5f, 1.2f), BONE_NONE);
	def.m_PropPoints = { Prop("root", CVector3D(), BONE_NONE) };
	def.Finish();
	CModelDef::Save(L"art/meshes/tree.kmd", &def);
}

void WriteHouse()
{
	CModelDef def;
	AddBox(def, CVector3D(-4, 0, -4), CVector3D(4, 4, 4), BONE_NONE);
	AddBox(def, CVector3D(-3, 4, -3), CVector3D(3, 5.5f, 3), BONE_NONE);
	def.m_PropPoints = { Prop("root", CVector3D(), BONE_NONE), Prop("top", CVector3D(0, 5.5f, 0), BONE_NONE) };
	def.Finish();
	CModelDef::Save(L"art/meshes/house.kmd", &def);
}

void WriteCivilCentre()
{
	CModelDef def;
	AddBox(def, CVector3D(-5, 0, -4), CVector3D(5, 2.5f, 4), BONE_NONE);
	AddBox(def, CVector3D(-1.5f, 2.5f, -1.5f), CVector3D(1.5f, 9, 1.5f), BONE_NONE);
	AddBox(def, CVector3D(-2, 9, -2), CVector3D(2, 10, 2), BONE_NONE);
	def.m_PropPoints = { Prop("root", CVector3D(), BONE_NONE), Prop("top", CVector3D(0, 10, 0), BONE_NONE) };
	def.Finish();
	CModelDef::Save(L"art/meshes/civil_centre.kmd", &def);
}

// A skin of the player-coloured material: alpha 255 keeps the texel's own
// colour, alpha 0 marks where the player's colour shows. The marked texels
// are a light grey, so that both render paths (the fixed one tints the texel
// by the colour, the shader one replaces it) show nearly the player's colour.
// The band lies in the middle rows, so it shows on every face whichever way
// up the image is mapped.
bool WriteSkin(const wchar_t* name, const u8 (&trim)[3])
{
	const size_t SIZE = 16, BAND_FROM = 3, BAND_TO = 13;
	std::shared_ptr<u8> pixels(new u8[SIZE * SIZE * 4], std::default_delete<u8[]>());
	for (size_t y = 0; y < SIZE; ++y)
		for (size_t x = 0; x < SIZE; ++x)
		{
			u8* p = pixels.get() + (y * SIZE + x) * 4;
			const bool band = y >= BAND_FROM && y < BAND_TO;
			// A little shading across the image, so the faces do not look flat.
			const int shade = (int)(x + y) - (int)SIZE;
			for (int c = 0; c < 3; ++c)
				p[c] = (u8)std::max(0, std::min(255, (band ? 224 : trim[c]) + shade));
			p[3] = band ? 0 : 255;
		}
	Tex t;
	if (tex_wrap(SIZE, SIZE, 32, TEX_ALPHA, pixels, 0, &t) < 0)
		return false;
	const bool ok = tex_write(&t, g_VFS, Path(L"art/textures/skins/units") / name) >= 0;
	tex_free(&t);
	return ok;
}

bool WriteSkins()
{
	const u8 leather[3] = { 176, 110, 48 };
	const u8 homespun[3] = { 112, 128, 64 };
	const u8 stone[3] = { 170, 168, 160 };
	return WriteSkin(L"spearman.png", leather) && WriteSkin(L"villager.png", homespun) && WriteSkin(L"stone.png", stone);
}

}	// namespace

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		fprintf(stderr, "usage: %s <mod folder>\n", argv[0]);
		return 2;
	}
	setlocale(LC_CTYPE, "C.UTF-8");
	timer_LatchStartTime();
	g_VFS = CreateVfs(1024 * 1024);
	if (g_VFS->Mount(L"", Path(std::string(argv[1])) / L"", 0, 0) != INFO::OK)
	{
		fprintf(stderr, "%s: cannot mount %s\n", argv[0], argv[1]);
		return 1;
	}
	try
	{
		WriteBox();
		WriteFigure();
		WriteFigureAnimations();
		WriteTree();
		WriteHouse();
		WriteCivilCentre();
	}
	catch (const std::exception& error)
	{
		fprintf(stderr, "%s: writing the models failed: %s\n", argv[0], error.what());
		return 1;
	}
	tex_codec_register_all();
	const bool skins = WriteSkins();
	tex_codec_unregister_all();
	g_VFS.reset();
	if (!skins)
	{
		fprintf(stderr, "%s: writing the skins failed\n", argv[0]);
		return 1;
	}
	return 0;
}
