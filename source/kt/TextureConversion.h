#ifndef INCLUDED_TEXTURECONVERSION
#define INCLUDED_TEXTURECONVERSION

/*
The texture conversion that the archive builder asks of the graphics
resources, kept behind an interface because the texture code lives in a
library above this one. The texture manager's side implements it and the
application installs it at start-up (SetTextureConversion); with nothing
installed the archive builder stores textures as they are.

It mirrors the calls the builder makes: register and unregister the texture
codecs, ask whether a codec handles an extension, and make a texture manager
over the builder's private VFS that converts one texture at a time.
*/

#include <memory>

#include "lib/file/vfs/vfs.h"
#include "lib/path.h"

// A texture manager made for one archive build.
class ITextureConverter
{
public:
	virtual ~ITextureConverter() {}

	// Converts the source texture, with the conversion settings that apply
	// to it, into the VFS file "cache/" + its archive cache path (the source
	// path with ".cached.dds" appended), waits for the conversion to finish
	// and returns whether it succeeded. archiveCachePath receives that path
	// (without "cache/").
	virtual bool GenerateCachedTexture(const Path& sourcePath, Path& archiveCachePath) = 0;
};

class ITextureConversion
{
public:
	virtual ~ITextureConversion() {}

	// Registers the texture codecs (BMP, DDS, JPEG, PNG, TGA); must precede
	// IsKnownExtension and any conversion.
	virtual void RegisterCodecs() = 0;
	// Empties the list of registered codecs.
	virtual void UnregisterCodecs() = 0;
	// Whether a registered codec handles the path's extension.
	virtual bool IsKnownExtension(const Path& path) const = 0;
	// A texture manager over vfs whose compressed-texture cache is that VFS's
	// "cache/"; with disableGraphics nothing is uploaded to a graphics card.
	virtual std::unique_ptr<ITextureConverter> CreateConverter(const PIVFS& vfs, bool highQuality, bool disableGraphics) = 0;
};

// Installs the conversion used by later archive builds (null removes it); the
// caller keeps ownership and keeps it alive while installed. Main thread only.
void SetTextureConversion(ITextureConversion* conversion);
ITextureConversion* GetTextureConversion();

#endif
