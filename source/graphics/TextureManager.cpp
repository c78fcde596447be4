/*
 * Keeps one shared texture for each distinct set of properties and moves it through states from
 * unloaded to loaded. Bind and GetHandle try the cached file at once and otherwise mark the
 * texture for urgent conversion; Prefetch only marks it, and MakeProgress does the marked work in
 * small steps. Conversions go to CTextureConverter, and MakeProgress polls for the results and
 * loads the written files. The settings files along a texture's path feed its cache key, and
 * m_HotloadFiles links them and the source to the texture, so that a change sends it back to
 * unloaded.
 */
#include "graphics/TextureManager.h"

#include <cwctype>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <SDL/SDL.h>

#include "graphics/TextureConverter.h"
#include "kt/CLogger.h"
#include "kt/CacheLoader.h"
#include "kt/Filesystem.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/tex/tex.h"
#include "maths/MD5.h"

namespace {

// boost's rule for combining hashes.
void HashCombine(size_t& seed, size_t v)
{
	seed ^= v + 0x9e3779b9 + (seed << 6) + (seed >> 2);
}

// Makes a 1x1 texture from one 24-bit pixel, hence the three bytes. The pixel is already in
// memory, so no file system is passed, and the filter is plain linear because there is only one
// level.
Handle WrapBuiltIn(u8 r, u8 g, u8 b, const wchar_t* name)
{
	std::shared_ptr<u8> pixel = Allocate(3);
	pixel.get()[0] = r;
	pixel.get()[1] = g;
	pixel.get()[2] = b;
	Tex t;
	(void)tex_wrap(1, 1, 24, 0, pixel, 0, &t);
	Handle h = ogl_tex_wrap(&t, PIVFS(), Path(name));
	(void)ogl_tex_set_filter(h, GL_LINEAR);
	(void)ogl_tex_upload(h);
	return h;
}

}	// namespace

CTextureProperties::CTextureProperties(const Path& path)
	: m_Path(path), m_Filter(GL_LINEAR_MIPMAP_LINEAR), m_WrapS(GL_REPEAT), m_WrapT(GL_REPEAT), m_Aniso(1.0f)
{
}

bool TPequal_to::operator()(const CTextureProperties& a, const CTextureProperties& b) const
{
	return a.m_Path == b.m_Path && a.m_Filter == b.m_Filter && a.m_WrapS == b.m_WrapS && a.m_WrapT == b.m_WrapT && a.m_Aniso == b.m_Aniso;
}

size_t TPhash::operator()(const CTextureProperties& a) const
{
	// Folded to one case, as the equality compares.
	size_t seed = 0;
	for(wchar_t c : a.m_Path.string())
		HashCombine(seed, std::hash<wchar_t>()((wchar_t)std::towlower((wint_t)c)));
	HashCombine(seed, std::hash<int>()(a.m_Filter));
	HashCombine(seed, std::hash<int>()(a.m_WrapS));
	HashCombine(seed, std::hash<int>()(a.m_WrapT));
	HashCombine(seed, std::hash<float>()(a.m_Aniso));
	return seed;
}

// The cache holds pointers, so hashing and comparing go through to the properties; by address, two
// equal textures would never meet.
struct TextureCacheHash
{
	size_t operator()(const CTexturePtr& t) const { return TPhash()(t->m_Properties); }
};

struct TextureCacheCmp
{
	bool operator()(const CTexturePtr& a, const CTexturePtr& b) const { return TPequal_to()(a->m_Properties, b->m_Properties); }
};

