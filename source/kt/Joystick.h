/*
 * CJoystick (g_Joystick): the first joystick, when "joystick.enable" asks for
 * one and one is attached, with dead-zone-corrected axes for the camera.
 *
 * Without a device (not enabled, none attached, or SDL's joystick subsystem
 * failing, which is logged) every axis reads 0. Main thread only.
 */

#ifndef INCLUDED_JOYSTICK
#define INCLUDED_JOYSTICK

struct _SDL_Joystick;

class CJoystick
{
public:
	CJoystick();
	virtual ~CJoystick() = default;

	// Reads "joystick.enable" and "joystick.deadzone" and opens joystick 0.
	void Initialise();

	// Whether a device is open. (Virtual, as the axes below, so that a
	// stand-in device can drive their readers.)
	virtual bool IsEnabled() const;

	// From about -1 to 1, 0 at rest; 0 without a device or for an axis it
	// does not have.
	virtual float GetAxisValue(int axis);

	// A raw axis value beyond the dead zone, scaled so that the zone's edge
	// is 0 and 32767 is 1.
	static float CorrectAxisValue(int raw, int deadZone);

private:
	_SDL_Joystick* m_Joystick;
	int m_Deadzone;
};

extern CJoystick g_Joystick;

#endif // INCLUDED_JOYSTICK
