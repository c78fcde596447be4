// The GUI. The verbs are listed, with what they do, in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <string>

namespace DrevosUI {

// Turns script lines about the interface into one-way messages: a page switch, a piece of
// JavaScript, and mouse, key and character events. Words that can be malformed are read before a
// record is allocated, so a bad line is reported through Fail and leaves no record to free. Send
// then hands the record to g_Passer, and the verb does not look at any outcome.
void Script::VerbPage(std::istringstream& words)
{
	SendWord<mGuiSwitchPage>(words, "page needs a file name", &mGuiSwitchPage::page);
}

void Script::VerbJavaScript(std::istringstream& words)
{
	std::string code;
	// Takes the whole rest of the line, blanks included, where >> would stop at the first one.
	// With nothing left the code stays empty and is still sent.
	std::getline(words >> std::ws, code);
	mJavaScript* msg = New<mJavaScript>();
	msg->code = Widen(code);
	Send(msg);
}

void Script::VerbGuiButton(std::istringstream& words)
{
	int button = 0, pressed = 0;
	Position position;
	// ReadPosition reports a bad position itself, so such a line adds two failures, while a
	// missing number adds one.
	if (!(words >> button >> pressed) || !ReadPosition(words, position))
		return Fail("gui-button needs a button, 0 or 1 and a position");
	mGuiMouseButtonEvent* msg = New<mGuiMouseButtonEvent>();
	msg->button = button;
	msg->pressed = pressed != 0;
	msg->position = position;
	Send(msg);
}

void Script::VerbGuiMotion(std::istringstream& words)
{
	Position position;
	if (!ReadPosition(words, position))
		return Fail("gui-motion needs a position");
	mGuiMouseMotionEvent* msg = New<mGuiMouseMotionEvent>();
	msg->position = position;
	Send(msg);
}

void Script::VerbGuiKey(std::istringstream& words)
{
	int key = 0, unichar = 0, pressed = 0;
	if (!(words >> key >> unichar >> pressed))
		return Fail("gui-key needs a key, its character and 0 or 1");
	mGuiKeyEvent* msg = New<mGuiKeyEvent>();
	msg->sdlKey = key;
	msg->unichar = unichar;
	msg->pressed = pressed != 0;
	Send(msg);
}

void Script::VerbGuiChar(std::istringstream& words)
{
	int key = 0, unichar = 0;
	if (!(words >> key >> unichar))
		return Fail("gui-char needs a key and its character");
	mGuiCharEvent* msg = New<mGuiCharEvent>();
	msg->sdlKey = key;
	msg->unichar = unichar;
	Send(msg);
}

}	// namespace DrevosUI
