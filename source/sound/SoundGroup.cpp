/*
 * Loads a group of sound files with shared playback settings from XML and plays one of them per
 * PlayNext call. The constructors set defaults first, then LoadSoundGroup overwrites just the
 * settings the file names. PlayNext picks a file through m_index, opens a fresh voice, applies
 * position, gain and pitch, and starts it without keeping the handle. m_index is the state carried
 * from one call to the next, and it must stay below the number of file names.
 */
#include "sound/SoundGroup.h"

#include <algorithm>
#include <cmath>

#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/rand.h"
#include "lib/res/sound/snd_mgr.h"
#include "maths/Vector3D.h"

CSoundGroup::CSoundGroup()
{
	SetDefaultValues();
}

CSoundGroup::CSoundGroup(const Path& pathname)
{
	// Defaults must come first, because loading changes only what the file mentions. The load
	// result is not kept: after a failure the group has no file names and PlayNext does nothing.
	SetDefaultValues();
	LoadSoundGroup(pathname);
}

CSoundGroup::~CSoundGroup()
{
	ReleaseGroup();
}

// The lower and upper bounds take effect only once the matching random flag is set; with m_Flags
// at 0, PlayNext uses m_Gain and m_Pitch.
void CSoundGroup::SetDefaultValues()
{
	m_index = 0;
	m_Flags = 0;
	m_Gain = 0.5f;
	m_Pitch = 1.0f;
	m_Priority = 60.0f;
	m_ConeOuterGain = 0.0f;
	m_ConeInnerAngle = 360.0f;
	m_ConeOuterAngle = 360.0f;
	m_PitchLower = 0.9f;
	m_PitchUpper = 1.1f;
	m_GainLower = 0.8f;
	m_GainUpper = 1.0f;
	m_Decay = 3.0f;
	m_Threshold = 3;
}

void CSoundGroup::SetGain(float gain)
{
	// Only the upper end is limited: 1.5 becomes 1.0, while a negative gain passes through
	// unchanged.
	m_Gain = std::min(gain, 1.0f);
}

// Draws in whole hundredths, because rand works on integers. Bounds 0.8 and 1.0 become 80 and 100,
// and a draw of 93 returns 0.93. The upper bound itself is not drawn, so the largest result there
// is 0.99.
float CSoundGroup::RandFloat(float lower, float upper)
{
	const long lo = (long)truncf(lower * 100.0f);
	const long hi = (long)truncf(upper * 100.0f);
	// An empty or inverted range would make rand report and return 0, a
	// silent or wrapped value; the group file's lower bound is what it asked
	// for at the least.
	if(lo >= hi)
		return float(lo) / 100.0f;
	// The size_t round trip keeps negative bounds: the range is their
	// difference either way.
	const long r = (long)rand((size_t)lo, (size_t)hi);
	return float(r) / 100.0f;
}

void CSoundGroup::PlayNext(const CVector3D& position)
{
	// This guard also protects the code below: rand would get an empty range and
	// m_Filenames[m_index] would have no element to read.
	if(m_Filenames.empty())
		return;

	// In random order the index is drawn anew on each call, so the same file may come up twice
	// running. Otherwise the files play in the order they were listed.
	if(m_Flags & eRandOrder)
		m_index = rand(0, m_Filenames.size());

	const Path pathname = m_Filepath / Path(m_Filenames[m_index]);
	Handle hs = snd_open(g_VFS, pathname);
	if(hs < 0)
	{
		// TRY_AGAIN is passed over without a log entry. Other negative values are status codes,
		// which StatusDescription turns into text for the log.
		if(hs != ERR::TRY_AGAIN)
		{
			wchar_t description[200];
			// The size is given in characters, not bytes, as ARRAY_SIZE counts the wchar_t
			// elements.
			StatusDescription(hs, description, ARRAY_SIZE(description));
			LOGERROR(L"%ls: pathname=%ls, error=%ls", L"PlayNext: snd_open failed", pathname.string().c_str(), description);
		}
	}
	else
	{
		// With the relative flag true, the zero offset puts the voice on the listener, so the
		// position argument is ignored for omnipresent groups.
		if(m_Flags & eOmnipresent)
			snd_set_pos(hs, 0.0f, 0.0f, 0.0f, true);
		else
			snd_set_pos(hs, position.X, position.Y, position.Z, false);

		float gain = (m_Flags & eRandGain) ? RandFloat(m_GainLower, m_GainUpper) : m_Gain;
		// m_Gain is already capped by SetGain when loaded, but m_GainLower and m_GainUpper are
		// stored as read, so a random gain can exceed 1 until this line.
		gain = std::min(gain, 1.0f);
		snd_set_gain(hs, gain);

		const float pitch = (m_Flags & eRandPitch) ? RandFloat(m_PitchLower, m_PitchUpper) : m_Pitch;
		snd_set_pitch(hs, pitch);

		// Position, gain and pitch are set before this, so the voice does not start with other
		// values.
		snd_play(hs, m_Priority);
	}

	// The index advances even when the open failed, so one bad file does not block the rest. With
	// three files it runs 0, 1, 2, and on reaching 3 returns to 0.
	m_index++;
	if(m_index >= m_Filenames.size())
		Reload();
}