class CTextureManagerImpl
{
	friend class CTexture;

public:
	CTextureManagerImpl(const PIVFS& vfs, bool highQuality, bool disableGL)
		: m_VFS(vfs), m_CacheLoader(vfs, L".dds"), m_DisableGL(disableGL), m_TextureConverter(vfs, highQuality),
		m_DefaultHandle(0), m_ErrorHandle(0)
	{
		if(!m_DisableGL)
		{
			m_DefaultHandle = WrapBuiltIn(64, 64, 64, L"(default texture)");
			m_ErrorHandle = WrapBuiltIn(255, 0, 255, L"(error texture)");

			// This texture stays out of m_TextureCache and starts as loaded, so neither TryLoad
			// nor MakeProgress looks for a file of its name. m_Self is weak and makes no ownership
			// cycle.
			CTextureProperties props(Path(L"(error texture)"));
			m_ErrorTexture = std::make_shared<CTexture>(m_ErrorHandle, props, this);
			m_ErrorTexture->m_State = CTexture::STATE_LOADED;
			m_ErrorTexture->m_Self = m_ErrorTexture;
		}
		RegisterFileReloadFunc(ReloadChangedFileCB, this);
	}

	~CTextureManagerImpl()
	{
		// Unregistered first, so that no reload callback can reach the maps while they are being
		// emptied.
		UnregisterFileReloadFunc(ReloadChangedFileCB, this);
		(void)ogl_tex_free(m_DefaultHandle);
		(void)ogl_tex_free(m_ErrorHandle);
		m_TextureCache.clear();
		m_HotloadFiles.clear();
		m_SettingsFiles.clear();
		m_ErrorTexture.reset();
	}

	CTexturePtr GetErrorTexture()
	{
		return m_ErrorTexture;
	}

	CTexturePtr CreateTexture(const CTextureProperties& props)
	{
		// The set is searched by texture pointer, so a candidate is built first. If an equal one
		// exists the candidate is dropped, and its destructor gives back its reference to the
		// default handle. m_Self and the reload entry are set only for a texture that is kept.
		CTexturePtr texture = std::make_shared<CTexture>(m_DefaultHandle, props, this);
		auto it = m_TextureCache.find(texture);
		if(it != m_TextureCache.end())
			return *it;
		texture->m_Self = texture;
		m_TextureCache.insert(texture);
		m_HotloadFiles[props.m_Path].insert(texture);
		return texture;
	}

	// Replaces the texture's handle with the image at path, or with the error image when loading
	// or uploading fails. The state is left to the caller, which counts both outcomes as loaded.
	void LoadTexture(const CTexturePtr& texture, const Path& path)
	{
		if(m_DisableGL)
			return;

		// Textures with the same path may differ in wrap, filter or anisotropy, which are set on
		// the handle below, so each load asks for a handle of its own.
		Handle h = ogl_tex_load(m_VFS, path, HANDLE_NO_CACHE | HANDLE_UNIQUE);
		if(h <= 0)
		{
			LOGERROR(L"Texture failed to load; \"%ls\"", texture->m_Properties.m_Path.string().c_str());
			texture->SetHandle(m_ErrorHandle);
			return;
		}

		size_t flags = 0;
		(void)ogl_tex_get_format(h, &flags, nullptr);
		(void)ogl_tex_get_average_colour(h, &texture->m_BaseColour);
		(void)ogl_tex_set_wrap(h, texture->m_Properties.m_WrapS, texture->m_Properties.m_WrapT);
		(void)ogl_tex_set_anisotropy(h, texture->m_Properties.m_Aniso);

		// Without a chain a mipmap filter would sample levels that do not exist.
		int filter = texture->m_Properties.m_Filter;
		if(!(flags & TEX_MIPMAPS))
		{
			if(filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_NEAREST_MIPMAP_LINEAR)
				filter = GL_NEAREST;
			else if(filter == GL_LINEAR_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_LINEAR)
				filter = GL_LINEAR;
		}
		(void)ogl_tex_set_filter(h, filter);

		if(ogl_tex_upload(h) < 0)
		{
			LOGERROR(L"Texture failed to upload: \"%ls\"", texture->m_Properties.m_Path.string().c_str());
			(void)ogl_tex_free(h);
			texture->SetHandle(m_ErrorHandle);
			return;
		}
		// The reference gained by loading passes to the texture. The error handle above is shared,
		// so there SetHandle adds a reference instead.
		texture->SetHandle(h, true);
	}

