#ifndef INCLUDED_ARCHIVETEXTURECONVERSION
#define INCLUDED_ARCHIVETEXTURECONVERSION

/*
The archive builder's texture conversion done by the real texture codecs and
texture manager. The application installs one (SetTextureConversion) for the
duration of an archive build; every converter it makes is a CTextureManager
that uploads nothing, so a build needs no window and no graphics context.
*/

#include "kt/TextureConversion.h"

class CArchiveTextureConversion : public ITextureConversion
{
public:
	void RegisterCodecs() override;
	void UnregisterCodecs() override;
	bool IsKnownExtension(const Path& path) const override;
	std::unique_ptr<ITextureConverter> CreateConverter(const PIVFS& vfs, bool highQuality, bool disableGraphics) override;
};

#endif
