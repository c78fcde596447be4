/*
 * Reads and writes .kmd mesh files and skins their vertices. Load unpacks the arrays in file
 * order, has every bone and vertex index checked, and then derives the blend table and the prop
 * transforms. That order matters because the later steps index with those values directly. For
 * skinning, a caller puts the current bone matrices at the front of an array and BlendBoneMatrices
 * fills in the rest, one for each distinct blend, so that each vertex needs a single matrix.
 */
#include "graphics/ModelDef.h"

#include <cstring>

#include "kt/Errors.h"
#include "kt/FilePacker.h"
#include "kt/FileUnpacker.h"

namespace
{

const char MAGIC[] = "KTMD";
const u32 WRITTEN_VERSION = 3;

// Reads count records of T after checking that the body still holds them, so
// that a count read from the file never sizes an allocation beyond it.
template<typename T>
void UnpackArray(CFileUnpacker& unpacker, size_t count, std::vector<T>& out)
{
	// Dividing avoids the overflow that count * sizeof(T) could have. With 100 bytes left and
	// 52-byte vertices, 100 / 52 is 1, so a count of 2 is refused.
	if (count > unpacker.GetUnreadSize() / sizeof(T))
		throw KTERROR_File_UnexpectedEOF();
	out.resize(count);
	unpacker.UnpackRaw(out.data(), count * sizeof(T));
}

void UnpackFloats(CFileUnpacker& unpacker, float* out, size_t count)
{
	unpacker.UnpackRaw(out, count * sizeof(float));
}

// The bone and vertex limits that every consumer relies on unchecked.
void Validate(const CModelDef& def)
{
	const size_t numBones = def.GetNumBones();
	if (numBones > 0)
	{
		for (size_t i = 0; i < def.GetNumVertices(); ++i)
		{
			const SVertexBlend& blend = def.GetVertices()[i].m_Blend;
			// Finish takes the first bone as the matrix index of a vertex without a second one, so
			// BONE_NONE here would index matrix 255.
			if (blend.m_Bone[0] == BONE_NONE)
				throw KTERROR_File_InvalidType("a vertex of a skinned mesh names no bone");
			for (size_t j = 0; j < SVertexBlend::SIZE && blend.m_Bone[j] != BONE_NONE; ++j)
				if (blend.m_Bone[j] >= numBones)
					throw KTERROR_File_InvalidType("a vertex names a bone out of range");
		}
	}
	// This runs for boneless meshes too: with numBones 0, any index other than BONE_NONE is
	// refused.
	for (const SPropPoint& point : def.GetPropPoints())
		if (point.m_BoneIndex != BONE_NONE && point.m_BoneIndex >= numBones)
			throw KTERROR_File_InvalidType("a prop point names a bone out of range");
	for (size_t i = 0; i < def.GetNumTriangles(); ++i)
		for (u16 v : def.GetTriangles()[i].m_Verts)
			if (v >= def.GetNumVertices())
				throw KTERROR_File_InvalidType("a triangle names a vertex out of range");
}

SPropPoint RootPropPoint()
{
	SPropPoint root;
	root.m_Name = "root";
	return root;
}

}	// namespace

CMatrix3D BoneTransformMatrix(const SBoneTransform& bone)
{
	CMatrix3D m;
	m.SetIdentity();
	m.Rotate(bone.m_Rotation);
	m.Translate(bone.m_Translation);
	return m;
}

CModelDef::CModelDef()
	: m_Name(L"[not loaded]")
{
}

CModelDef::~CModelDef()
{
	for (const auto& entry : m_RenderData)
		delete entry.second;
}

const SPropPoint* CModelDef::FindPropPoint(const char* name) const
{
	for (const SPropPoint& point : m_PropPoints)
		if (point.m_Name == name)
			return &point;
	return nullptr;
}

CModelDefRPrivate* CModelDef::GetRenderData(const void* key) const
{
	const auto it = m_RenderData.find(key);
	return it == m_RenderData.end() ? nullptr : it->second;
}

