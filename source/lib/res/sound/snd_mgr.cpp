#include "lib/res/sound/snd_mgr.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <sstream>
#include <vector>

#include "lib/app_hooks.h"
#include "lib/debug.h"
#include "lib/res/sound/ogg.h"
#include "lib/sysdep/cpu.h"
#include "lib/timer.h"
#include "lib/utf8.h"

namespace {

// Files up to this size (compressed, as the VFS holds them) are clips.
const size_t MAX_CLIP_FILE_SIZE = 512000;
// Bytes of PCM decoded for one stream buffer; whole 16-bit stereo frames.
const size_t STREAM_CHUNK_SIZE = 65536;
// About 1.5 s of stereo at 44.1 kHz: enough for the slowest frame rate.
const ALint MAX_STREAM_BUFFERS_AHEAD = 4;

//-----------------------------------------------------------------------------
// Module state

char al_dev_name_buf[32];
const char* al_dev_name = nullptr;	// null: the default device
ALCdevice* alc_dev = nullptr;
ALCcontext* alc_ctx = nullptr;
bool al_initialized = false;
bool snd_disabled = false;
// Opening the device or context failed: sound stays off until the device
// is changed, so that one missing device is not retried (and reported) for
// every sound.
bool al_failed = false;

ALCdevice* (*g_deviceOpener)(const char* name) = nullptr;
const ALCint* g_contextAttributes = nullptr;
double (*g_clock)() = nullptr;

double Now()
{
	return g_clock ? g_clock() : timer_Time();
}

struct Listener
{
	float position[3] = { 0.0f, 0.0f, 0.0f };
	float velocity[3] = { 0.0f, 0.0f, 0.0f };
	// "at" then "up", as AL_ORIENTATION takes them.
	float orientation[6] = { 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f };
	float gain = 1.0f;
} g_listener;

//-----------------------------------------------------------------------------
// OpenAL error checks

Status al_check(const char* caller, int line)
{
	const ALenum err = alGetError();
	if(err == AL_NO_ERROR)
		return INFO::OK;
	const char* text = (const char*)alGetString(err);
	debug_printf(L"OpenAL error: %hs; called from %hs (line %d)\n", text ? text : "?", caller, line);
	DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
	return ERR::LOGIC_ERROR;
}

#define AL_CHECK al_check(__func__, __LINE__)

//-----------------------------------------------------------------------------
// Source pool

const size_t AL_MAX_SOURCES = 64;
ALuint al_srcs[AL_MAX_SOURCES];
enum { kAvailable = 0, kInUse = 1 };
// Changed only by compare-and-swap, so that a source is never lent twice.
volatile intptr_t al_srcs_allocationStates[AL_MAX_SOURCES];
size_t al_src_numPreallocated = 0;
size_t al_src_maxNumToUse = AL_MAX_SOURCES;

void al_src_init()
{
	// An implementation may offer fewer sources than asked for; take what
	// it gives and lend no more than that.
	for(size_t i = 0; i < al_src_maxNumToUse; i++)
	{
		ALuint al_src;
		alGenSources(1, &al_src);
		if(alGetError() != AL_NO_ERROR)
			break;
		ENSURE(alIsSource(al_src));
		al_srcs[i] = al_src;
		al_srcs_allocationStates[i] = kAvailable;
		al_src_numPreallocated++;
	}
	al_src_maxNumToUse = al_src_numPreallocated;
	ENSURE(al_src_numPreallocated >= 16);
}

void al_src_shutdown()
{
	for(size_t i = 0; i < al_src_numPreallocated; i++)
		ENSURE(al_srcs_allocationStates[i] == kAvailable);
	if(al_src_numPreallocated)
		alDeleteSources((ALsizei)al_src_numPreallocated, al_srcs);
	(void)AL_CHECK;
	al_src_numPreallocated = 0;
}

// An available source, or 0 when every usable one is lent.
ALuint al_src_alloc()
{
	for(size_t i = 0; i < std::min(al_src_maxNumToUse, al_src_numPreallocated); i++)
	{
		if(cpu_CAS(&al_srcs_allocationStates[i], kAvailable, kInUse))
			return al_srcs[i];
	}
	return 0;
}

void al_src_free(ALuint al_src)
{
	// All created sources are searched: the usable number may have been
	// lowered while this one was lent.
	for(size_t i = 0; i < al_src_numPreallocated; i++)
	{
		if(al_srcs[i] != al_src)
			continue;
		if(!cpu_CAS(&al_srcs_allocationStates[i], kInUse, kAvailable))
			debug_warn(L"cpu_CAS(&al_srcs_allocationStates[i], kInUse, kAvailable)");
		return;
	}
	DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
}

//-----------------------------------------------------------------------------
// Buffers

size_t al_bufs_outstanding = 0;

ALuint al_buf_alloc(const void* data, size_t size, ALenum format, ALsizei frequency)
{
	ALuint al_buf;
	alGenBuffers(1, &al_buf);
	alBufferData(al_buf, format, data, (ALsizei)size, frequency);
	(void)AL_CHECK;
	ENSURE(alIsBuffer(al_buf));
	al_bufs_outstanding++;
	return al_buf;
}

void al_buf_free(ALuint al_buf)
{
	if(!al_buf)
		return;
	alDeleteBuffers(1, &al_buf);
	(void)AL_CHECK;
	ENSURE(al_bufs_outstanding > 0);
	al_bufs_outstanding--;
}

//-----------------------------------------------------------------------------
// Listener

void al_listener_latch()
{
	if(!al_initialized)
		return;
	alListenerf(AL_GAIN, g_listener.gain);
	alListenerfv(AL_POSITION, g_listener.position);
	alListenerfv(AL_VELOCITY, g_listener.velocity);
	alListenerfv(AL_ORIENTATION, g_listener.orientation);
	(void)AL_CHECK;
}

//-----------------------------------------------------------------------------
// Initialisation

Status al_init()
{
	if(al_initialized)
		return INFO::OK;

	alc_dev = g_deviceOpener ? g_deviceOpener(al_dev_name) : alcOpenDevice(al_dev_name);
	if(alc_dev)
	{
		alc_ctx = alcCreateContext(alc_dev, g_contextAttributes);
		if(alc_ctx)
			alcMakeContextCurrent(alc_ctx);
	}

	const ALCenum err = alc_dev ? alcGetError(alc_dev) : ALC_INVALID_DEVICE;
	if(err != ALC_NO_ERROR || !alc_dev || !alc_ctx)
	{
		debug_printf(L"alc_init failed. alc_dev=%p alc_ctx=%p alc_dev_name=%hs err=%d\n",
			(void*)alc_dev, (void*)alc_ctx, al_dev_name ? al_dev_name : "(default)", (int)err);
		// Without a context nothing could play, and a voice handed out now
		// would pass for a working sound: run without sound instead.
		if(alc_ctx)
		{
			alcMakeContextCurrent(nullptr);
			alcDestroyContext(alc_ctx);
		}
		if(alc_dev)
			alcCloseDevice(alc_dev);
		alc_ctx = nullptr;
		alc_dev = nullptr;
		al_failed = true;
		return ERR::FUNCTION_FAILED;
	}

	const char* name = (const char*)alcGetString(alc_dev, ALC_DEVICE_SPECIFIER);
	wchar_t line[300];
	swprintf(line, ARRAY_SIZE(line), L"SND| alc_init: success, using %hs\n", name ? name : "?");
	ah_log(line);

	al_initialized = true;
	al_src_init();
	al_listener_latch();
	alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
	(void)AL_CHECK;
	return INFO::OK;
}

//-----------------------------------------------------------------------------
// Sound data: one per file path

struct SndData
{
	ALenum format;
	ALsizei frequency;
	u8 is_stream;
	// The clip's samples; 0 for a stream.
	ALuint al_buf;
	// Kept to take the record off the list of loaded data.
	Handle h;
};

H_TYPE_DEFINE(SndData);

// Every loaded sound data, by slot (the low 16 bits of the handle), so that a
// slot revived from the cache under a new handle value is listed once.
std::map<u32, Handle>& LoadedData()
{
	static std::map<u32, Handle> loaded;
	return loaded;
}

void SndData_init(SndData*, va_list)
{
}

void SndData_dtor(SndData* sd)
{
	al_buf_free(sd->al_buf);
	sd->al_buf = 0;
	if(sd->h > 0)
	{
		std::map<u32, Handle>::iterator it = LoadedData().find(u32(sd->h & 0xFFFF));
		if(it != LoadedData().end() && it->second == sd->h)
			LoadedData().erase(it);
	}
	sd->h = 0;
}

Status SndData_reload(SndData* sd, const PIVFS& vfs, const Path& pathname, Handle h)
{
	OggStreamPtr stream;
	RETURN_STATUS_IF_ERR(OpenOggNonstream(vfs, pathname, stream));
	sd->format = (ALenum)stream->Format();
	sd->frequency = (ALsizei)stream->SamplingRate();

	FileInfo info;
	RETURN_STATUS_IF_ERR(vfs->GetFileInfo(pathname, &info));
	if((size_t)info.Size() <= MAX_CLIP_FILE_SIZE)
	{
		// Decoded in chunks into a growing buffer: a clip of any length is
		// kept whole, and a short one costs only its own size.
		std::vector<u8> samples;
		size_t size = 0;
		for(;;)
		{
			samples.resize(size + STREAM_CHUNK_SIZE);
			const Status ret = stream->GetNextChunk(samples.data() + size, STREAM_CHUNK_SIZE);
			RETURN_STATUS_IF_ERR(ret);
			size += (size_t)ret;
			if((size_t)ret < STREAM_CHUNK_SIZE)
				break;
		}
		sd->is_stream = 0;
		sd->al_buf = al_buf_alloc(samples.data(), size, sd->format, sd->frequency);
	}
	else
	{
		// Each voice decodes a stream with a decoder of its own.
		sd->is_stream = 1;
		sd->al_buf = 0;
	}

	sd->h = h;
	LoadedData()[u32(h & 0xFFFF)] = h;
	return INFO::OK;
}

Status SndData_validate(const SndData* sd)
{
	if(sd->format == 0)
		return ERR::CASE_11;
	if((unsigned)sd->frequency > 100000)
		return ERR::CASE_12;
	if(sd->is_stream == 0 && sd->al_buf == 0)
		return ERR::CASE_13;
	if(sd->is_stream > 1)
		return ERR::CASE_15;
	return INFO::OK;
}

Status SndData_to_string(const SndData* sd, wchar_t* buf)
{
	swprintf(buf, 256, L"%ls; al_buf=%d", sd->is_stream ? L"stream" : L"clip", (int)sd->al_buf);
	return INFO::OK;
}

//-----------------------------------------------------------------------------
// Voices

enum VSrcFlags
{
	VS_HAS_AL_SRC = 1,
	VS_EOF = 2,
	VS_IN_LIST = 4,
	VS_STOPPING = 8,
	VS_ALL_FLAGS = 15
};

struct FadeInfo
{
	double start_time;
	FadeType type;
	float length;
	float initial_val;
	float final_val;
};

// The decoder of one voice that plays a stream, with what it needs to start
// the file again.
struct VoiceStream
{
	PIVFS vfs;
	Path pathname;
	OggStreamPtr stream;

