#ifndef INCLUDED_TEXTUREMANAGER
#define INCLUDED_TEXTUREMANAGER

// Every texture the game draws: named by its properties (source path and
// sampling), shared between equal properties, and loaded lazily.
//
// A texture loads from its cached compressed file ("cache/<source>.<key>.dds",
// the key from the source's time and size and its conversion settings) on
// first use; without one it is converted in the background (the converter's
// worker) while the 1x1 grey default texture stands in, and it shows the
// converted image from the frame after the result arrives. A texture that
// cannot be loaded or converted shows the 1x1 magenta error texture and counts
// as loaded: drawing never waits and never fails.
//
// The main loop calls MakeProgress repeatedly, within a time budget, each
// frame. When a source image or a "textures.xml" it was converted with
// changes on disk, the textures that depend on it go back to unloaded (with a
// new cache key next time).
//
// Main thread only; the converter's worker never touches textures.

#include <memory>

#include "lib/file/vfs/vfs.h"
#include "lib/path.h"
#include "lib/res/h_mgr.h"
#include "lib/types.h"

class CTextureManagerImpl;
class CTexture;

typedef std::shared_ptr<CTexture> CTexturePtr;

// The identity of a texture.
class CTextureProperties
{
	friend class CTextureManagerImpl;
	friend struct TextureCacheCmp;
	friend struct TPequal_to;
	friend struct TPhash;

public:
	explicit CTextureProperties(const Path& path);

	void SetWrap(int wrap) { m_WrapS = m_WrapT = wrap; }
	void SetWrap(int wrapS, int wrapT) { m_WrapS = wrapS; m_WrapT = wrapT; }
	void SetFilter(int filter) { m_Filter = filter; }
	void SetMaxAnisotropy(float aniso) { m_Aniso = aniso; }

	const Path& GetPath() const { return m_Path; }

private:
	Path m_Path;
	int m_Filter;
	int m_WrapS;
	int m_WrapT;
	float m_Aniso;
};

// Equal paths (without regard to case) and equal sampling.
struct TPequal_to
{
	bool operator()(const CTextureProperties& a, const CTextureProperties& b) const;
};

struct TPhash
{
	size_t operator()(const CTextureProperties& a) const;
};

class CTexture
{
	friend class CTextureManagerImpl;
	friend struct TextureCacheCmp;
	friend struct TextureCacheHash;

public:
	enum State
	{
		STATE_UNLOADED = 0,
		STATE_PREFETCH_LOAD = 1,
		STATE_PREFETCH_CONVERT = 2,
		STATE_PREFETCH_CONVERTING = 3,
		STATE_URGENT_CONVERT = 4,
		STATE_URGENT_CONVERTING = 5,
		STATE_LOADED = 6
	};

	CTexture(Handle handle, const CTextureProperties& props, CTextureManagerImpl* textureManager);
	~CTexture();
	CTexture(const CTexture&) = delete;
	CTexture& operator=(const CTexture&) = delete;

	// Asks for background loading; only an unloaded texture takes note.
	void Prefetch();
	// Loads now when a cached file allows it, else asks for an urgent
	// conversion. Whether the texture is loaded.
	bool TryLoad();
	bool IsLoaded() const { return m_State == STATE_LOADED; }
	// Binds the default, loaded or error image to the texture unit.
	void Bind(size_t unit = 0);
	Handle GetHandle();

	// Of the image shown now; no loading is tried.
	size_t GetWidth() const;
	size_t GetHeight() const;
	bool HasAlpha() const;
	u32 GetBaseColour() const { return m_BaseColour; }

	State GetState() const { return m_State; }

private:
	void SetHandle(Handle handle, bool takeOwnership = false);

	CTextureProperties m_Properties;
	Handle m_Handle;
	u32 m_BaseColour;
	State m_State;
	CTextureManagerImpl* m_TextureManager;
	std::weak_ptr<CTexture> m_Self;
};

class CTextureManager
{
public:
	// The renderer: (vfs, false, false); the archive builder: (vfs, true, true).
	CTextureManager(const PIVFS& vfs, bool highQuality, bool disableGL);
	~CTextureManager();
	CTextureManager(const CTextureManager&) = delete;
	CTextureManager& operator=(const CTextureManager&) = delete;

	// Null when GL is disabled.
	CTexturePtr GetErrorTexture();

	CTexturePtr CreateTexture(const CTextureProperties& props);

	// One unit of background work; whether there was one.
	bool MakeProgress();

	// For archives: converts the source into "cache/" + outputPath (its name
	// inside an archive), waiting for the result.
	bool GenerateCachedTexture(const Path& sourcePath, Path& outputPath);

private:
	CTextureManagerImpl* m;
};

#endif
