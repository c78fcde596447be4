// Speed of the model layer on a 5,000-vertex skinned mesh with 20 bones:
// loading its .kmd, with reading the same file and copying its vertices
// beside it as a floor (less than a load does, so without a ratio), and CPU
// skinning beside a plain loop doing the same matrix-vector work (one matrix
// per vertex by its blend index, a normal normalised for blends) over the
// same arrays; ours/raw is throughput (1.0 is parity, higher is better).
//
//     bench_models [rounds]      (default 2000 skinning rounds; loads are a tenth)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "graphics/ModelDef.h"
#include "kt/Filesystem.h"
#include "graphics/tests/bench/BenchTiming.h"
#include "lib/timer.h"

namespace
{

	volatile float g_Sink;

	const size_t VERTICES = 5000;
	const size_t BONES = 20;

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
			memset(v.m_Blend.m_Bone, BONE_NONE, sizeof(v.m_Blend.m_Bone));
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
		def.m_Triangles.resize(VERTICES - 2);
		for (size_t i = 0; i + 2 < VERTICES; ++i)
			def.m_Triangles[i] = { { (u16)i, (u16)(i + 1), (u16)(i + 2) } };
		def.Finish();
	}
}

int main(int argc, char** argv)
{
	const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
	const int loads = std::max(1, rounds / 10);
	timer_LatchStartTime();

	char folder[] = "/tmp/velmora-bench-XXXXXX";
	if (!mkdtemp(folder))
		return 1;
	g_VFS = CreateVfs(64 * 1024 * 1024);
	if (g_VFS->Mount(L"", Path(std::string(folder)) / L"", 0, 0) != INFO::OK)
		return 1;

	CModelDef mesh;
	MakeMesh(mesh);
	CModelDef::Save(L"mesh.kmd", &mesh);

	const double rawLoad = BenchTime([&] {
		for (int i = 0; i < loads; ++i)
		{
			std::shared_ptr<u8> bytes;
			size_t size;
			(void)g_VFS->LoadFile(L"mesh.kmd", bytes, size);
			std::vector<SModelVertex> vertices(VERTICES);
			memcpy(vertices.data(), bytes.get() + 16, VERTICES * sizeof(SModelVertex));
			g_Sink = vertices[VERTICES / 2].m_Coords.X;
		}
	});
	const double ourLoad = BenchTime([&] {
		for (int i = 0; i < loads; ++i)
		{
			std::unique_ptr<CModelDef> def(CModelDef::Load(L"mesh.kmd", L"mesh"));
			g_Sink = def->GetVertices()[VERTICES / 2].m_Coords.X;
		}
	});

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
				const float* m = &matrices[indices[i]][0];
				const CVector3D& p = vertices[i].m_Coords;
				const CVector3D& n = vertices[i].m_Norm;
				positions[i] = CVector3D(m[0] * p.X + m[4] * p.Y + m[8] * p.Z + m[12],
					m[1] * p.X + m[5] * p.Y + m[9] * p.Z + m[13],
					m[2] * p.X + m[6] * p.Y + m[10] * p.Z + m[14]);
				CVector3D r3(m[0] * n.X + m[4] * n.Y + m[8] * n.Z,
					m[1] * n.X + m[5] * n.Y + m[9] * n.Z,
					m[2] * n.X + m[6] * n.Y + m[10] * n.Z);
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
	const double ourSkin = BenchTime([&] {
		for (int r = 0; r < rounds; ++r)
		{
			CModelDef::SkinPointsAndNormals(VERTICES, positions.data(), normals.data(), vertices, indices, matrices.data());
			g_Sink = positions[r % VERTICES].X;
		}
	});

	printf("5,000-vertex model, 20 bones, %zu distinct blends\n", mesh.GetNumBlends());
	BenchFigure("CModelDef::Load", loads, ourLoad);
	BenchFigure("  floor: read the file, copy the vertices", loads, rawLoad);
	BenchRow("CModelDef::SkinPointsAndNormals (vertices)", rounds * (double)VERTICES, ourSkin, rawSkin);

	g_VFS.reset();
	std::filesystem::remove_all(folder);
	return 0;
}