	Status Rewind()
	{
		return OpenOggNonstream(vfs, pathname, stream);
	}
};

struct VSrc
{
	Handle hvs;
	Handle hsd;
	float pos[3];
	float gain;
	float pitch;
	u8 loop;
	u8 relative;
	u32 flags;
	ALuint al_src;
	float static_pri;
	float cur_pri;
	FadeInfo fade;
	// Only for a stream.
	VoiceStream* stream;
};

H_TYPE_DEFINE(VSrc);

// Voices that were played, in rank order after each update. Freed voices
// leave null entries until the next update.
std::deque<VSrc*>& VoiceList()
{
	static std::deque<VSrc*> list;
	return list;
}

SndData* DataOf(const VSrc* vs)
{
	return (SndData*)h_user_data(vs->hsd, H_SndData);
}

// Frees the voice's handle (its destructor takes it off the list and gives
// its source back).
void FreeVoice(VSrc* vs)
{
	Handle h = vs->hvs;
	(void)h_free(h, H_VSrc);
}

void vsrc_latch(VSrc* vs)
{
	if(!(vs->flags & VS_HAS_AL_SRC))
		return;

	const SndData* sd = DataOf(vs);
	const bool isStream = sd && sd->is_stream;
	const float rolloff = vs->relative ? 0.0f : 1.0f;
	const float referenceDistance = vs->relative ? 1.0f : 125.0f;
	const float maxDistance = vs->relative ? 3.4028235e38f : 500.0f;
	// A stream loops by starting its decoder again; AL_LOOPING would replay
	// only the buffers that happen to be queued.
	const ALint looping = (vs->loop && !isStream) ? AL_TRUE : AL_FALSE;

	const ALuint src = vs->al_src;
	alSourcefv(src, AL_POSITION, vs->pos);
	alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
	alSourcei(src, AL_SOURCE_RELATIVE, vs->relative);
	alSourcef(src, AL_ROLLOFF_FACTOR, rolloff);
	alSourcef(src, AL_REFERENCE_DISTANCE, referenceDistance);
	alSourcef(src, AL_MAX_DISTANCE, maxDistance);
	alSourcef(src, AL_GAIN, vs->gain);
	alSourcef(src, AL_PITCH, vs->pitch);
	alSourcei(src, AL_LOOPING, looping);

	if(alGetError() != AL_NO_ERROR)
	{
		debug_printf(L"vsrc_latch: one of the below is invalid:\n");
		debug_printf(L"  al_src: 0x%x\n", src);
		debug_printf(L"  position: %f %f %f\n", vs->pos[0], vs->pos[1], vs->pos[2]);
		debug_printf(L"  velocity: %f %f %f\n", 0.0f, 0.0f, 0.0f);
		debug_printf(L"  relative: %d\n", (int)vs->relative);
		debug_printf(L"  rolloff: %f\n", rolloff);
		debug_printf(L"  ref dist: %f\n", referenceDistance);
		debug_printf(L"  max dist: %f\n", maxDistance);
		debug_printf(L"  gain: %f\n", vs->gain);
		debug_printf(L"  pitch: %f\n", vs->pitch);
		debug_printf(L"  loop: %d\n", (int)vs->loop);
		DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
	}
}

// The voice's next buffer: the clip's own (ALL_COMPLETE), or a new one of
// the stream's next chunk (ALL_COMPLETE at its end, unless the voice loops,
// when the stream starts again).
Status snd_data_buf_get(VSrc* vs, ALuint& al_buf)
{
	const SndData* sd = DataOf(vs);
	if(!sd)
		return ERR::INVALID_HANDLE;
	if(!sd->is_stream)
	{
		al_buf = sd->al_buf;
		return INFO::ALL_COMPLETE;
	}
	if(!vs->stream || !vs->stream->stream)
		return ERR::INVALID_HANDLE;

	static u8 chunk[STREAM_CHUNK_SIZE];
	const Status ret = vs->stream->stream->GetNextChunk(chunk, STREAM_CHUNK_SIZE);
	RETURN_STATUS_IF_ERR(ret);
	al_buf = al_buf_alloc(chunk, (size_t)ret, sd->format, sd->frequency);
	if((size_t)ret == STREAM_CHUNK_SIZE)
		return INFO::OK;
	if(vs->loop && vs->stream->Rewind() == INFO::OK)
		return INFO::OK;
	return INFO::ALL_COMPLETE;
}

void snd_data_buf_free(VSrc* vs, ALuint al_buf)
{
	const SndData* sd = DataOf(vs);
	// A clip's buffer belongs to its sound data.
	if(sd && !sd->is_stream && al_buf == sd->al_buf)
		return;
	al_buf_free(al_buf);
}

// Returns how many buffers were given back.
ALint UnqueueProcessed(VSrc* vs)
{
	ALint processed = 0;
	alGetSourcei(vs->al_src, AL_BUFFERS_PROCESSED, &processed);
	for(ALint i = 0; i < processed; i++)
	{
		ALuint al_buf = 0;
		alSourceUnqueueBuffers(vs->al_src, 1, &al_buf);
		snd_data_buf_free(vs, al_buf);
	}
	return processed;
}

enum FadeRet
{
	FADE_NO_CHANGE,
	FADE_CHANGED,
	FADE_TO_0
};

FadeRet fade(FadeInfo& fi, double cur_time, float& out_val)
{
	if(fi.type == FT_NONE)
		return FADE_NO_CHANGE;

	ENSURE(0.0f <= fi.initial_val && fi.initial_val <= 1.0f);
	ENSURE(0.0f <= fi.final_val && fi.final_val <= 1.0f);

	if(cur_time < fi.start_time + fi.length && fi.type != FT_ABORT)
	{
		const float t = float((cur_time - fi.start_time) / fi.length);
		ENSURE(0.0f <= t && t <= 1.0f);
		float factor;
		switch(fi.type)
		{
		case FT_LINEAR:
			factor = t;
			break;
		case FT_EXPONENTIAL:
			factor = t * t * t;
			break;
		case FT_S_CURVE:
			factor = (cosf(float(M_PI) * t + float(M_PI)) + 1.0f) / 2.0f;
			break;
		default:
			factor = 1.0f;
			break;
		}
		out_val = fi.initial_val + (fi.final_val - fi.initial_val) * factor;
		return FADE_CHANGED;
	}

	out_val = fi.final_val;
	if(fi.final_val == 0.0f)
		return FADE_TO_0;
	fi.type = FT_NONE;
	return FADE_CHANGED;
}

void VsrcUpdater(VSrc* vs, double time)
{
	if(!(vs->flags & VS_HAS_AL_SRC))
		return;

	switch(fade(vs->fade, time, vs->gain))
	{
	case FADE_TO_0:
		FreeVoice(vs);
		return;
	case FADE_CHANGED:
		vsrc_latch(vs);
		break;
	case FADE_NO_CHANGE:
		break;
	}

	ALint queued = 0;
	alGetSourcei(vs->al_src, AL_BUFFERS_QUEUED, &queued);
	const ALint waiting = queued - UnqueueProcessed(vs);

	if(!(vs->flags & VS_EOF))
	{
		// Updates come far more often than a chunk lasts: a stream keeps only
		// a few chunks ahead, so its memory stays bounded.
		if(waiting >= MAX_STREAM_BUFFERS_AHEAD)
			return;
		ALuint al_buf = 0;
		const Status ret = snd_data_buf_get(vs, al_buf);
		// What is queued keeps playing; the next update tries again.
		if(ret < 0)
			return;
		if(ret == INFO::ALL_COMPLETE)
			vs->flags |= VS_EOF;
		alSourceQueueBuffers(vs->al_src, 1, &al_buf);
		(void)AL_CHECK;

		// A stream whose queue ran dry has stopped: start it again.
		ALint state;
		alGetSourcei(vs->al_src, AL_SOURCE_STATE, &state);
		if(state == AL_STOPPED && !(vs->flags & VS_STOPPING))
			alSourcePlay(vs->al_src);
	}
	else if(queued == 0)
		FreeVoice(vs);
}

// Takes the source away and puts the voice back to its start, so that a
// looping voice plays from the beginning when it gets a source again.
void vsrc_reclaim(VSrc* vs)
{
	if(!(vs->flags & VS_HAS_AL_SRC))
		return;
	const ALuint src = vs->al_src;
	alSourcei(src, AL_LOOPING, AL_FALSE);
	vs->flags |= VS_STOPPING;
	alSourceStop(src);
	UnqueueProcessed(vs);
	alSourcei(src, AL_BUFFER, 0);
	alSourceRewind(src);
	(void)AL_CHECK;
	al_src_free(src);
	vs->al_src = 0;
	vs->flags &= ~(VS_HAS_AL_SRC | VS_EOF | VS_STOPPING);
	if(vs->stream)
		(void)vs->stream->Rewind();
}

void reclaim(VSrc* vs)
{
	vsrc_reclaim(vs);
	if(!vs->loop)
		FreeVoice(vs);
}

void vsrc_grant(VSrc* vs)
{
	if(vs->flags & VS_HAS_AL_SRC)
		return;
	const ALuint src = al_src_alloc();
	if(!src)
		return;
	vs->al_src = src;
	vs->flags |= VS_HAS_AL_SRC;
	vsrc_latch(vs);
	VsrcUpdater(vs, Now());
	// The update may have ended the voice already.
	if(vs->flags & VS_HAS_AL_SRC)
		alSourcePlay(src);
}

void calc_cur_pri(VSrc* vs)
{
	float d2;
	if(vs->relative)
		d2 = vs->pos[0] * vs->pos[0] + vs->pos[1] * vs->pos[1] + vs->pos[2] * vs->pos[2];
	else
	{
		const float dx = vs->pos[0] - g_listener.position[0];
		const float dy = vs->pos[1] - g_listener.position[1];
		const float dz = vs->pos[2] - g_listener.position[2];
		d2 = dx * dx + dy * dy + dz * dz;
	}
	const float x = d2 / 1000.0f;
	vs->cur_pri = (x >= 1.0f) ? -1.0f : vs->static_pri / powf(10.0f, x);
	// The ranking sorts by this value: a NaN would break the sort's order
	// for every voice, so a priority that is no number is never heard.
	if(std::isnan(vs->cur_pri))
		vs->cur_pri = -1.0f;
}

void VSrc_init(VSrc*, va_list)
{
}

void VSrc_dtor(VSrc* vs)
{
	if(vs->flags & VS_IN_LIST)
	{
		std::deque<VSrc*>& list = VoiceList();
		std::deque<VSrc*>::iterator it = std::find(list.begin(), list.end(), vs);
		if(it != list.end())
			*it = nullptr;
		else
			DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		vs->flags &= ~VS_IN_LIST;
	}
	vsrc_reclaim(vs);
	if(vs->hsd > 0)
		(void)h_free(vs->hsd, H_SndData);
	vs->hsd = 0;
	delete vs->stream;
	vs->stream = nullptr;
}

// A definition file: the sound's path, then its gain in percent.
Status ReadDefinition(const PIVFS& vfs, const Path& pathname, Path& soundPathname, float& gain)
{
	std::shared_ptr<u8> contents;
	size_t size;
	RETURN_STATUS_IF_ERR(vfs->LoadFile(pathname, contents, size));
	std::istringstream in(std::string((const char*)contents.get(), size));
	std::string soundName;
	float percent;
	if(!(in >> soundName >> percent) || !(percent >= 0.0f && percent <= 100.0f))
	{
		debug_printf(L"SND| %ls: expected a sound path and a gain of 0 to 100 percent\n", pathname.string().c_str());
		WARN_RETURN(ERR::CORRUPTED);
	}
	soundPathname = Path(wstring_from_utf8(soundName));
	gain = percent / 100.0f;
	return INFO::OK;
}

Status VSrc_reload(VSrc* vs, const PIVFS& vfs, const Path& pathname, Handle hvs)
{
	if(snd_disabled || al_failed)
		return ERR::TRY_AGAIN;
	RETURN_STATUS_IF_ERR(al_init());

	Path dataPathname = pathname;
	vs->gain = 1.0f;
	if(pathname.Extension() == Path(L".txt"))
		RETURN_STATUS_IF_ERR(ReadDefinition(vfs, pathname, dataPathname, vs->gain));

	vs->pitch = 1.0f;
	vs->hvs = hvs;
	vsrc_reclaim(vs);

	vs->hsd = h_alloc(H_SndData, vfs, dataPathname, 0);
	RETURN_STATUS_IF_ERR(vs->hsd);

	const SndData* sd = DataOf(vs);
	if(sd && sd->is_stream)
	{
		vs->stream = new VoiceStream{ vfs, dataPathname, OggStreamPtr() };
		RETURN_STATUS_IF_ERR(vs->stream->Rewind());
	}
	return INFO::OK;
}

Status VSrc_validate(const VSrc* vs)
{
	if(vs->flags > VS_ALL_FLAGS)
		return ERR::CASE_1;
	if(!(0.0f <= vs->gain && vs->gain <= 1.0f))
		return ERR::CASE_2;
	if(!(0.0f < vs->pitch && vs->pitch <= 2.0f))
		return ERR::CASE_3;
	if(vs->loop > 1 || vs->relative > 1)
		return ERR::CASE_4;
	return INFO::OK;
}

Status VSrc_to_string(const VSrc* vs, wchar_t* buf)
{
	swprintf(buf, 256, L"al_src = %d", (int)vs->al_src);
	return INFO::OK;
}

// The voice of a handle, or the reported error returned from the caller.
#define VSRC_DEREF(hvs, vs) \
	if((hvs) < 0) \
		WARN_RETURN(hvs); \
	VSrc* const vs = (VSrc*)h_user_data((hvs), H_VSrc); \
	if(!vs) \
		WARN_RETURN(ERR::INVALID_HANDLE)

const char* g_devices = nullptr;

}	// namespace

