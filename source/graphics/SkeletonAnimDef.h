#ifndef INCLUDED_SKELETONANIMDEF
#define INCLUDED_SKELETONANIMDEF

/*
CSkeletonAnimDef: the keyframes of one skeletal animation, read from a .kta
file: every frame holds one bone transform per bone (frame-major: the key of
bone k in frame f is at f * K + k), frames are a fixed time apart.

The .kta file is a packed container (magic "KTSA"; version 1 is written):
the name (ignored on reading, written empty), the frame time in milliseconds,
the number of keys per frame, the number of frames, then the keys. A file
without frames or with a frame time that is not a positive number cannot be
sampled and is refused.
*/

#include <vector>

#include "graphics/ModelDef.h"

class CSkeletonAnimDef
{
	NONCOPYABLE(CSkeletonAnimDef);
public:
	CSkeletonAnimDef();

	// A new definition (owned by the caller) read through g_VFS. Throws the
	// container's KTERROR_File exceptions, KTERROR_File_InvalidVersion for
	// version 0 and KTERROR_File_InvalidType for an animation that cannot be
	// sampled.
	static CSkeletonAnimDef* Load(const Path& fileName);
	// Writes version 1 through g_VFS; passes on KTERROR_File_WriteFailed.
	static void Save(const Path& fileName, const CSkeletonAnimDef* def);

	// One matrix per key for the time in milliseconds. A looping animation
	// blends its last frame back into its first; one that does not loop holds
	// its last frame unblended.
	void BuildBoneMatrices(float time, CMatrix3D matrices[], bool loop) const;

	float GetFrameTime() const { return m_FrameTime; }
	size_t GetNumKeys() const { return m_NumKeys; }
	size_t GetNumFrames() const { return m_NumFrames; }
	// Frames times frame time, in milliseconds.
	float GetDuration() const { return m_NumFrames * m_FrameTime; }
	const SBoneTransform* GetKeys() const { return m_Keys.data(); }

	// For writers: keys must hold numFrames * numKeys transforms.
	void Set(float frameTime, size_t numKeys, size_t numFrames, const std::vector<SBoneTransform>& keys);

private:
	float m_FrameTime;
	size_t m_NumKeys;
	size_t m_NumFrames;
	std::vector<SBoneTransform> m_Keys;
};

#endif
