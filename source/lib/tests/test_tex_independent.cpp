/*
 * Checks the encoders against an outside decoder. The test encodes a small image, writes it to a
 * temporary directory, has convert turn it into raw pixels and compares these with the source
 * image brought to the same layout. Without ImageMagick the fixture skips the test.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/allocators/dynarray.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"

// Files written by the encoders, read back by another program's decoders
// (ImageMagick's convert): what others see must be the same pixels.

namespace {

// Collects what the command prints on standard output; the exit status is dropped, and an empty
// string comes back if the pipe cannot be opened.
std::string CommandOutput(const std::string& command)
{
	std::string out;
	FILE* p = popen(command.c_str(), "r");
	if(!p)
		return out;
	char buf[256];
	while(fgets(buf, sizeof(buf), p))
		out += buf;
	pclose(p);
	return out;
}

bool HaveImageMagick()
{
	// 2>&1 keeps the shell's message out of the test log when convert is missing.
	return CommandOutput("convert -version 2>&1").find("Version: ImageMagick") != std::string::npos;
}

class TexIndependentDecoder : public TexTest
{
protected:
	void SetUp() override
	{
		// The skip returns from SetUp at once, so neither TexTest::SetUp nor the test body runs.
		if(!HaveImageMagick())
			GTEST_SKIP() << "ImageMagick's convert is not installed (apt-get install imagemagick): files are not checked by another decoder";
		TexTest::SetUp();
	}
};

TEST_F(TexIndependentDecoder, WrittenFilesShowTheSamePixels)
{
	struct Case { const char* name; const char* ext; size_t w, h, bpp, flags; const char* rawFormat; };
	const Case cases[] = {
		{ "bmp top-down", ".bmp", 5, 3, 24, TEX_TOP_DOWN, "rgb" },
		{ "bmp bottom-up BGR", ".bmp", 7, 2, 24, TEX_BGR | TEX_BOTTOM_UP, "rgb" },
		{ "tga RGB", ".tga", 5, 3, 24, TEX_TOP_DOWN, "rgb" },
		{ "tga BGR bottom-up", ".tga", 5, 2, 24, TEX_BGR | TEX_BOTTOM_UP, "rgb" },
		{ "tga RGBA bottom-up", ".tga", 3, 4, 32, TEX_ALPHA | TEX_BOTTOM_UP, "rgba" },
		{ "tga grey", ".tga", 7, 3, 8, TEX_GREY | TEX_TOP_DOWN, "gray" },
		{ "png RGB", ".png", 5, 3, 24, TEX_TOP_DOWN, "rgb" },
		{ "png RGBA BGR", ".png", 3, 5, 32, TEX_ALPHA | TEX_BGR | TEX_TOP_DOWN, "rgba" },
		{ "png grey", ".png", 9, 2, 8, TEX_GREY | TEX_TOP_DOWN, "gray" },
	};
	TempDir dir;
	int n = 0;
	for(const Case& c : cases)
	{
		const Tex t = test_Wrap(c.w, c.h, c.bpp, c.flags, test_Pattern(c.w * c.h * c.bpp / 8, 77 + n));
		DynArray da;
		ASSERT_EQ(INFO::OK, tex_encode(&t, Path(c.ext), &da)) << c.name;
		const std::string file = dir / ("image" + std::to_string(n) + c.ext);
		const std::string raw = dir / ("image" + std::to_string(n) + ".raw");
		// Passing da.pos as the length keeps zero bytes, at which a plain C string would end; the
		// write must come before da_free.
		test_WriteFile(file, std::string((const char*)da.base, da.pos));
		(void)da_free(&da);
		n++;

		// A bottom-up Targa file is read in stored order with its orientation
		// recorded: -auto-orient applies it.
		const std::string command = std::string("convert '") + file + "' -auto-orient -depth 8 " + c.rawFormat + ":'" + raw + "' 2>&1";
		const std::string messages = CommandOutput(command);
		const std::string decoded = test_ReadFile(raw);

		// What the other program should see: rows top first, red first.
		Tex expected = t;
		// Alpha and grey are kept because rawFormat has the same channels; leaving out TEX_BGR
		// asks for red first.
		const size_t wanted = (c.flags & (TEX_ALPHA | TEX_GREY)) | TEX_TOP_DOWN;
		ASSERT_EQ(INFO::OK, tex_transform_to(&expected, wanted)) << c.name;
		const std::vector<u8> pixels = test_Pixels(expected);
		EXPECT_EQ(std::string(pixels.begin(), pixels.end()), decoded) << c.name << ": " << messages;
	}
}

}	// namespace