//-----------------------------------------------------------------------------

Status snd_disable(bool disabled)
{
	if(disabled)
	{
		ENSURE(!al_initialized);
		snd_disabled = true;
		return INFO::OK;
	}
	snd_disabled = false;
	return al_init();
}

Status snd_set_master_gain(float gain)
{
	if(!(gain >= 0.0f))
		WARN_RETURN(ERR::INVALID_PARAMETER);
	g_listener.gain = gain;
	al_listener_latch();
	return INFO::OK;
}

Status snd_set_max_voices(unsigned count)
{
	if(!al_initialized)
		al_src_maxNumToUse = std::min<size_t>(count, AL_MAX_SOURCES);
	else if(count < al_src_numPreallocated)
		al_src_maxNumToUse = count;
	return INFO::OK;
}

Status snd_dev_prepare_enum()
{
	if(alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") != ALC_TRUE)
		return ERR::NOT_SUPPORTED;
	g_devices = (const char*)alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
	return INFO::OK;
}

const char* snd_dev_next()
{
	if(!g_devices || !*g_devices)
		return nullptr;
	const char* name = g_devices;
	g_devices += strlen(name) + 1;
	return name;
}

Status snd_dev_set(const char* alc_new_dev_name)
{
	const char* previous = al_dev_name;
	char previousBuf[sizeof(al_dev_name_buf)];
	if(previous)
	{
		memcpy(previousBuf, previous, sizeof(previousBuf));
		previous = previousBuf;
	}

	if(alc_new_dev_name)
	{
		strncpy(al_dev_name_buf, alc_new_dev_name, sizeof(al_dev_name_buf) - 1);
		al_dev_name_buf[sizeof(al_dev_name_buf) - 1] = '\0';
		al_dev_name = al_dev_name_buf;
	}
	else
		al_dev_name = nullptr;

	const bool changed = (previous == nullptr) != (al_dev_name == nullptr) || (previous && strcmp(previous, al_dev_name) != 0);
	if(!changed)
		return INFO::OK;
	al_failed = false;
	if(!al_initialized)
		return INFO::OK;
	RETURN_STATUS_IF_ERR(snd_shutdown());
	return al_init();
}

Handle snd_open(const PIVFS& vfs, const Path& pathname)
{
	if(!vfs)
		WARN_RETURN(ERR::INVALID_PARAMETER);
	return h_alloc(H_VSrc, vfs, pathname, HANDLE_NO_CACHE | HANDLE_UNIQUE);
}

Status snd_free(Handle& hvs)
{
	if(hvs == 0)
		return INFO::OK;
	return h_free(hvs, H_VSrc);
}

Status snd_play(Handle hvs, float static_pri)
{
	VSRC_DEREF(hvs, vs);
	vs->static_pri = static_pri;
	// Listed once: a second entry would outlive the voice.
	if(!(vs->flags & VS_IN_LIST))
	{
		VoiceList().push_back(vs);
		vs->flags |= VS_IN_LIST;
	}
	vsrc_grant(vs);
	return INFO::OK;
}

Status snd_set_pos(Handle hvs, float x, float y, float z, bool relative)
{
	VSRC_DEREF(hvs, vs);
	// No place to play from; OpenAL would refuse it at every latch.
	if(!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z)))
		WARN_RETURN(ERR::INVALID_PARAMETER);
	vs->pos[0] = x;
	vs->pos[1] = y;
	vs->pos[2] = z;
	vs->relative = relative ? 1 : 0;
	vsrc_latch(vs);
	return INFO::OK;
}