	// Lookup and conversion both take their key from here; if they differed, a converted file
	// would not be found on the next run.
	void PrepareCacheKey(const CTexturePtr& texture, MD5& hash, u32& version)
	{
		GetConverterSettings(texture).Hash(hash);
		version = 1;
	}

	// False means only that a conversion is needed. True covers a loaded file and also every
	// failure, which ends with the error image, so callers can set the loaded state on true.
	bool TryLoadingCached(const CTexturePtr& texture)
	{
		MD5 hash;
		u32 version;
		PrepareCacheKey(texture, hash, version);
		Path loadPath;
		const Status ret = m_CacheLoader.TryLoadingCached(texture->m_Properties.m_Path, hash, version, loadPath);
		if(ret == INFO::OK)
		{
			LoadTexture(texture, loadPath);
			return true;
		}
		if(ret == INFO::SKIPPED)
			return false;
		ENSURE(ret < 0);
		// No source: the error image, and the texture counts as loaded.
		texture->SetHandle(m_ErrorHandle);
		return true;
	}

	void ConvertTexture(const CTexturePtr& texture)
	{
		const Path& sourcePath = texture->m_Properties.m_Path;
		MD5 hash;
		u32 version;
		PrepareCacheKey(texture, hash, version);
		const Path looseCachePath = m_CacheLoader.LooseCachePath(sourcePath, hash, version);
		const CTextureConverter::Settings settings = GetConverterSettings(texture);
		// A refused request never gives a result: finish the texture now, or
		// it would show the default image for ever.
		if(!m_TextureConverter.ConvertTexture(texture, sourcePath, looseCachePath, settings))
		{
			LOGERROR(L"Texture failed to convert: \"%ls\"", sourcePath.string().c_str());
			texture->SetHandle(m_ErrorHandle);
			texture->m_State = CTexture::STATE_LOADED;
		}
	}

	// Blocks until the converter gives a result and takes the first one as its own, so no other
	// conversion may be outstanding. Poll also writes the file, so the loop must call it even
	// though the worker does the compressing.
	bool GenerateCachedTexture(const Path& sourcePath, Path& archiveCachePath)
	{
		archiveCachePath = m_CacheLoader.ArchiveCachePath(sourcePath);
		CTexturePtr texture = CreateTexture(CTextureProperties(sourcePath));
		const CTextureConverter::Settings settings = GetConverterSettings(texture);
		if(!m_TextureConverter.ConvertTexture(texture, sourcePath, Path(L"cache") / archiveCachePath, settings))
			return false;
		for(;;)
		{
			CTexturePtr result;
			Path dest;
			bool ok;
			if(m_TextureConverter.Poll(result, dest, ok))
				return ok;
			SDL_Delay(0);
		}
	}

	// Does the first step that applies and returns: a finished result, an urgent conversion, a
	// prefetch load, then a prefetch conversion. False can also mean that prefetch conversions are
	// waiting for the converter.
	bool MakeProgress()
	{
		{
			CTexturePtr texture;
			Path dest;
			bool ok;
			if(m_TextureConverter.Poll(texture, dest, ok))
			{
				if(ok)
					LoadTexture(texture, dest);
				else
				{
					LOGERROR(L"Texture failed to convert: \"%ls\"", texture->m_Properties.m_Path.string().c_str());
					texture->SetHandle(m_ErrorHandle);
				}
				texture->m_State = CTexture::STATE_LOADED;
				return true;
			}
		}

		// A request is queued only when none is waiting. An urgent texture therefore has at most
		// the conversion under way ahead of it, not a row of prefetches.
		if(!m_TextureConverter.IsBusy())
		{
			for(const CTexturePtr& texture : m_TextureCache)
			{
				if(texture->m_State == CTexture::STATE_URGENT_CONVERT)
				{
					// Set before the call, because a refused request sets the state to loaded
					// inside ConvertTexture. Set afterwards, it would overwrite that and leave the
					// texture waiting for a result that never comes.
					texture->m_State = CTexture::STATE_URGENT_CONVERTING;
					ConvertTexture(texture);
					return true;
				}
			}
		}

		// Looking in the cache does not need the converter, so this step runs even while a request
		// is waiting.
		for(const CTexturePtr& texture : m_TextureCache)
		{
			if(texture->m_State == CTexture::STATE_PREFETCH_LOAD)
			{
				texture->m_State = TryLoadingCached(texture) ? CTexture::STATE_LOADED : CTexture::STATE_PREFETCH_CONVERT;
				return true;
			}
		}

		if(m_TextureConverter.IsBusy())
			return false;

		for(const CTexturePtr& texture : m_TextureCache)
		{
			if(texture->m_State == CTexture::STATE_PREFETCH_CONVERT)
			{
				texture->m_State = CTexture::STATE_PREFETCH_CONVERTING;
				ConvertTexture(texture);
				return true;
			}
		}
		return false;
	}

