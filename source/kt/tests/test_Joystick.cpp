/*
 * Checks how raw axis readings are scaled around a dead zone, and that a joystick without a device
 * reads as at rest.
 */
#include <gtest/gtest.h>

#include "kt/ConfigDB.h"
#include "kt/Joystick.h"

TEST(Joystick, TheDeadZoneIsRest)
{
	// The distance beyond the dead zone is divided by the range left: 32767 - 8000 = 24767, so
	// 8001 gives 1 / 24767.
	const struct
	{
		int raw, deadZone;
		float value;
	} cases[] = {
		{ 8000, 8000, 0.0f }, { 8001, 8000, 1.0f / 24767 }, { 32767, 8000, 1.0f }, { -8000, 8000, 0.0f },
		{ -8001, 8000, -1.0f / 24767 }, { -32768, 0, -32768.0f / 32767 }, { 0, 0, 0.0f },
	};
	for (const auto& c : cases)
		EXPECT_FLOAT_EQ(c.value, CJoystick::CorrectAxisValue(c.raw, c.deadZone)) << c.raw << " in a dead zone of " << c.deadZone;
}

TEST(Joystick, WithoutADeviceEveryAxisIsAtRest)
{
	CConfigDB db;
	db.CreateValue(CFG_USER, "joystick.enable")->m_String = "true";
	CJoystick joystick;
	joystick.Initialise();
	EXPECT_FALSE(joystick.IsEnabled());
	EXPECT_EQ(0.0f, joystick.GetAxisValue(0));
	EXPECT_EQ(0.0f, joystick.GetAxisValue(-1));
}
