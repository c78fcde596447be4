/*
 * Builds mesh and animation files byte by byte in strings, so that old versions and broken
 * contents can be had, then loads them and compares the results with definitions from the shared
 * setup functions. The loaders hand over an object the caller owns or throw, so a result goes into
 * a unique_ptr or is deleted at once. The skinning and blend table tests skip the files and work
 * on definitions in memory.
 */
#include "graphics/tests/ModelTestSetup.h"

#include <cmath>
#include <functional>
#include <memory>

#include "graphics/ColladaManager.h"
#include "graphics/MeshManager.h"
#include "kt/Errors.h"
#include "lib/byte_order.h"

namespace
{

void Append(std::string& out, const void* data, size_t size)
{
	out.append(static_cast<const char*>(data), size);
}

void AppendU32(std::string& out, u32 v)
{
	Append(out, &v, 4);
}

// The body of a .kmd of any version, laid out as the format gives it.
std::string KmdBody(u32 version, const CModelDef& def)
{
	std::string body;
	AppendU32(body, (u32)def.m_Vertices.size());
	// The arrays go out as memory images, so each struct must have exactly the layout of its file
	// record.
	Append(body, def.m_Vertices.data(), def.m_Vertices.size() * sizeof(SModelVertex));
	AppendU32(body, (u32)def.m_Triangles.size());
	Append(body, def.m_Triangles.data(), def.m_Triangles.size() * sizeof(SModelTriangle));
	AppendU32(body, (u32)def.m_Bones.size());
	Append(body, def.m_Bones.data(), def.m_Bones.size() * sizeof(SBoneTransform));
	// Version 1 ends after the bones, so prop points held by def are silently left out.
	if (version >= 2)
	{
		AppendU32(body, (u32)def.m_PropPoints.size());
		for (const SPropPoint& p : def.m_PropPoints)
		{
			// The name has its length in front and no terminator: the record of "head" takes 4 + 4
			// + 12 + 16 + 1 = 37 bytes.
			AppendU32(body, (u32)p.m_Name.size());
			body += p.m_Name;
			Append(body, &p.m_Position, 12);
			const float q[4] = { p.m_Rotation.m_V.X, p.m_Rotation.m_V.Y, p.m_Rotation.m_V.Z, p.m_Rotation.m_W };
			Append(body, q, 16);
			Append(body, &p.m_BoneIndex, 1);
		}
	}
	return body;
}

// Puts a 12-byte header before the body: magic at 0, version at 4, body size at 8. sizeDelta
// falsifies only the size field, so a test can make it disagree with the body.
std::string Container(const char* magic, u32 version, const std::string& body, int sizeDelta = 0)
{
	std::string out(magic, 4);
	AppendU32(out, version);
	AppendU32(out, (u32)(body.size() + sizeDelta));
	return out + body;
}

std::vector<std::string> PropNames(const CModelDef& def)
{
	std::vector<std::string> names;
	for (const SPropPoint& p : def.GetPropPoints())
		names.push_back(p.m_Name);
	return names;
}

void ExpectNear(const CVector3D& expected, const CVector3D& actual, const std::string& what)
{
	EXPECT_NEAR(expected.X, actual.X, 1e-5f) << what;
	EXPECT_NEAR(expected.Y, actual.Y, 1e-5f) << what;
	EXPECT_NEAR(expected.Z, actual.Z, 1e-5f) << what;
}

class ModelDefTest : public ModelFilesTest
{
};

// Versions 1 and 2 must be converted to model space, later ones taken as they are. Converting
// those too would lift vertex 2 from (0, 2, 0) to (0, 3, 0).
TEST_F(ModelDefTest, EachVersionIsReadInTheVersionThreeForm)
{
	// Bind-pose-relative vertices of the old versions: bone 1 sits at (0, 1, 0),
	// so its vertex (0, 1, 0) is (0, 2, 0) in model space.
	CModelDef skinned;
	MakeSkinned(skinned);
	CModelDef relative;
	MakeSkinned(relative);
	relative.m_Vertices[2].m_Coords = CVector3D(0, 1, 0);
	relative.m_Vertices[3].m_Coords = CVector3D(0, 0.5f, 1);

	struct Case
	{
		const char* name;
		u32 version;
		const CModelDef* written;
		std::vector<std::string> props;
	};
	const Case cases[] = {
		{ "version 1 gets only root", 1, &relative, { "root" } },
		{ "version 2 gets its own and root", 2, &relative, { "head", "root" } },
		{ "version 3 keeps only its own", 3, &skinned, { "head" } },
		{ "version 7 reads as version 3", 7, &skinned, { "head" } },
	};
	for (const Case& c : cases)
	{
		WriteRaw("m.kmd", Container("KTMD", c.version, KmdBody(c.version, *c.written)));
		std::unique_ptr<CModelDef> def(CModelDef::Load(L"m.kmd", L"m"));
		EXPECT_EQ(c.props, PropNames(*def)) << c.name;
		EXPECT_EQ(Path(L"m"), def->GetName()) << c.name;
		ASSERT_EQ(4u, def->GetNumVertices()) << c.name;
		ExpectNear(CVector3D(0, 2, 0), def->GetVertices()[2].m_Coords, c.name);
		// The shared vertex: half of (0, 0.5, 1) moved up by bone 0 (not at
		// all) and half moved up by bone 1.
		ExpectNear(CVector3D(0, 1, 1), def->GetVertices()[3].m_Coords, c.name);
		EXPECT_EQ(1u, def->GetNumBlends()) << c.name;
		// A vertex on one bone has that bone's number as its index; blends are numbered after the
		// bones. With two bones, blend 0 becomes 2 + 0 = 2.
		const size_t expectedIndices[] = { 0, 0, 1, 2 };
		for (size_t i = 0; i < 4; ++i)
			EXPECT_EQ(expectedIndices[i], def->GetBlendIndices()[i]) << c.name << " vertex " << i;
	}
}

// With no bones there is no bind pose to apply, so version 1 gives (3, 4, 5) back unchanged. The
// blend indices are then null rather than an array of zeroes, and code reading them has to check.
TEST_F(ModelDefTest, AStaticMeshIsNeverConvertedAndHasNoBlendTable)
{
	CModelDef written;
	written.m_Vertices = { Vertex(CVector3D(3, 4, 5), CVector3D(0, 1, 0), BONE_NONE, 0.f) };
	for (u32 version : { 1u, 3u })
	{
		WriteRaw("s.kmd", Container("KTMD", version, KmdBody(version, written)));
		std::unique_ptr<CModelDef> def(CModelDef::Load(L"s.kmd", L"s"));
		EXPECT_EQ(nullptr, def->GetBlendIndices()) << version;
		EXPECT_EQ(0u, def->GetNumBlends()) << version;
		ExpectNear(CVector3D(3, 4, 5), def->GetVertices()[0].m_Coords, "static vertex");
	}
}

// The first load converts, Save writes the converted form and the second load must not convert
// again. Whole bytes are compared because from version 3 on the data is only copied, so not even
// rounding may differ.
TEST_F(ModelDefTest, AVersionTwoFileSavedAgainLoadsAsTheSameDefinition)
{
	CModelDef relative;
	MakeSkinned(relative);
	relative.m_Vertices[2].m_Coords = CVector3D(0, 1, 0);
	WriteRaw("old.kmd", Container("KTMD", 2, KmdBody(2, relative)));
	std::unique_ptr<CModelDef> first(CModelDef::Load(L"old.kmd", L"old"));
	CModelDef::Save(L"new.kmd", first.get());
	std::unique_ptr<CModelDef> second(CModelDef::Load(L"new.kmd", L"old"));

	std::shared_ptr<u8> bytes;
	size_t size;
	ASSERT_EQ(INFO::OK, g_VFS->LoadFile(L"new.kmd", bytes, size));
	EXPECT_EQ(3u, read_le32(bytes.get() + 4)) << "writers write version 3";
	EXPECT_EQ(PropNames(*first), PropNames(*second));
	ASSERT_EQ(first->GetNumVertices(), second->GetNumVertices());
	EXPECT_EQ(0, memcmp(first->GetVertices(), second->GetVertices(), first->GetNumVertices() * sizeof(SModelVertex)));
	EXPECT_EQ(0, memcmp(first->GetBones(), second->GetBones(), first->GetNumBones() * sizeof(SBoneTransform)));
}

// Each case names the code it must be refused with, so a refusal with another code does not pass.
// Every file is tried twice: directly, and through the mesh manager, which must turn the exception
// into null and a log entry.
TEST_F(ModelDefTest, MalformedFilesAreRefusedWithTheirReason)
{
	CModelDef good;
	MakeSkinned(good);
	const std::string body = KmdBody(3, good);

	CModelDef badBone;
	MakeSkinned(badBone);
	// There are two bones and four vertices, so 2 is the first bone number out of range and 4,
	// below, the first such vertex number.
	badBone.m_Vertices[1].m_Blend.m_Bone[0] = 2;
	CModelDef noBone;
	MakeSkinned(noBone);
	noBone.m_Vertices[0].m_Blend.m_Bone[0] = BONE_NONE;
	CModelDef badTriangle;
	MakeSkinned(badTriangle);
	badTriangle.m_Triangles[1].m_Verts[2] = 4;
	CModelDef badProp;
	MakeSkinned(badProp);
	badProp.m_PropPoints[0].m_BoneIndex = 5;

	// The vertex count is the first field of the body. Multiplied by the vertex size, this one no
	// longer fits into 32 bits.
	std::string hugeCount = body;
	const u32 huge = 0x7FFFFFFF;
	memcpy(&hugeCount[0], &huge, 4);

	struct Case
	{
		const char* name;
		std::string bytes;
		KTRETURN code;
	};
	// Container measures the body it is given, so the truncated body has a matching size field and
	// the loss shows only when the records are read. That is why its code differs from that of the
	// two wrong sizes.
	const Case cases[] = {
		{ "wrong magic", Container("KTSA", 3, body), KTRETURN_File_InvalidType },
		{ "size one too large", Container("KTMD", 3, body, 1), KTRETURN_File_InvalidType },
		{ "size one too small", Container("KTMD", 3, body, -1), KTRETURN_File_InvalidType },
		{ "shorter than the header", std::string("KTMD\x03", 5), KTRETURN_File_ReadFailed },
		{ "truncated body", Container("KTMD", 3, body.substr(0, body.size() - 10)), KTRETURN_File_UnexpectedEOF },
		{ "version 0", Container("KTMD", 0, body), KTRETURN_File_InvalidVersion },
		{ "a vertex count larger than the file", Container("KTMD", 3, hugeCount), KTRETURN_File_UnexpectedEOF },
		{ "a vertex on a bone that does not exist", Container("KTMD", 3, KmdBody(3, badBone)), KTRETURN_File_InvalidType },
		{ "a skinned vertex on no bone", Container("KTMD", 3, KmdBody(3, noBone)), KTRETURN_File_InvalidType },
		{ "a triangle on a vertex that does not exist", Container("KTMD", 3, KmdBody(3, badTriangle)), KTRETURN_File_InvalidType },
		{ "a prop point on a bone that does not exist", Container("KTMD", 3, KmdBody(3, badProp)), KTRETURN_File_InvalidType },
	};
	CColladaManager collada;
	CMeshManager meshes(collada);
	for (const Case& c : cases)
	{
		WriteRaw("bad.kmd", c.bytes);
		try
		{
			delete CModelDef::Load(L"bad.kmd", L"bad");
			ADD_FAILURE() << c.name << ": loaded";
		}
		catch (const KTERROR& error)
		{
			EXPECT_EQ(c.code, error.getCode()) << c.name << ": " << error.what();
		}
		// Through the mesh manager: null, and the log names the file and says why.
		EXPECT_EQ(nullptr, meshes.GetMesh(L"bad.dae")) << c.name;
		const std::string log = Log();
		EXPECT_NE(std::string::npos, log.find("Could not load mesh 'bad.dae'")) << c.name;
		EXPECT_NE(std::string::npos, log.find("bad.kmd: ")) << c.name;
	}
}

TEST_F(ModelDefTest, TheBlendTableComparesBytes)
{
	// -0.0 and 0.0 compare equal as floats but are two blends.
	CModelDef def;
	def.m_Bones.resize(3);
	def.m_Vertices = {
		Vertex(CVector3D(), CVector3D(), 0, 1.f, 1, 0.f),
		Vertex(CVector3D(), CVector3D(), 0, 1.f, 1, -0.f),
		Vertex(CVector3D(), CVector3D(), 0, 1.f, 1, 0.f),
		Vertex(CVector3D(), CVector3D(), 2, 1.f),
	};
	def.Finish();
	EXPECT_EQ(2u, def.GetNumBlends());
	// Three bones take indices 0 to 2, so blends start at 3. Vertices 0 and 2 share one, vertex 1
	// gets the next, and vertex 3 keeps its bone number. A second bone counts as a blend even with
	// weight 0.
	const size_t expected[] = { 3, 4, 3, 2 };
	for (size_t i = 0; i < 4; ++i)
		EXPECT_EQ(expected[i], def.GetBlendIndices()[i]) << "vertex " << i;
}

// Comparing addresses tells the two points named "b" apart. The search minds upper and lower case
// and gives null when nothing matches.
TEST_F(ModelDefTest, FindPropPointTakesTheFirstOfAName)
{
	CModelDef def;
	def.m_PropPoints.resize(3);
	def.m_PropPoints[0].m_Name = "a";
	def.m_PropPoints[1].m_Name = "b";
	def.m_PropPoints[2].m_Name = "b";
	EXPECT_EQ(&def.GetPropPoints()[1], def.FindPropPoint("b"));
	EXPECT_EQ(nullptr, def.FindPropPoint("B"));
}

TEST_F(ModelDefTest, SkinningWeighsTheBonesAndNormalisesOnlyBlends)
{
	CModelDef def;
	MakeSkinned(def);
	// Bone 0 moves everything by (10, 0, 0); bone 1 doubles along X.
	CMatrix3D matrices[3];
	matrices[0].SetTranslation(10, 0, 0);
	matrices[1].SetScaling(2, 1, 1);
	// Has to run after the bone matrices are set and before the blend indices are used: it fills
	// matrices[2], the slot behind the two bones, with the weighted matrix of the one blend.
	def.BlendBoneMatrices(matrices);

	const SModelVertex* v = def.GetVertices();
	ExpectNear(CVector3D(11, 0, 0), CModelDef::SkinPoint(v[0], matrices), "single bone");
	// Half of (10, 1, 1) and half of (0, 1, 1).
	ExpectNear(CVector3D(5, 1, 1), CModelDef::SkinPoint(v[3], matrices), "two bones");

	SModelVertex unscaled = v[0];
	unscaled.m_Blend.m_Bone[0] = 1;
	ExpectNear(CVector3D(2, 0, 0), CModelDef::SkinNormal(unscaled, matrices), "one bone: not normalised");
	// A translation does not change a direction, so bone 0 gives (1, 0, 0) and bone 1 gives (2, 0,
	// 0). Half of each makes (1.5, 0, 0), which is then brought to length 1.
	SModelVertex shared = v[3];
	shared.m_Norm = CVector3D(1, 0, 0);
	ExpectNear(CVector3D(1, 0, 0), CModelDef::SkinNormal(shared, matrices), "two bones: normalised");

	// The renderer's path through the blend indices agrees with both.
	CVector3D positions[4], normals[4];
	CModelDef::SkinPointsAndNormals(4, positions, normals, v, def.GetBlendIndices(), matrices);
	for (size_t i = 0; i < 4; ++i)
		ExpectNear(CModelDef::SkinPoint(v[i], matrices), positions[i], "position " + std::to_string(i));
	ExpectNear(CVector3D(0, 0, 1), normals[3], "blended normal");
	// With no bone nothing is added to the sum, so the point lands on the origin, not on its bind
	// position.
	SModelVertex none = v[0];
	none.m_Blend.m_Bone[0] = BONE_NONE;
	ExpectNear(CVector3D(), CModelDef::SkinPoint(none, matrices), "no bone");
}

class SkeletonAnimDefTest : public ModelFilesTest
{
};

// Four frames over 400 give 100 for each, so 350 is position 3.5, halfway out of frame 3. The loop
// flag decides whether the frame after it is frame 0 or frame 3 again.
TEST_F(SkeletonAnimDefTest, LoopingBlendsTheLastFrameIntoTheFirstAndHoldingKeepsIt)
{
	CSkeletonAnimDef written;
	MakeWalk(written);
	CSkeletonAnimDef::Save(L"walk.kta", &written);
	std::unique_ptr<CSkeletonAnimDef> def(CSkeletonAnimDef::Load(L"walk.kta"));
	ASSERT_EQ(2u, def->GetNumKeys());
	ASSERT_EQ(4u, def->GetNumFrames());
	EXPECT_EQ(400.f, def->GetDuration());

	auto upper = [&](float time, bool loop) {
		CMatrix3D m[2];
		def->BuildBoneMatrices(time, m, loop);
		return m[1];
	};
	// Rotates first and translates after, so the offset (x, 1, 0) is not itself turned.
	auto keyMatrix = [&](float x, float angle) {
		CQuaternion q;
		q.FromAxisAngle(CVector3D(0, 0, 1), angle);
		CMatrix3D m = q.ToMatrix();
		m.Translate(x, 1, 0);
		return m;
	};
	// The expected mix, made by hand: rotations by Slerp between frame 3 and the unrotated frame
	// 0, positions linearly, so x is 3 * 0.5 + 0 * 0.5 = 1.5.
	CQuaternion halfway;
	CQuaternion q3, q0;
	q3.FromAxisAngle(CVector3D(0, 0, 1), 1.5f);
	halfway.Slerp(q3, q0, 0.5f);
	CMatrix3D blended = halfway.ToMatrix();
	blended.Translate(1.5f, 1, 0);

	struct Case
	{
		const char* name;
		float time;
		bool loop;
		CMatrix3D expected;
	};
	const Case cases[] = {
		{ "350 looping: half of frame 3 and frame 0", 350.f, true, blended },
		{ "350 holding: frame 3", 350.f, false, keyMatrix(3, 1.5f) },
		{ "400 wraps to frame 0", 400.f, true, keyMatrix(0, 0) },
		{ "100: frame 1", 100.f, false, keyMatrix(1, 0.5f) },
	};
	for (const Case& c : cases)
	{
		const CMatrix3D m = upper(c.time, c.loop);
		for (int i = 0; i < 16; ++i)
			EXPECT_NEAR(c.expected[i], m[i], 1e-5f) << c.name << " element " << i;
	}
}

TEST_F(SkeletonAnimDefTest, MalformedFilesAreRefused)
{
	// keyRecords is separate from keys * frames so that the counts can promise more than the file
	// holds. Records of zero bytes are enough for the valid cases to load.
	auto body = [](const std::string& name, float frameTime, u32 keys, u32 frames, size_t keyRecords) {
		std::string b;
		AppendU32(b, (u32)name.size());
		b += name;
		Append(b, &frameTime, 4);
		AppendU32(b, keys);
		AppendU32(b, frames);
		b.append(keyRecords * sizeof(SBoneTransform), '\0');
		return b;
	};
	struct Case
	{
		const char* name;
		std::string bytes;
		KTRETURN code;	// 0: loads
	};
	// 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits and would then match the empty record
	// area. The overlong name puts 65535 into the length field; its literal contains zero bytes,
	// so the length 4 is passed along.
	const Case cases[] = {
		{ "a named file loads", Container("KTSA", 1, body("walk", 100.f, 1, 2, 2)), 0 },
		{ "a later version loads", Container("KTSA", 4, body("", 100.f, 1, 2, 2)), 0 },
		{ "version 0", Container("KTSA", 0, body("", 100.f, 1, 2, 2)), KTRETURN_File_InvalidVersion },
		{ "wrong magic", Container("KTMD", 1, body("", 100.f, 1, 2, 2)), KTRETURN_File_InvalidType },
		{ "keys missing", Container("KTSA", 1, body("", 100.f, 1, 2, 1)), KTRETURN_File_UnexpectedEOF },
		{ "counts larger than the file", Container("KTSA", 1, body("", 100.f, 0x10000, 0x10000, 0)), KTRETURN_File_UnexpectedEOF },
		{ "no frames", Container("KTSA", 1, body("", 100.f, 1, 0, 0)), KTRETURN_File_InvalidType },
		{ "a frame time of 0", Container("KTSA", 1, body("", 0.f, 1, 2, 2)), KTRETURN_File_InvalidType },
		{ "a name longer than the file", Container("KTSA", 1, body("", 100.f, 1, 2, 2).replace(0, 4, "\xFF\xFF\0\0", 4)), KTRETURN_File_UnexpectedEOF },
	};
	for (const Case& c : cases)
	{
		WriteRaw("a.kta", c.bytes);
		try
		{
			delete CSkeletonAnimDef::Load(L"a.kta");
			EXPECT_EQ(0u, c.code) << c.name << ": loaded";
		}
		catch (const KTERROR& error)
		{
			EXPECT_EQ(c.code, error.getCode()) << c.name << ": " << error.what();
		}
	}
}

}	// namespace