void CModelDef::SetRenderData(const void* key, CModelDefRPrivate* data)
{
	CModelDefRPrivate*& slot = m_RenderData[key];
	// Storing the pointer that is already there must not delete it. A new key starts with a null
	// slot, for which delete does nothing.
	if (slot != data)
		delete slot;
	slot = data;
}

CVector3D CModelDef::SkinPoint(const SModelVertex& vertex, const CMatrix3D matrices[])
{
	// The weights are not rescaled to a sum of 1. A point that two bones both leave at (4, 0, 0),
	// with weights 0.5 and 0.25, ends at (3, 0, 0).
	CVector3D result;
	for (size_t i = 0; i < SVertexBlend::SIZE && vertex.m_Blend.m_Bone[i] != BONE_NONE; ++i)
		result += matrices[vertex.m_Blend.m_Bone[i]].Transform(vertex.m_Coords) * vertex.m_Blend.m_Weight[i];
	return result;
}

CVector3D CModelDef::SkinNormal(const SModelVertex& vertex, const CMatrix3D matrices[])
{
	CVector3D result;
	size_t i = 0;
	for (; i < SVertexBlend::SIZE && vertex.m_Blend.m_Bone[i] != BONE_NONE; ++i)
		result += matrices[vertex.m_Blend.m_Bone[i]].Rotate(vertex.m_Norm) * vertex.m_Blend.m_Weight[i];
	// i is now the number of used bones. Blending shortens normals that the bones turn
	// differently: (1, 0, 0) and (0, 1, 0) at 0.5 each give a length of about 0.71.
	if (i >= 2)
		result.Normalize();
	return result;
}

void CModelDef::BlendBoneMatrices(CMatrix3D matrices[]) const
{
	const size_t numBones = m_Bones.size();
	for (size_t i = 0; i < m_Blends.size(); ++i)
	{
		const SVertexBlend& blend = m_Blends[i];
		// The array must have room for the bones and the blends together. With 3 bones, blend 1
		// goes to matrices[4].
		CMatrix3D& target = matrices[numBones + i];
		// Only the upper three rows are set: the fourth stays (0, 0, 0, 1).
		for (int c = 0; c < 4; ++c)
			for (int r = 0; r < 3; ++r)
				target(r, c) = matrices[blend.m_Bone[0]](r, c) * blend.m_Weight[0];
		// The second bone needs no test, since Finish puts a blend in the table only if it has
		// one.
		target.AddBlend(matrices[blend.m_Bone[1]], blend.m_Weight[1]);
		for (size_t j = 2; j < SVertexBlend::SIZE && blend.m_Bone[j] != BONE_NONE; ++j)
			target.AddBlend(matrices[blend.m_Bone[j]], blend.m_Weight[j]);
	}
}

void CModelDef::Finish()
{
	// Clearing first lets a writer call Finish again after changing the vertices. Without bones
	// both tables stay empty.
	m_Blends.clear();
	m_BlendIndices.clear();
	if (!m_Bones.empty())
	{
		m_BlendIndices.resize(m_Vertices.size());
		for (size_t i = 0; i < m_Vertices.size(); ++i)
		{
			const SVertexBlend& blend = m_Vertices[i].m_Blend;
			if (blend.m_Bone[1] == BONE_NONE)
			{
				// A single-bone vertex shares the bone's own matrix, so its weight plays no part
				// in the indexed path.
				m_BlendIndices[i] = blend.m_Bone[0];
				continue;
			}
			// Byte-wise, so that -0.0 and 0.0 weights stay apart: the table is
			// the same whichever way the file's floats were produced.
			size_t match = 0;
			// The comparison covers unused entries too, so blends that differ only there get
			// separate matrices.
			while (match < m_Blends.size() && memcmp(&m_Blends[match], &blend, sizeof(blend)) != 0)
				++match;
			if (match == m_Blends.size())
				m_Blends.push_back(blend);
			// Blend matrices follow the bones: with 3 bones, the first distinct blend gets index
			// 3.
			m_BlendIndices[i] = m_Bones.size() + match;
		}
	}
	for (SPropPoint& point : m_PropPoints)
	{
		point.m_Transform.SetIdentity();
		point.m_Transform.Rotate(point.m_Rotation);
		point.m_Transform.Translate(point.m_Position);
	}
}

