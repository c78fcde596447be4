#ifndef INCLUDED_SND_MGR
#define INCLUDED_SND_MGR

// The sound manager: plays Ogg Vorbis files through OpenAL.
//
// Voices ("VSrc" handles, one per snd_open, never shared) play sound data
// ("SndData" handles, one per file path, shared). A file of at most 512000
// bytes is a clip, decoded whole once into one OpenAL buffer that every voice
// plays; a larger one is a stream, and every voice that plays it decodes it
// with its own decoder, 64 KiB at a time and at most four chunks ahead, so
// memory stays bounded and two voices never draw from one read position.
//
// Any number of voices may exist, but OpenAL lends at most 64 sources. Every
// snd_update ranks the listed (played) voices by a priority that falls with
// the distance from the listener (static priority / 10^(d^2 / 1000), and -1
// from about 31.6 units on; a relative voice measures from the listener) and
// gives the sources to the highest ranks only. A voice that loses its source
// is freed unless it loops; a looping one waits silently and starts again
// from its beginning when it ranks high enough.
//
// A voice ends (its handle stops being valid) when its owner frees it, when
// its data has played out (unless it loops), when a fade to gain 0 completes,
// or when it loses its source while not looping. Later calls on such a handle
// report ERR::INVALID_HANDLE.
//
// OpenAL starts with snd_disable(false) or the first snd_open. A device or
// context that cannot be opened is an error (returned by that call) and sound
// then stays off: every snd_open fails with ERR::TRY_AGAIN, the code callers
// take to mean "no sound", until another device is chosen with snd_dev_set.
// After snd_disable(true) every snd_open fails with ERR::TRY_AGAIN too.
//
// Every operation on a handle except snd_free and snd_is_playing reports a
// negative handle as its own error and ERR::INVALID_HANDLE for one that is not
// a live voice, and returns it. Main thread only.

#include <AL/alc.h>

#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/res/h_mgr.h"
#include "lib/status.h"

enum FadeType
{
	FT_NONE = 0,
	FT_LINEAR = 1,
	FT_EXPONENTIAL = 2,
	FT_S_CURVE = 3,
	FT_ABORT = 4
};

// true: sound is off for this run (before OpenAL starts: asserts that it has
// not). false: starts OpenAL now; its failure is returned.
Status snd_disable(bool disabled);

// The listener's gain; ERR::INVALID_PARAMETER below 0.
Status snd_set_master_gain(float gain);

// How many OpenAL sources may be used: taken before OpenAL starts, or when
// lower than the number of sources made; otherwise ignored.
Status snd_set_max_voices(unsigned count);

// Device names: prepare (ERR::NOT_SUPPORTED without "ALC_ENUMERATION_EXT"),
// then snd_dev_next until it returns null.
Status snd_dev_prepare_enum();
const char* snd_dev_next();

// The device to open (null: the default; at most 31 characters are kept). A
// change while OpenAL runs shuts it down (freeing every listed voice and all
// sound data, as snd_shutdown) and starts it on the new device; a change also
// lets a device that failed be tried again.
Status snd_dev_set(const char* alc_new_dev_name);

// A new voice of the sound file, or of the sound named by a definition file
// (".txt": a sound path and a gain in percent, separated by white space).
// Silent and unlisted until snd_play. Negative on failure: ERR::TRY_AGAIN when
// sound is off, ERR::INVALID_PARAMETER without a VFS, else the file system's
// or the decoder's status.
Handle snd_open(const PIVFS& vfs, const Path& pathname);

// Frees the voice (0: nothing) and zeroes the variable.
Status snd_free(Handle& hvs);

// Lists the voice with that static priority and tries to give it a source now.
Status snd_play(Handle hvs, float static_pri = 0.0f);

// World coordinates, or relative to the listener; a coordinate that is not
// finite is ERR::INVALID_PARAMETER and the voice stays where it was.
Status snd_set_pos(Handle hvs, float x, float y, float z, bool relative = false);

// 0..1, else ERR::INVALID_PARAMETER; ERR::LOGIC_ERROR while a fade runs.
Status snd_set_gain(Handle hvs, float gain);

// Above 0, else ERR::INVALID_PARAMETER.
Status snd_set_pitch(Handle hvs, float pitch);

Status snd_set_loop(Handle hvs, bool loop);

// Fades the gain from initial (below 0: the current gain) to final over length
// seconds along the curve of type (1..4, else ERR::INVALID_PARAMETER),
// starting now. A fade to 0 frees the voice when it completes.
Status snd_fade(Handle hvs, float initial, float final, float length, FadeType type);

// Whether the handle is a live voice that has a source now.
bool snd_is_playing(Handle hvs);

// Once a frame: moves the listener when pos is given (pos, forward dir and up
// vector, three floats each; all null keeps it), ranks the voices, lends the
// sources, fades, and feeds the streams. Nothing before OpenAL started.
Status snd_update(const float* pos, const float* dir, const float* up);

// Frees every voice and sound data and closes OpenAL.
Status snd_shutdown();

//-----------------------------------------------------------------------------
// Seams for tests, which render through OpenAL Soft's loopback device and
// drive fades by a clock of their own.

// Opens the device of that name (null: the default) instead of
// alcOpenDevice, and creates its context with these attributes (null: none).
// Both null restore the defaults. Takes effect when OpenAL next starts.
void snd_set_device_opener(ALCdevice* (*opener)(const char* name), const ALCint* contextAttributes);

// The clock of fades and updates in seconds (null: timer_Time).
void snd_set_clock(double (*clock)());

#endif