	// The settings files from the root down to the texture's folder, each
	// also watched for the texture (also where none exists yet).
	CTextureConverter::Settings GetConverterSettings(const CTexturePtr& texture)
	{
		const std::wstring& path = texture->m_Properties.m_Path.string();
		std::vector<const CTextureConverter::SettingsFile*> files;
		std::wstring folder;
		size_t start = 0;
		// For "art/textures/a.png" the passes look at "textures.xml", "art/textures.xml" and
		// "art/textures/textures.xml"; then no slash is left after position 13 and the loop ends.
		for(;;)
		{
			const Path settingsPath = Path(folder + L"textures.xml");
			m_HotloadFiles[settingsPath].insert(texture);
			if(const CTextureConverter::SettingsFile* f = GetSettingsFile(settingsPath))
				files.push_back(f);
			const size_t slash = path.find(L'/', start);
			if(slash == std::wstring::npos)
				break;
			folder = path.substr(0, slash + 1);
			start = slash + 1;
		}
		return m_TextureConverter.ComputeSettings(texture->m_Properties.m_Path.Filename().string(), files);
	}

	// A missing or unreadable file is remembered as null, so it is not looked up again until
	// ReloadChangedFile erases the entry. The returned pointer is borrowed and lasts only until
	// then.
	const CTextureConverter::SettingsFile* GetSettingsFile(const Path& path)
	{
		auto it = m_SettingsFiles.find(path);
		if(it != m_SettingsFiles.end())
			return it->second.get();
		std::shared_ptr<CTextureConverter::SettingsFile> file;
		if(m_VFS->GetFileInfo(path, nullptr) >= 0)
			file = m_TextureConverter.LoadSettings(path);
		m_SettingsFiles[path] = file;
		return file.get();
	}

	static Status ReloadChangedFileCB(void* param, const Path& path)
	{
		return ((CTextureManagerImpl*)param)->ReloadChangedFile(path);
	}

	Status ReloadChangedFile(const Path& path)
	{
		// Erased before the textures are reset, so their next key is computed from the new
		// contents. This also drops a remembered null when the file has since been created.
		m_SettingsFiles.erase(path);
		auto files = m_HotloadFiles.find(path);
		if(files == m_HotloadFiles.end())
			return INFO::OK;
		for(const std::weak_ptr<CTexture>& weak : files->second)
		{
			if(CTexturePtr texture = weak.lock())
			{
				texture->m_State = CTexture::STATE_UNLOADED;
				texture->SetHandle(m_DefaultHandle);
			}
		}
		return INFO::OK;
	}

private:
	PIVFS m_VFS;
	CCacheLoader m_CacheLoader;
	bool m_DisableGL;
	CTextureConverter m_TextureConverter;

	Handle m_DefaultHandle;
	Handle m_ErrorHandle;
	CTexturePtr m_ErrorTexture;

