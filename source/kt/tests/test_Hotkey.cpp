#include <SDL/SDL.h>

#include <gtest/gtest.h>

#include "kt/Hotkey.h"

TEST(Hotkey, PressedRegistry)
{
	HotkeyResetPressed();
	EXPECT_FALSE(HotkeyIsPressed("console.toggle"));
	EXPECT_FALSE(HotkeyIsPressed("no.such.hotkey"));

	HotkeySetPressed("console.toggle", true);
	EXPECT_TRUE(HotkeyIsPressed("console.toggle"));
	EXPECT_FALSE(HotkeyIsPressed("console"));
	HotkeySetPressed("console.toggle", false);
	EXPECT_FALSE(HotkeyIsPressed("console.toggle"));

	HotkeySetPressed("a", true);
	HotkeyResetPressed();
	EXPECT_FALSE(HotkeyIsPressed("a"));
}

TEST(Hotkey, EventName)
{
	SDL_Event ev = {};
	ev.type = SDL_USEREVENT;
	ev.user.data1 = const_cast<char*>("profile.save");
	EXPECT_STREQ("profile.save", HotkeyEventName(&ev));

	ev.type = SDL_KEYDOWN;
	EXPECT_EQ(nullptr, HotkeyEventName(&ev));
	EXPECT_EQ(nullptr, HotkeyEventName(nullptr));
}
