/*
 * Opens at most one device at start-up and turns its raw axis readings into corrected fractions.
 * The device pointer is the only sign of success, so both queries work before, or without, a
 * successful Initialise.
 */
#include "kt/Joystick.h"

#include <SDL/SDL.h>

#include "kt/CLogger.h"
#include "kt/ConfigDB.h"

CJoystick g_Joystick;

CJoystick::CJoystick()
	: m_Joystick(nullptr), m_Deadzone(0)
{
}

void CJoystick::Initialise()
{
	bool enabled = false;
	if (const CConfigValue* value = CConfigDB::GetSingleton().GetValue(CFG_USER, "joystick.enable"))
		value->GetBool(enabled);
	if (!enabled)
		return;

	if (const CConfigValue* value = CConfigDB::GetSingleton().GetValue(CFG_USER, "joystick.deadzone"))
		value->GetInt(m_Deadzone);

	if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0)
	{
		LOGERROR(L"InitInput: failed to initialise joystick");
		return;
	}

	const int count = SDL_NumJoysticks();
	LOGMESSAGE(L"Found %d joystick(s)", count);
	for (int i = 0; i < count; ++i)
		LOGMESSAGE(L"Joystick %d: %hs", i, SDL_JoystickName(i));

	if (count > 0)
	{
		// With events enabled, SDL refreshes the axes as its event queue is pumped, so
		// GetAxisValue need not call SDL_JoystickUpdate first.
		SDL_JoystickEventState(SDL_ENABLE);
		m_Joystick = SDL_JoystickOpen(0);
	}
}

bool CJoystick::IsEnabled() const
{
	return m_Joystick != nullptr;
}

float CJoystick::CorrectAxisValue(int raw, int deadZone)
{
	// With a zone of 8000, raw 20000 gives 12000 / 24767, about 0.48.
	if (raw > deadZone)
		return (float)(raw - deadZone) / (float)(32767 - deadZone);
	if (raw < -deadZone)
		return (float)(raw + deadZone) / (float)(32767 - deadZone);
	return 0.0f;
}

float CJoystick::GetAxisValue(int axis)
{
	if (!m_Joystick || axis < 0 || axis >= SDL_JoystickNumAxes(m_Joystick))
		return 0.0f;
	return CorrectAxisValue(SDL_JoystickGetAxis(m_Joystick, axis), m_Deadzone);
}
