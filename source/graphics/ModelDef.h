#ifndef INCLUDED_MODELDEF
#define INCLUDED_MODELDEF

/*
CModelDef: the shared, read-only geometry of one mesh, read from a .kmd file:
vertices with their bone weights, triangles, the skeleton's bind pose, the
named prop points, the table of distinct multi-bone blends and one slot of
private data per model renderer.

The .kmd file is a packed container (magic "KTMD") holding, in this order: the
vertex count and the 52-byte vertices, the triangle count and the 6-byte
triangles, the bone count and the 28-byte bind pose, then (version 2 and above)
the prop points. Version 3 is written. Older files are read and brought to the
version 3 form in memory: version 1 and 2 files get the "root" prop point, and
skinned ones have their vertices moved from bind-pose space into model space.

A file that names a bone or a vertex that does not exist is refused: every
consumer (skinning, the renderer's index buffers, prop placement) indexes with
those values unchecked.

Skinning matrices: a model with B bones and D distinct blends is skinned with
B + D matrices; 0 .. B-1 are the bone matrices, B + i the blend of distinct
blend i. Each vertex's blend index selects its one matrix.
*/

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "kt/CStr.h"
#include "lib/path.h"
#include "lib/types.h"
#include "maths/Matrix3D.h"
#include "maths/Quaternion.h"
#include "maths/Vector3D.h"

// Marks an unused entry of a blend (and a prop point on no bone).
const u8 BONE_NONE = 0xFF;

// A vertex's bones and weights, as stored in the file. Used entries come
// first: consumers stop at the first BONE_NONE. Weights are used as stored.
struct SVertexBlend
{
	enum { SIZE = 4 };
	u8 m_Bone[SIZE];
	float m_Weight[SIZE];
};

struct SModelVertex
{
	CVector3D m_Coords;
	CVector3D m_Norm;
	float m_U, m_V;
	SVertexBlend m_Blend;
};

struct SModelTriangle
{
	u16 m_Verts[3];
};

// One bone's bind pose, and the key of one bone in an animation frame.
struct SBoneTransform
{
	CVector3D m_Translation;
	CQuaternion m_Rotation;
};

static_assert(sizeof(SVertexBlend) == 20, "the blend is stored as it is laid out");
static_assert(sizeof(SModelVertex) == 52, "the vertex is stored as it is laid out");
static_assert(sizeof(SModelTriangle) == 6, "the triangle is stored as it is laid out");
static_assert(sizeof(SBoneTransform) == 28, "the bone transform is stored as it is laid out");

struct SPropPoint
{
	CStr8 m_Name;
	CVector3D m_Position;
	CQuaternion m_Rotation;
	// Rotated by m_Rotation, then moved by m_Position.
	CMatrix3D m_Transform;
	// The bone whose animated matrix carries the point, or BONE_NONE.
	u8 m_BoneIndex;

	SPropPoint() : m_BoneIndex(BONE_NONE) { m_Transform.SetIdentity(); }
};

// Base of each model renderer's private per-definition data.
class CModelDefRPrivate
{
public:
	CModelDefRPrivate() {}
	virtual ~CModelDefRPrivate() {}
};

class CModelDef
{
	NONCOPYABLE(CModelDef);
public:
	// No geometry, named "[not loaded]".
	CModelDef();
	// Deletes every renderer's data.
	~CModelDef();

	// A new definition (owned by the caller) read from the .kmd file through
	// g_VFS, named name. Throws the container's KTERROR_File exceptions,
	// KTERROR_File_InvalidVersion for version 0, and KTERROR_File_InvalidType
	// (with a message saying what) for a bone or vertex index out of range.
	static CModelDef* Load(const Path& fileName, const Path& name);
	// Writes def as a version 3 file through g_VFS; passes on
	// KTERROR_File_WriteFailed.
	static void Save(const Path& fileName, const CModelDef* def);

