#ifndef INCLUDED_FAKETEXTURECONVERSION
#define INCLUDED_FAKETEXTURECONVERSION

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kt/TextureConversion.h"
#include "lib/file/vfs/vfs.h"
#include "lib/path.h"

// Stands in for the texture manager: "converts" a texture by writing the
// marker "DDS of <source path>" as its converted copy, and records what it was
// asked for. It knows the extensions of the codecs the real one registers.
class FakeTextureConversion : public ITextureConversion
{
public:
	class Converter : public ITextureConverter
	{
	public:
		Converter(FakeTextureConversion& owner, const PIVFS& vfs) : m_Owner(owner), m_VFS(vfs) {}
		bool GenerateCachedTexture(const Path& sourcePath, Path& archiveCachePath) override
		{
			m_Owner.converted.push_back(OsString(sourcePath));
			archiveCachePath = Path(sourcePath.string() + L".cached.dds");
			const std::string data = "DDS of " + OsString(sourcePath);
			std::shared_ptr<u8> buffer(new u8[data.size()], std::default_delete<u8[]>());
			memcpy(buffer.get(), data.data(), data.size());
			return m_VFS->CreateFile(Path(L"cache/") / archiveCachePath, buffer, data.size()) == INFO::OK;
		}
	private:
		FakeTextureConversion& m_Owner;
		PIVFS m_VFS;
	};

	void RegisterCodecs() override { ++registered; }
	void UnregisterCodecs() override { --registered; }
	bool IsKnownExtension(const Path& path) const override
	{
		const std::wstring ext = path.Extension().string();
		for (const wchar_t* known : { L".png", L".dds", L".tga", L".bmp", L".jpg" })
			if (wcscasecmp(ext.c_str(), known) == 0)
				return true;
		return false;
	}
	// The archive builder always asks for the best quality without graphics.
	std::unique_ptr<ITextureConverter> CreateConverter(const PIVFS& vfs, bool highQuality, bool disableGraphics) override
	{
		EXPECT_TRUE(highQuality);
		EXPECT_TRUE(disableGraphics);
		return std::unique_ptr<ITextureConverter>(new Converter(*this, vfs));
	}

	// Registrations not yet undone.
	int registered = 0;
	// Source paths of the textures converted, in order.
	std::vector<std::string> converted;
};

#endif