Status snd_set_gain(Handle hvs, float gain)
{
	VSRC_DEREF(hvs, vs);
	if(!(0.0f <= gain && gain <= 1.0f))
		WARN_RETURN(ERR::INVALID_PARAMETER);
	if(vs->fade.type != FT_NONE)
		WARN_RETURN(ERR::LOGIC_ERROR);
	vs->gain = gain;
	vsrc_latch(vs);
	return INFO::OK;
}

Status snd_set_pitch(Handle hvs, float pitch)
{
	VSRC_DEREF(hvs, vs);
	if(!(pitch > 0.0f))
		WARN_RETURN(ERR::INVALID_PARAMETER);
	vs->pitch = pitch;
	vsrc_latch(vs);
	return INFO::OK;
}

Status snd_set_loop(Handle hvs, bool loop)
{
	VSRC_DEREF(hvs, vs);
	vs->loop = loop ? 1 : 0;
	vsrc_latch(vs);
	return INFO::OK;
}

Status snd_fade(Handle hvs, float initial, float final, float length, FadeType type)
{
	VSRC_DEREF(hvs, vs);
	if(type < FT_LINEAR || type > FT_ABORT)
		WARN_RETURN(ERR::INVALID_PARAMETER);
	if(initial < 0.0f)
		initial = vs->gain;
	// Gains outside 0..1 would fail the fade's checks on every update.
	if(!(initial <= 1.0f) || !(0.0f <= final && final <= 1.0f))
		WARN_RETURN(ERR::INVALID_PARAMETER);

	FadeInfo& fi = vs->fade;
	fi.start_time = Now();
	fi.type = type;
	fi.length = length;
	fi.initial_val = initial;
	fi.final_val = final;
	if(fade(fi, fi.start_time, vs->gain) != FADE_NO_CHANGE)
		vsrc_latch(vs);
	return INFO::OK;
}