	// The first prop point of that exact name, or null.
	const SPropPoint* FindPropPoint(const char* name) const;

	CModelDefRPrivate* GetRenderData(const void* key) const;
	// Deletes the data already stored under key first.
	void SetRenderData(const void* key, CModelDefRPrivate* data);

	// The position skinned by the vertex's own bones: the weighted sum of each
	// used bone's matrix applied to it; (0, 0, 0) without a used bone.
	static CVector3D SkinPoint(const SModelVertex& vertex, const CMatrix3D matrices[]);
	// As SkinPoint with rotations only; normalised when two or more bones
	// contribute.
	static CVector3D SkinNormal(const SModelVertex& vertex, const CMatrix3D matrices[]);

	// CPU skinning: each vertex's one skinning matrix (by its blend index)
	// applied to its position and (rotation only) its normal, the normal
	// normalised for multi-bone vertices. The outputs are any iterators that
	// dereference to a CVector3D and advance with ++ (strided vertex arrays).
	template<typename PositionIt, typename NormalIt>
	static void SkinPointsAndNormals(size_t count, PositionIt positions, NormalIt normals,
		const SModelVertex* vertices, const size_t* blendIndices, const CMatrix3D matrices[])
	{
		for (size_t i = 0; i < count; ++i, ++positions, ++normals)
		{
			const CMatrix3D& m = matrices[blendIndices[i]];
			*positions = m.Transform(vertices[i].m_Coords);
			CVector3D normal = m.Rotate(vertices[i].m_Norm);
			// As CVector3D::Normalize (times 1 / length, no zero test), inline:
			// this loop runs over every skinned vertex each frame.
			if (vertices[i].m_Blend.m_Bone[1] != BONE_NONE)
				normal *= 1.f / std::sqrt(normal.X * normal.X + normal.Y * normal.Y + normal.Z * normal.Z);
			*normals = normal;
		}
	}

	// Fills entries B .. B+D-1 of a skinning matrix array whose first B entries
	// hold the current bone matrices; the fourth rows are left as they are.
	void BlendBoneMatrices(CMatrix3D matrices[]) const;

	size_t GetNumVertices() const { return m_Vertices.size(); }
	const SModelVertex* GetVertices() const { return m_Vertices.data(); }
	size_t GetNumTriangles() const { return m_Triangles.size(); }
	const SModelTriangle* GetTriangles() const { return m_Triangles.data(); }
	size_t GetNumBones() const { return m_Bones.size(); }
	const SBoneTransform* GetBones() const { return m_Bones.data(); }
	size_t GetNumBlends() const { return m_Blends.size(); }
	const SVertexBlend* GetBlends() const { return m_Blends.data(); }
	// One per vertex, only when the model has bones; else null.
	const size_t* GetBlendIndices() const { return m_BlendIndices.empty() ? nullptr : m_BlendIndices.data(); }
	const std::vector<SPropPoint>& GetPropPoints() const { return m_PropPoints; }
	const Path& GetName() const { return m_Name; }

	// For writers (the model generator, tests): the definition is filled and
	// then finished, which builds the blend table as a load would.
	std::vector<SModelVertex> m_Vertices;
	std::vector<SModelTriangle> m_Triangles;
	std::vector<SBoneTransform> m_Bones;
	std::vector<SPropPoint> m_PropPoints;
	// Builds the distinct-blend table and the blend indices from the vertices
	// and each prop point's transform from its position and rotation.
	void Finish();
	void SetName(const Path& name) { m_Name = name; }

private:
	std::vector<SVertexBlend> m_Blends;
	std::vector<size_t> m_BlendIndices;
	Path m_Name;
	std::map<const void*, CModelDefRPrivate*> m_RenderData;
};

// The bind matrix of a bone: rotated by its rotation, then moved by its
// translation.
CMatrix3D BoneTransformMatrix(const SBoneTransform& bone);

#endif