	// The hash depends on the properties, so these must not change while a texture is in the set;
	// state and handle may. Entries stay until the manager is destroyed, even when no caller holds
	// the texture.
	std::unordered_set<CTexturePtr, TextureCacheHash, TextureCacheCmp> m_TextureCache;
	// Ordered by owner, so a weak pointer keeps its place in the set even after its texture has
	// expired.
	std::unordered_map<Path, std::set<std::weak_ptr<CTexture>, std::owner_less<std::weak_ptr<CTexture>>>> m_HotloadFiles;
	std::unordered_map<Path, std::shared_ptr<CTextureConverter::SettingsFile>> m_SettingsFiles;
};

CTexture::CTexture(Handle handle, const CTextureProperties& props, CTextureManagerImpl* textureManager)
	: m_Properties(props), m_Handle(handle), m_BaseColour(0), m_State(STATE_UNLOADED), m_TextureManager(textureManager)
{
	if(m_Handle > 0)
		h_add_ref(m_Handle);
}

CTexture::~CTexture()
{
	(void)ogl_tex_free(m_Handle);
}

void CTexture::SetHandle(Handle handle, bool takeOwnership)
{
	if(handle == m_Handle)
		return;
	// Each texture holds one reference to its handle. The new one is taken before the old one is
	// released; with takeOwnership the caller's reference is used instead.
	if(!takeOwnership && handle > 0)
		h_add_ref(handle);
	(void)ogl_tex_free(m_Handle);
	m_Handle = handle;
}

void CTexture::Prefetch()
{
	if(m_State == STATE_UNLOADED && m_Self.lock())
		m_State = STATE_PREFETCH_LOAD;
}

bool CTexture::TryLoad()
{
	if(m_State == STATE_UNLOADED || m_State == STATE_PREFETCH_LOAD || m_State == STATE_PREFETCH_CONVERT)
	{
		if(CTexturePtr self = m_Self.lock())
		{
			// In the prefetch-convert state MakeProgress has already found no cached file, so the
			// lookup is skipped and the texture only moves up to urgent. Textures already being
			// converted do not get here and keep their state.
			if(m_State != STATE_PREFETCH_CONVERT && m_TextureManager->TryLoadingCached(self))
				m_State = STATE_LOADED;
			else
				m_State = STATE_URGENT_CONVERT;
		}
	}
	return IsLoaded();
}

void CTexture::Bind(size_t unit)
{
	TryLoad();
	(void)ogl_tex_bind(m_Handle, unit);
}

Handle CTexture::GetHandle()
{
	TryLoad();
	return m_Handle;
}

size_t CTexture::GetWidth() const
{
	size_t w = 0;
	(void)ogl_tex_get_size(m_Handle, &w, nullptr, nullptr);
	return w;
}

size_t CTexture::GetHeight() const
{
	size_t h = 0;
	(void)ogl_tex_get_size(m_Handle, nullptr, &h, nullptr);
	return h;
}

// Answers for the image shown now: the default texture is wrapped without flags, so the result may
// change once the real image is loaded.
bool CTexture::HasAlpha() const
{
	size_t flags = 0;
	(void)ogl_tex_get_format(m_Handle, &flags, nullptr);
	return (flags & TEX_ALPHA) != 0;
}

CTextureManager::CTextureManager(const PIVFS& vfs, bool highQuality, bool disableGL)
	: m(new CTextureManagerImpl(vfs, highQuality, disableGL))
{
}

// Textures keep a plain pointer to the implementation, so one that outlives the manager must not
// be asked to load.
CTextureManager::~CTextureManager()
{
	delete m;
}

CTexturePtr CTextureManager::GetErrorTexture()
{
	return m->GetErrorTexture();
}

CTexturePtr CTextureManager::CreateTexture(const CTextureProperties& props)
{
	return m->CreateTexture(props);
}

bool CTextureManager::MakeProgress()
{
	return m->MakeProgress();
}

bool CTextureManager::GenerateCachedTexture(const Path& sourcePath, Path& outputPath)
{
	return m->GenerateCachedTexture(sourcePath, outputPath);
}
