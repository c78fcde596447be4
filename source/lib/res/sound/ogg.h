#ifndef INCLUDED_SND_OGG
#define INCLUDED_SND_OGG

// Ogg Vorbis decoding for the sound manager.
//
// An OggStream hands out 16-bit signed little-endian PCM, chunk by chunk, from
// the first logical stream of an Ogg Vorbis file, and tells the OpenAL format
// and sampling rate to play it with. The compressed bytes come either from the
// whole file loaded through the VFS (OpenOggNonstream, what the sound manager
// uses) or from a real file read on demand through the block I/O engine
// (OpenOggStream).
//
// Bad input never crashes and never passes for sound: a file that is not Ogg
// Vorbis fails to open with ERR::NOT_SUPPORTED, a damaged or truncated one with
// the status of the decoder's complaint (table in ogg.cpp); a decoding error
// in the middle of a file fails that one GetNextChunk call. Failures are
// reported through the error display and returned.
//
// One stream is one decoder with its own read position: two voices that play
// one file each need their own stream. Not thread-safe; one thread per stream.

#include <memory>

#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/status.h"

class OggStream
{
public:
	virtual ~OggStream() {}

	// AL_FORMAT_MONO16 for one channel, else AL_FORMAT_STEREO16.
	virtual int Format() = 0;
	// Hz.
	virtual long SamplingRate() = 0;
	// Decodes whole sample frames into buffer until it is full or the stream
	// ends; returns the number of bytes written (fewer than size only at the
	// end, or by the part of a frame that does not fit; 0 at the end) or a
	// negative Status, in which case the bytes decoded by this call are
	// dropped.
	virtual Status GetNextChunk(unsigned char* buffer, size_t size) = 0;
};

typedef std::shared_ptr<OggStream> OggStreamPtr;

// Loads the whole file through the VFS and opens a decoder over the bytes.
// OK with out set, else the VFS's or the decoder's status (out untouched).
Status OpenOggNonstream(const PIVFS& vfs, const Path& pathname, OggStreamPtr& out);

// Opens a decoder over size bytes of an Ogg Vorbis file held in memory,
// which it keeps alive. Results as OpenOggNonstream.
Status OpenOggBuffer(const std::shared_ptr<u8>& buffer, size_t size, OggStreamPtr& out);

// Opens the real file for reading and decodes it straight from disk.
Status OpenOggStream(const Path& pathname, OggStreamPtr& out);

// The Status for a negative return code of the decoder (OV_*).
Status OggStatusFromDecoderCode(int code);

// Where a seek of the decoder's data source lands: offset from the start,
// the position or the end (SEEK_SET, SEEK_CUR, SEEK_END) of a source of size
// bytes, clamped to 0..size so that reads stay inside it. Another origin is
// a logic error (reported and returned, position unchanged).
Status OggSeekPosition(i64 offset, int whence, size_t size, size_t& position);

#endif