void CSoundGroup::Update(float)
{
	// Nothing depends on the time since each file was last played (see the
	// header), so there is nothing to age.
}

void CSoundGroup::Reload()
{
	m_index = 0;
}

void CSoundGroup::ReleaseGroup()
{
	// No voices need freeing here, since PlayNext keeps no handles.
	m_index = 0;
}

// Returns false before changing any setting if the file does not load or its root is not
// soundgroup. Elements apply in document order, so a repeated setting takes its last value, while
// each sound element adds another file name.
bool CSoundGroup::LoadSoundGroup(const Path& pathname)
{
	CZezodoziz xeroFile;
	if(xeroFile.Load(g_VFS, pathname) != KTRETURN_OK)
		return false;

	XMBElement root = xeroFile.GetRoot();
	if(root.GetNodeName() != xeroFile.GetElementID("soundgroup"))
	{
		LOGERROR(L"Invalid SoundGroup format (unrecognised root element '%hs')", xeroFile.GetElementString(root.GetNodeName()).c_str());
		return false;
	}

	// Element IDs belong to the loaded file, so they are looked up after Load; the loop then
	// compares integers instead of strings.
	const int el_gain = xeroFile.GetElementID("gain");
	const int el_looping = xeroFile.GetElementID("looping");
	const int el_omnipresent = xeroFile.GetElementID("omnipresent");
	const int el_pitch = xeroFile.GetElementID("pitch");
	const int el_priority = xeroFile.GetElementID("priority");
	const int el_randorder = xeroFile.GetElementID("randorder");
	const int el_randgain = xeroFile.GetElementID("randgain");
	const int el_randpitch = xeroFile.GetElementID("randpitch");
	const int el_gainupper = xeroFile.GetElementID("gainupper");
	const int el_gainlower = xeroFile.GetElementID("gainlower");
	const int el_pitchupper = xeroFile.GetElementID("pitchupper");
	const int el_pitchlower = xeroFile.GetElementID("pitchlower");
	const int el_conegain = xeroFile.GetElementID("conegain");
	const int el_coneinner = xeroFile.GetElementID("coneinner");
	const int el_coneouter = xeroFile.GetElementID("coneouter");
	const int el_sound = xeroFile.GetElementID("sound");
	const int el_path = xeroFile.GetElementID("path");
	const int el_threshold = xeroFile.GetElementID("threshold");
	const int el_decay = xeroFile.GetElementID("decay");
	const int el_replacement = xeroFile.GetElementID("replacement");

	// Flags are only ever set: any other text leaves them as they were.
	auto SetFlagIfOne = [this](const CStr8& text, Flags flag) {
		if(text.ToInt() == 1)
			m_Flags |= flag;
	};

	XMBElementList children = root.GetChildNodes();
	for(int i = 0; i < children.Count; i++)
	{
		XMBElement child = children.Item(i);
		const int name = child.GetNodeName();
		// A name the file does not use has the ID -1, like no element.
		if(name < 0)
			continue;
		const CStr8 text = child.GetText();

		if(name == el_gain)
			SetGain(text.ToFloat());
		else if(name == el_looping)
			SetFlagIfOne(text, eLoop);
		else if(name == el_omnipresent)
			SetFlagIfOne(text, eOmnipresent);
		else if(name == el_pitch)
			m_Pitch = text.ToFloat();
		else if(name == el_priority)
			m_Priority = text.ToFloat();
		else if(name == el_randorder)
			SetFlagIfOne(text, eRandOrder);
		else if(name == el_randgain)
			SetFlagIfOne(text, eRandGain);
		else if(name == el_randpitch)
			SetFlagIfOne(text, eRandPitch);
		else if(name == el_gainupper)
			m_GainUpper = text.ToFloat();
		else if(name == el_gainlower)
			m_GainLower = text.ToFloat();
		else if(name == el_pitchupper)
			m_PitchUpper = text.ToFloat();
		else if(name == el_pitchlower)
			m_PitchLower = text.ToFloat();
		else if(name == el_conegain)
			m_ConeOuterGain = text.ToFloat();
		else if(name == el_coneinner)
			m_ConeInnerAngle = text.ToFloat();
		else if(name == el_coneouter)
			m_ConeOuterAngle = text.ToFloat();
		else if(name == el_sound)
			m_Filenames.push_back(text.FromUTF8());
		else if(name == el_path)
			m_Filepath = Path(std::wstring(text.FromUTF8()));
		else if(name == el_threshold)
		{
			const float threshold = text.ToFloat();
			// Converting a negative float to unsigned is undefined, so zero and below give 0.
			// Fractions are cut off: 2.7 becomes 2.
			m_Threshold = threshold > 0.0f ? (unsigned)threshold : 0;
		}
		else if(name == el_decay)
			m_Decay = text.ToFloat();
		else if(name == el_replacement)
			m_Replacement = text.FromUTF8();
	}

	// Playback starts again from the first file after a successful load.
	Reload();
	return true;
}
