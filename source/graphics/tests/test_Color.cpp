/*
 * Packs float colours into four bytes with the portable and the SSE function and compares both
 * with fixed results. It then checks the byte order and the function pointer that selects between
 * them.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "graphics/Color.h"
#include "maths/Vector3D.h"

namespace {

TEST(Color, BothPackersDifferOnlyInRounding)
{
	struct Case { const char* name; float r, g, b; u8 portable[3]; u8 sse[3]; };
	// 0.5 * 255 is 127.5: cut off it gives 127, rounded to even 128. 0.25 * 255 is 63.75, giving
	// 63 or 64.
	const Case cases[] = {
		{ "halves round down portably, to even with SSE", 0.5f, 0.25f, 1.0f, { 127, 63, 255 }, { 128, 64, 255 } },
		{ "below 0 and above 1 clamp", -0.5f, 1.5f, 0.0f, { 0, 255, 0 }, { 0, 255, 0 } },
		{ "huge values", -1e30f, 1e30f, 0.999f, { 0, 255, 254 }, { 0, 255, 255 } },
	};
	for(const Case& c : cases)
	{
		const CVector3D colour(c.r, c.g, c.b);
		const SColor4ub a = fallback_ConvertRGBColorTo4ub(colour);
		const SColor4ub b = sse_ConvertRGBColorTo4ub(colour);
		EXPECT_EQ(c.portable[0], a.R) << c.name;
		EXPECT_EQ(c.portable[1], a.G) << c.name;
		EXPECT_EQ(c.portable[2], a.B) << c.name;
		EXPECT_EQ(255, a.A) << c.name;
		EXPECT_EQ(c.sse[0], b.R) << c.name;
		EXPECT_EQ(c.sse[1], b.G) << c.name;
		EXPECT_EQ(c.sse[2], b.B) << c.name;
		EXPECT_EQ(255, b.A) << c.name;
	}

	SColor4ub packed(1, 2, 3, 4);
	u32 word;
	memcpy(&word, &packed, 4);
	EXPECT_EQ(0x04030201u, word) << "R in the low byte";

	EXPECT_EQ(&fallback_ConvertRGBColorTo4ub, ConvertRGBColorTo4ub);
	ColorActivateFastImpl();
	EXPECT_EQ(&sse_ConvertRGBColorTo4ub, ConvertRGBColorTo4ub);
	// The pointer is global state; later tests expect the portable packer in it.
	ConvertRGBColorTo4ub = fallback_ConvertRGBColorTo4ub;
}

}	// namespace
