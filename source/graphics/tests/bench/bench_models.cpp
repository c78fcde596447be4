// Speed of the model layer on a 5,000-vertex skinned mesh with 20 bones:
// loading its .kmd beside a plain load of the same file (its header checked,
// its arrays copied out, the same index checks, the table of distinct blends
// built through a map; checked to give our blend table), and CPU skinning
// beside a plain loop doing the same matrix-vector work (one matrix per
// vertex by its blend index, a normal normalised for blends) over the same
// arrays. ours/raw is throughput (1.0 is parity, higher is better).
//
//     bench_models [rounds]      (default 2000 skinning rounds; loads are a tenth)

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "graphics/ModelDef.h"
#include "kt/Filesystem.h"
#include "graphics/tests/bench/BenchTiming.h"
#include "lib/timer.h"

namespace
{

	// Results are written here because a volatile store must happen, which keeps the compiler from
	// dropping the timed work.
	volatile float g_Sink;

	const size_t VERTICES = 5000;
	const size_t BONES = 20;

	struct SRawModel
	{
		std::vector<SModelVertex> vertices;
		std::vector<SModelTriangle> triangles;
		std::vector<SBoneTransform> bones;
		std::vector<SVertexBlend> blends;
		// One per vertex: a value below bones.size() is that bone, a higher one is bones.size()
		// plus a position in blends.
		std::vector<size_t> blendIndices;
	};

	// A count and as many records; null when the file is too short for them.
	template<typename T>
	const u8* CopyArray(const u8* p, const u8* end, std::vector<T>& out)
	{
		u32 count;
		if (end - p < 4)
			return nullptr;
		memcpy(&count, p, 4);
		p += 4;
		// Dividing the bytes left, rather than multiplying count, cannot overflow however large a
		// count the file claims.
		if ((size_t)(end - p) / sizeof(T) < count)
			return nullptr;
		out.resize(count);
		// An empty vector may have a null data(), which memcpy must not be given.
		if (count)
			memcpy(out.data(), p, count * sizeof(T));
		return p + count * sizeof(T);
	}

	// Expects a 12-byte header: the magic, four bytes it does not look at, then the size of what
	// follows, so a 112-byte file must say 100. The arrays come next in a fixed order, vertices,
	// triangles, bones; whatever lies after the bones is left unread.
	bool RawLoad(const u8* file, size_t size, SRawModel& model)
	{
		u32 dataSize;
		if (size < 12 || memcmp(file, "KTMD", 4) != 0)
			return false;
		memcpy(&dataSize, file + 8, 4);
		if (dataSize != size - 12)
			return false;
		const u8* const end = file + size;
		const u8* p = CopyArray(file + 12, end, model.vertices);
		// A null from one array is passed along, so the single test below covers all three.
		p = p ? CopyArray(p, end, model.triangles) : nullptr;
		p = p ? CopyArray(p, end, model.bones) : nullptr;
		if (!p)
			return false;
		for (const SModelTriangle& triangle : model.triangles)
			for (u16 v : triangle.m_Verts)
				if (v >= model.vertices.size())
					return false;
		// Keyed by the raw bytes of a blend, bones and weights together, so two blends are the
		// same only if every byte matches.
		std::map<std::array<u8, sizeof(SVertexBlend)>, size_t> table;
		model.blendIndices.resize(model.vertices.size());
		for (size_t i = 0; i < model.vertices.size(); ++i)
		{
			const SVertexBlend& blend = model.vertices[i].m_Blend;
			if (blend.m_Bone[0] == BONE_NONE)
				return false;
			for (size_t j = 0; j < SVertexBlend::SIZE && blend.m_Bone[j] != BONE_NONE; ++j)
				if (blend.m_Bone[j] >= model.bones.size())
					return false;
			// A vertex on one bone uses that bone's matrix directly and needs no entry in the
			// table.
			if (blend.m_Bone[1] == BONE_NONE)
			{
				model.blendIndices[i] = blend.m_Bone[0];
				continue;
			}
			std::array<u8, sizeof(SVertexBlend)> key;
			memcpy(key.data(), &blend, sizeof(blend));
			// emplace leaves an existing entry alone, so a repeated blend gets its first number
			// back. With 20 bones the first new blend gives index 20, the second 21, and the first
			// one again 20.
			model.blendIndices[i] = model.bones.size() + table.emplace(key, table.size()).first->second;
		}
		model.blends.resize(table.size());
		// The map iterates in key order; placing by the stored number restores the order of first
		// appearance, on which the indices and the comparison in main depend.
		for (const auto& entry : table)
			memcpy(&model.blends[entry.second], entry.first.data(), sizeof(SVertexBlend));
		return true;
	}

