#ifndef INCLUDED_MESSAGEBOX
#define INCLUDED_MESSAGEBOX

// A modal message for the player, as the layers below the GUI see it.
//
// The GUI installs itself here when it starts and removes itself when it
// stops; without a GUI (tests, the replay runner, a dedicated server) there is
// no message box and callers log instead.

#include <string>

class IMessageBox
{
public:
	virtual ~IMessageBox() {}

	// Opens the message box page with this size, title and text.
	virtual void DisplayMessageBox(int width, int height, const std::wstring& title, const std::wstring& message) = 0;
};

// The running GUI's message box, or null.
inline IMessageBox* g_MessageBox = nullptr;

#endif
