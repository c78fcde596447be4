#ifndef INCLUDED_TEXTURECONVERTER
#define INCLUDED_TEXTURECONVERTER

// Converts source images into compressed DDS files with mipmaps, for the
// texture cache.
//
// The caller's thread loads, decodes and transforms the source (to 32-bit
// BGRA) and queues a request; one worker thread ("TextureConverter") runs the
// compressor on the requests in the order queued; the caller polls for
// results and writes each file through the VFS in one piece, so the VFS is
// never used from the worker. One mutex guards the two queues and is held
// only for queue operations.
//
// The settings of a conversion come from "textures.xml" files: each rule
// (<file pattern="..." format="dxt5" .../>) applies to the file names its
// pattern matches without regard to case; the files from the root folder down
// to the texture's folder apply in that order, and a later matching rule wins
// field by field over an earlier one.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/file/vfs/vfs.h"
#include "lib/path.h"

class CTexture;
class MD5;

class CTextureConverter
{
public:
	enum EFormat { FMT_UNSPECIFIED = 0, FMT_DXT1, FMT_DXT3, FMT_DXT5, FMT_RGBA };
	enum EMipmap { MIP_UNSPECIFIED = 0, MIP_TRUE, MIP_FALSE };
	enum ENormalMap { NORMAL_UNSPECIFIED = 0, NORMAL_TRUE, NORMAL_FALSE };
	enum EAlpha { ALPHA_UNSPECIFIED = 0, ALPHA_NONE, ALPHA_PLAYER, ALPHA_TRANSPARENCY };
	enum EFilter { FILTER_UNSPECIFIED = 0, FILTER_BOX, FILTER_TRIANGLE, FILTER_KAISER };

	// Eight 32-bit fields; their bytes in this order are part of the cache key.
	struct Settings
	{
		Settings()
			: format(FMT_UNSPECIFIED), mipmap(MIP_UNSPECIFIED), normal(NORMAL_UNSPECIFIED), alpha(ALPHA_UNSPECIFIED),
			filter(FILTER_UNSPECIFIED), kaiserWidth(-1.0f), kaiserAlpha(-1.0f), kaiserStretch(-1.0f)
		{
		}

		// The defaults of a texture no rule speaks of.
		static Settings Defaults();

		// The 32 bytes of the eight fields, little-endian.
		void Hash(MD5& hash) const;

		i32 format;
		i32 mipmap;
		i32 normal;
		i32 alpha;
		i32 filter;
		float kaiserWidth;
		float kaiserAlpha;
		float kaiserStretch;
	};

	// One rule: fields it does not set hold the "unspecified" values.
	struct Match
	{
		std::wstring pattern;
		Settings settings;
	};

	// One parsed "textures.xml".
	struct SettingsFile
	{
		std::vector<Match> patterns;
	};

	CTextureConverter(const PIVFS& vfs, bool highQuality);
	// Finishes the conversion under way; queued requests are dropped.
	~CTextureConverter();

	// Null when the file cannot be read or is not a settings file (logged).
	std::shared_ptr<SettingsFile> LoadSettings(const Path& path) const;

	// filename: the texture's file name (its path's last component).
	Settings ComputeSettings(const std::wstring& filename, const std::vector<const SettingsFile*>& settingsFiles) const;

	// Whether a request was queued; a source that cannot be loaded, decoded
	// or transformed is logged and refused.
	bool ConvertTexture(const std::shared_ptr<CTexture>& texture, const Path& src, const Path& dest, const Settings& settings);

	// Takes the oldest finished result and writes its file; ok tells whether
	// compression and writing succeeded.
	bool Poll(std::shared_ptr<CTexture>& texture, Path& dest, bool& ok);

	// Whether requests wait that the worker has not taken yet.
	bool IsBusy();

private:
	struct ConversionRequest;
	struct ConversionResult;

	void RunThread();

	PIVFS m_VFS;
	bool m_HighQuality;

	std::mutex m_Mutex;
	std::condition_variable m_WorkerWake;
	size_t m_PendingWakes;
	std::deque<std::shared_ptr<ConversionRequest>> m_RequestQueue;
	std::deque<std::shared_ptr<ConversionResult>> m_ResultQueue;
	bool m_Shutdown;
	std::thread m_WorkerThread;
};

#endif