	// Builds a column of vertices winding around the Y axis, with the bones stacked along it.
	// Bones 0 to 18 each share some vertices with the next one up at the same weights, which makes
	// 19 distinct blends.
	void MakeMesh(CModelDef& def)
	{
		def.m_Bones.resize(BONES);
		for (size_t b = 0; b < BONES; ++b)
			def.m_Bones[b].m_Translation = CVector3D(0, (float)b, 0);
		def.m_Vertices.resize(VERTICES);
		for (size_t i = 0; i < VERTICES; ++i)
		{
			SModelVertex& v = def.m_Vertices[i];
			v = SModelVertex();
			v.m_Coords = CVector3D(std::sin(i * 0.1f), i * 0.004f, std::cos(i * 0.1f));
			v.m_Norm = CVector3D(std::sin(i * 0.1f), 0, std::cos(i * 0.1f));
			// The zeroed slots would otherwise name bone 0; the loops over a blend stop at
			// BONE_NONE.
			memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
			// Each bone gets 250 vertices in a row: 0 to 249 give bone 0, and 4999 gives 99980 /
			// 5000 = 19.
			const u8 bone = (u8)(i * BONES / VERTICES);
			v.m_Blend.m_Bone[0] = bone;
			v.m_Blend.m_Weight[0] = 1.f;
			// Every third vertex is shared with the next bone up.
			if (i % 3 == 0 && bone + 1 < (int)BONES)
			{
				v.m_Blend.m_Weight[0] = 0.75f;
				v.m_Blend.m_Bone[1] = bone + 1;
				v.m_Blend.m_Weight[1] = 0.25f;
			}
		}
		// Each triangle joins three consecutive vertices, so 5000 vertices give 4998; the indices
		// fit u16.
		def.m_Triangles.resize(VERTICES - 2);
		for (size_t i = 0; i + 2 < VERTICES; ++i)
			def.m_Triangles[i] = { { (u16)i, (u16)(i + 1), (u16)(i + 2) } };
		def.Finish();
	}
}