bool snd_is_playing(Handle hvs)
{
	if(hvs <= 0)
		return false;
	const VSrc* vs = (const VSrc*)h_user_data(hvs, H_VSrc);
	return vs && (vs->flags & VS_HAS_AL_SRC);
}

Status snd_update(const float* pos, const float* dir, const float* up)
{
	if(!al_initialized)
		return INFO::OK;

	if(pos)
	{
		memcpy(g_listener.position, pos, sizeof(g_listener.position));
		if(dir)
			memcpy(g_listener.orientation, dir, 3 * sizeof(float));
		if(up)
			memcpy(g_listener.orientation + 3, up, 3 * sizeof(float));
		al_listener_latch();
	}

	std::deque<VSrc*>& list = VoiceList();
	list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());

	for(VSrc* vs : list)
		calc_cur_pri(vs);
	std::sort(list.begin(), list.end(), [](const VSrc* a, const VSrc* b) { return a->cur_pri > b->cur_pri; });

	// Freeing a voice only nulls its entry, so the indices stay valid.
	const size_t n = std::min(list.size(), al_src_maxNumToUse);
	for(size_t i = n; i < list.size(); i++)
	{
		if(list[i])
			reclaim(list[i]);
	}
	for(size_t i = 0; i < n; i++)
	{
		if(list[i])
			vsrc_grant(list[i]);
	}

	const double time = Now();
	for(size_t i = 0; i < list.size(); i++)
	{
		if(list[i])
			VsrcUpdater(list[i], time);
	}
	return INFO::OK;
}

Status snd_shutdown()
{
	if(!al_initialized)
		return INFO::OK;

	std::deque<VSrc*> list = VoiceList();
	for(VSrc* vs : list)
	{
		if(vs)
			FreeVoice(vs);
	}
	VoiceList().clear();

	const std::map<u32, Handle> loaded = LoadedData();
	for(const std::pair<const u32, Handle>& entry : loaded)
		(void)h_force_free(entry.second, H_SndData);
	LoadedData().clear();

	al_src_shutdown();
	ENSURE(al_bufs_outstanding == 0);
	al_bufs_outstanding = 0;

	alcMakeContextCurrent(nullptr);
	alcDestroyContext(alc_ctx);
	alcCloseDevice(alc_dev);
	alc_ctx = nullptr;
	alc_dev = nullptr;
	al_initialized = false;
	return INFO::OK;
}

void snd_set_device_opener(ALCdevice* (*opener)(const char* name), const ALCint* contextAttributes)
{
	g_deviceOpener = opener;
	g_contextAttributes = contextAttributes;
}

void snd_set_clock(double (*clock)())
{
	g_clock = clock;
}
