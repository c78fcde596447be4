#ifndef INCLUDED_SOUNDGROUP
#define INCLUDED_SOUNDGROUP

// A sound group: a named set of sound files with one way of playing them,
// read from an XML file (root "soundgroup") under "audio/".
//
// Each PlayNext takes the next file in document order (a, b, c, a, ...) or,
// with random order, any file; opens a voice for it through g_VFS; places it
// at the given world position, or on the listener for an omnipresent group;
// gives it the group's gain and pitch, or random ones from the group's ranges
// in steps of 0.01; and plays it with the group's priority. The voice then
// lives on its own: the group keeps no handle, and a non-looping voice frees
// itself when it has played out.
//
// A random range whose bounds are equal or reversed gives its lower value
// every time.
//
// "looping", "conegain", "coneinner", "coneouter", "threshold", "decay" and
// "replacement" are read and kept, but nothing plays differently for them:
// group voices never loop and have no cone.

#include <string>
#include <vector>

#include "lib/path.h"

class CVector3D;

class CSoundGroup
{
public:
	enum Flags
	{
		eRandOrder = 1,
		eRandGain = 2,
		eRandPitch = 4,
		eLoop = 8,
		eOmnipresent = 16
	};

	CSoundGroup();
	// Loads the file (a failure leaves a group that plays nothing).
	explicit CSoundGroup(const Path& pathname);
	~CSoundGroup();

	// Reads a group file; false (logged) when it cannot be read or its root
	// is not "soundgroup". Values the file gives replace the current ones;
	// files are appended.
	bool LoadSoundGroup(const Path& pathname);

	// Plays the next file at a world position; nothing without files. A file
	// that cannot be opened is logged (unless sound is off) and skipped.
	void PlayNext(const CVector3D& position);

	// Called every simulation turn with its length in seconds.
	void Update(float seconds);

	// At most 1.
	void SetGain(float gain);

	// The defaults; the file list and base path stay.
	void SetDefaultValues();

	// Back to the first file.
	void Reload();
	void ReleaseGroup();

	// What the group file gave.
	const std::vector<std::wstring>& GetFileNames() const { return m_Filenames; }
	const Path& GetPath() const { return m_Filepath; }
	const std::wstring& GetReplacement() const { return m_Replacement; }
	unsigned char GetFlags() const { return m_Flags; }
	float GetGain() const { return m_Gain; }
	float GetPitch() const { return m_Pitch; }
	float GetPriority() const { return m_Priority; }
	float GetConeOuterGain() const { return m_ConeOuterGain; }
	float GetConeInnerAngle() const { return m_ConeInnerAngle; }
	float GetConeOuterAngle() const { return m_ConeOuterAngle; }
	float GetGainLower() const { return m_GainLower; }
	float GetGainUpper() const { return m_GainUpper; }
	float GetPitchLower() const { return m_PitchLower; }
	float GetPitchUpper() const { return m_PitchUpper; }
	unsigned GetThreshold() const { return m_Threshold; }
	float GetDecay() const { return m_Decay; }

	// A multiple of 0.01 in [lower, upper), or trunc(100 * lower) / 100 when
	// the range holds no such step (equal or inverted bounds).
	static float RandFloat(float lower, float upper);

private:
	size_t m_index;
	std::vector<std::wstring> m_Filenames;
	Path m_Filepath;
	std::wstring m_Replacement;
	unsigned m_Threshold;
	float m_Decay;
	unsigned char m_Flags;
	float m_Gain;
	float m_Pitch;
	float m_Priority;
	float m_ConeOuterGain;
	float m_ConeInnerAngle;
	float m_ConeOuterAngle;
	float m_GainLower;
	float m_GainUpper;
	float m_PitchLower;
	float m_PitchUpper;
};

#endif