int main(int argc, char** argv)
{
	// Text that is no number reads as 0 and becomes 10 rounds, so there is at least one load.
	const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
	const int loads = std::max(1, rounds / 10);
	timer_LatchStartTime();

	// mkdtemp writes the final name over the X's, so this must be a writable array.
	char folder[] = "/tmp/velmora-bench-XXXXXX";
	if (!mkdtemp(folder))
		return 1;
	g_VFS = CreateVfs(64 * 1024 * 1024);
	if (g_VFS->Mount(L"", Path(std::string(folder)) / L"", 0, 0) != INFO::OK)
		return 1;

	CModelDef mesh;
	MakeMesh(mesh);
	CModelDef::Save(L"mesh.kmd", &mesh);

	SRawModel rawModel;
	const double rawLoad = BenchTime([&] {
		for (int i = 0; i < loads; ++i)
		{
			std::shared_ptr<u8> bytes;
			size_t size;
			SRawModel model;
			if (g_VFS->LoadFile(L"mesh.kmd", bytes, size) != INFO::OK || !RawLoad(bytes.get(), size, model))
				return;
			g_Sink = model.vertices[VERTICES / 2].m_Coords.X;
			// Kept beyond the timed code for the comparison below. The move also frees the model
			// before it, so both sides pay for freeing what they load.
			rawModel = std::move(model);
		}
	});
	// The sizes are compared first, so that memcmp stays within both tables.
	if (rawModel.blends.size() != mesh.GetNumBlends() ||
		memcmp(rawModel.blends.data(), mesh.GetBlends(), rawModel.blends.size() * sizeof(SVertexBlend)) != 0 ||
		!std::equal(rawModel.blendIndices.begin(), rawModel.blendIndices.end(), mesh.GetBlendIndices()))
	{
		fprintf(stderr, "the plain load does not give our blend table\n");
		return 1;
	}
	const double ourLoad = BenchTime([&] {
		for (int i = 0; i < loads; ++i)
		{
			std::unique_ptr<CModelDef> def(CModelDef::Load(L"mesh.kmd", L"mesh"));
			g_Sink = def->GetVertices()[VERTICES / 2].m_Coords.X;
		}
	});

	// The bone matrices come first and one per distinct blend follows, 20 + 19 = 39, matching the
	// numbering of the blend indices. The bones must be set before BlendBoneMatrices works out the
	// rest.
	std::vector<CMatrix3D> matrices(BONES + mesh.GetNumBlends());
	for (size_t b = 0; b < BONES; ++b)
	{
		matrices[b].SetYRotation(b * 0.1f);
		matrices[b].Translate(1, 0, 0);
	}
	mesh.BlendBoneMatrices(matrices.data());
	std::vector<CVector3D> positions(VERTICES), normals(VERTICES);
	const SModelVertex* vertices = mesh.GetVertices();
	const size_t* indices = mesh.GetBlendIndices();

	const double rawSkin = BenchTime([&] {
		for (int r = 0; r < rounds; ++r)
		{
			for (size_t i = 0; i < VERTICES; ++i)
			{
				// The matrix is stored by columns, with the translation in elements 12 to 14; the
				// normal below leaves those out, as a direction does not move.
				const float* m = &matrices[indices[i]][0];
				const CVector3D& p = vertices[i].m_Coords;
				const CVector3D& n = vertices[i].m_Norm;
				positions[i] = CVector3D(m[0] * p.X + m[4] * p.Y + m[8] * p.Z + m[12],
					m[1] * p.X + m[5] * p.Y + m[9] * p.Z + m[13],
					m[2] * p.X + m[6] * p.Y + m[10] * p.Z + m[14]);
				CVector3D r3(m[0] * n.X + m[4] * n.Y + m[8] * n.Z,
					m[1] * n.X + m[5] * n.Y + m[9] * n.Z,
					m[2] * n.X + m[6] * n.Y + m[10] * n.Z);
				// A weighted mix of rotations can shorten a normal, while a single bone's rotation
				// keeps its length, so only blends pay for the square root.
				if (vertices[i].m_Blend.m_Bone[1] != BONE_NONE)
				{
					const float inv = 1.f / std::sqrt(r3.X * r3.X + r3.Y * r3.Y + r3.Z * r3.Z);
					r3 = r3 * inv;
				}
				normals[i] = r3;
			}
			g_Sink = positions[r % VERTICES].X;
		}
	});
	// Reads the same vertices, indices and matrices as the plain loop and writes to the same
	// output arrays, so memory layout favours neither.
	const double ourSkin = BenchTime([&] {
		for (int r = 0; r < rounds; ++r)
		{
			CModelDef::SkinPointsAndNormals(VERTICES, positions.data(), normals.data(), vertices, indices, matrices.data());
			g_Sink = positions[r % VERTICES].X;
		}
	});

	printf("5,000-vertex model, 20 bones, %zu distinct blends\n", mesh.GetNumBlends());
	// BenchTime gives the time of one run, so the counts are for one run too: by default 200 loads
	// and 2000 * 5000 = 10,000,000 vertices.
	BenchRow("CModelDef::Load (files)", loads, ourLoad, rawLoad);
	BenchRow("CModelDef::SkinPointsAndNormals (vertices)", rounds * (double)VERTICES, ourSkin, rawSkin);

	// The file system is let go before the folder it is mounted on is deleted.
	g_VFS.reset();
	std::filesystem::remove_all(folder);
	return 0;
}