CModelDef* CModelDef::Load(const Path& fileName, const Path& name)
{
	CFileUnpacker unpacker;
	unpacker.Read(fileName, MAGIC);
	const u32 version = unpacker.GetVersion();
	if (version == 0)
		throw KTERROR_File_InvalidVersion();

	// Frees the partly read definition if any later step throws.
	std::unique_ptr<CModelDef> def(new CModelDef());
	def->m_Name = name;

	// The count is unpacked before UnpackArray runs, so the unread size it tests no longer
	// includes the count itself.
	UnpackArray(unpacker, unpacker.UnpackSize(), def->m_Vertices);
	UnpackArray(unpacker, unpacker.UnpackSize(), def->m_Triangles);
	UnpackArray(unpacker, unpacker.UnpackSize(), def->m_Bones);

	if (version >= 2)
	{
		const size_t numPropPoints = unpacker.UnpackSize();
		// Each point takes at least 33 bytes: a count that the rest of the
		// file cannot hold is refused before anything is reserved for it.
		if (numPropPoints > unpacker.GetUnreadSize() / 33)
			throw KTERROR_File_UnexpectedEOF();
		def->m_PropPoints.resize(numPropPoints);
		for (SPropPoint& point : def->m_PropPoints)
		{
			unpacker.UnpackString(point.m_Name);
			UnpackFloats(unpacker, &point.m_Position.X, 3);
			float q[4];
			UnpackFloats(unpacker, q, 4);
			// The components are stored as x, y, z, w, the order in which Save packs them.
			point.m_Rotation = CQuaternion(q[0], q[1], q[2], q[3]);
			unpacker.UnpackRaw(&point.m_BoneIndex, 1);
		}
	}
	// Appended last, so FindPropPoint still returns a version 2 file's own "root" first. It has to
	// be there before Finish, which builds its transform.
	if (version <= 2)
		def->m_PropPoints.push_back(RootPropPoint());

	Validate(*def);
	def->Finish();

	// Placing each vertex by the bind matrices of its bones yields model space. SkinPoint and
	// SkinNormal read the vertex's own bones and weights, so the blend table is not involved and
	// stays valid.
	if (version <= 2 && !def->m_Bones.empty())
	{
		std::vector<CMatrix3D> bindPose(def->m_Bones.size());
		for (size_t i = 0; i < bindPose.size(); ++i)
			bindPose[i] = BoneTransformMatrix(def->m_Bones[i]);
		for (SModelVertex& vertex : def->m_Vertices)
		{
			const CVector3D position = SkinPoint(vertex, bindPose.data());
			const CVector3D normal = SkinNormal(vertex, bindPose.data());
			vertex.m_Coords = position;
			vertex.m_Norm = normal;
		}
	}
	return def.release();
}

void CModelDef::Save(const Path& fileName, const CModelDef* def)
{
	// The order of the writes must match the reads in Load. Blends, blend indices and prop
	// transforms are left out because Finish derives them again.
	CFilePacker packer(WRITTEN_VERSION, MAGIC);
	packer.PackSize(def->m_Vertices.size());
	packer.PackRaw(def->m_Vertices.data(), def->m_Vertices.size() * sizeof(SModelVertex));
	packer.PackSize(def->m_Triangles.size());
	packer.PackRaw(def->m_Triangles.data(), def->m_Triangles.size() * sizeof(SModelTriangle));
	packer.PackSize(def->m_Bones.size());
	if (!def->m_Bones.empty())
		packer.PackRaw(def->m_Bones.data(), def->m_Bones.size() * sizeof(SBoneTransform));
	packer.PackSize(def->m_PropPoints.size());
	for (const SPropPoint& point : def->m_PropPoints)
	{
		packer.PackString(point.m_Name);
		packer.PackRaw(&point.m_Position.X, 3 * sizeof(float));
		const float q[4] = { point.m_Rotation.m_V.X, point.m_Rotation.m_V.Y, point.m_Rotation.m_V.Z, point.m_Rotation.m_W };
		packer.PackRaw(q, sizeof(q));
		packer.PackRaw(&point.m_BoneIndex, 1);
	}
	packer.Write(fileName);
}
