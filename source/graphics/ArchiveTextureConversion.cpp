/*
 * Adapts the texture library's codec registry and CTextureManager to the conversion interface.
 * Registering and unregistering codecs changes library-wide state, while each converter wraps a
 * texture manager of its own.
 */
#include "graphics/ArchiveTextureConversion.h"

#include "graphics/TextureManager.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"

namespace {

class CTextureManagerConverter : public ITextureConverter
{
public:
	CTextureManagerConverter(const PIVFS& vfs, bool highQuality, bool disableGraphics)
		: m_TextureManager(vfs, highQuality, disableGraphics)
	{
	}

	bool GenerateCachedTexture(const Path& sourcePath, Path& archiveCachePath) override
	{
		return m_TextureManager.GenerateCachedTexture(sourcePath, archiveCachePath);
	}

private:
	// Held by value, so it lives exactly as long as the converter.
	CTextureManager m_TextureManager;
};

}	// namespace

void CArchiveTextureConversion::RegisterCodecs()
{
	tex_codec_register_all();
}

void CArchiveTextureConversion::UnregisterCodecs()
{
	tex_codec_unregister_all();
}

bool CArchiveTextureConversion::IsKnownExtension(const Path& path) const
{
	return tex_is_known_extension(path);
}

std::unique_ptr<ITextureConverter> CArchiveTextureConversion::CreateConverter(const PIVFS& vfs, bool highQuality, bool disableGraphics)
{
	// The caller owns the converter; nothing here keeps a pointer to it.
	return std::unique_ptr<ITextureConverter>(new CTextureManagerConverter(vfs, highQuality, disableGraphics));
}
