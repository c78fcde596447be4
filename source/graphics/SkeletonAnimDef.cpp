#include "graphics/SkeletonAnimDef.h"

#include <cmath>

#include "kt/Errors.h"
#include "kt/FilePacker.h"
#include "kt/FileUnpacker.h"

namespace
{

const char MAGIC[] = "KTSA";
const u32 WRITTEN_VERSION = 1;

}	// namespace

CSkeletonAnimDef::CSkeletonAnimDef()
	: m_FrameTime(0.f), m_NumKeys(0), m_NumFrames(0)
{
}

void CSkeletonAnimDef::Set(float frameTime, size_t numKeys, size_t numFrames, const std::vector<SBoneTransform>& keys)
{
	m_FrameTime = frameTime;
	m_NumKeys = numKeys;
	m_NumFrames = numFrames;
	m_Keys = keys;
	m_Keys.resize(numKeys * numFrames);
}

CSkeletonAnimDef* CSkeletonAnimDef::Load(const Path& fileName)
{
	CFileUnpacker unpacker;
	unpacker.Read(fileName, MAGIC);
	if (unpacker.GetVersion() == 0)
		throw KTERROR_File_InvalidVersion();

	std::unique_ptr<CSkeletonAnimDef> def(new CSkeletonAnimDef());
	CStr8 name;
	unpacker.UnpackString(name);
	unpacker.UnpackRaw(&def->m_FrameTime, sizeof(float));
	def->m_NumKeys = unpacker.UnpackSize();
	def->m_NumFrames = unpacker.UnpackSize();
	// The sampling divides by both.
	if (def->m_NumFrames == 0 || !(def->m_FrameTime > 0.f) || !std::isfinite(def->m_FrameTime))
		throw KTERROR_File_InvalidType("an animation without frames or without a positive frame time");
	const size_t numKeys = def->m_NumKeys * def->m_NumFrames;
	if (numKeys > unpacker.GetUnreadSize() / sizeof(SBoneTransform))
		throw KTERROR_File_UnexpectedEOF();
	def->m_Keys.resize(numKeys);
	unpacker.UnpackRaw(def->m_Keys.data(), numKeys * sizeof(SBoneTransform));
	return def.release();
}

void CSkeletonAnimDef::Save(const Path& fileName, const CSkeletonAnimDef* def)
{
	CFilePacker packer(WRITTEN_VERSION, MAGIC);
	packer.PackString("");
	packer.PackRaw(&def->m_FrameTime, sizeof(float));
	packer.PackSize(def->m_NumKeys);
	packer.PackSize(def->m_NumFrames);
	packer.PackRaw(def->m_Keys.data(), def->m_Keys.size() * sizeof(SBoneTransform));
	packer.Write(fileName);
}

void CSkeletonAnimDef::BuildBoneMatrices(float time, CMatrix3D matrices[], bool loop) const
{
	// Without bones there is nothing to build (and no key to index).
	if (m_NumFrames == 0 || m_NumKeys == 0 || !(m_FrameTime > 0.f))
		return;
	const float t = time / m_FrameTime;
	const float whole = std::trunc(t);
	const float fraction = t - whole;
	// Negative and huge times wrap like any other: the frame index is reduced
	// in floating point before it becomes an integer.
	float wrapped = std::fmod(whole, (float)m_NumFrames);
	if (wrapped < 0.f)
		wrapped += (float)m_NumFrames;
	// A time too large for the frame time (or a tiny frame time from a file)
	// overflows to infinity and wraps to no frame: show the first.
	if (!std::isfinite(wrapped))
		wrapped = 0.f;
	const size_t start = (size_t)wrapped % m_NumFrames;
	const size_t end = (start + 1) % m_NumFrames;

	const SBoneTransform* startKeys = &m_Keys[start * m_NumKeys];
	const SBoneTransform* endKeys = &m_Keys[end * m_NumKeys];
	if (!loop && end == 0)
	{
		for (size_t k = 0; k < m_NumKeys; ++k)
			matrices[k] = BoneTransformMatrix(startKeys[k]);
		return;
	}
	for (size_t k = 0; k < m_NumKeys; ++k)
	{
		const CVector3D translation = startKeys[k].m_Translation + (endKeys[k].m_Translation - startKeys[k].m_Translation) * fraction;
		CQuaternion rotation;
		rotation.Slerp(startKeys[k].m_Rotation, endKeys[k].m_Rotation, fraction);
		rotation.ToMatrix(matrices[k]);
		matrices[k].Translate(translation);
	}
}
