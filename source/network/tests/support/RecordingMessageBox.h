#ifndef INCLUDED_RECORDINGMESSAGEBOX
#define INCLUDED_RECORDINGMESSAGEBOX

// A message box for tests: installed for its lifetime, it keeps every message
// instead of showing it.

#include <string>
#include <vector>

#include "kt/MessageBox.h"

class RecordingMessageBox : public IMessageBox
{
public:
	struct SMessage
	{
		int width;
		int height;
		std::wstring title;
		std::wstring message;
	};

	RecordingMessageBox() : m_Previous(g_MessageBox) { g_MessageBox = this; }
	~RecordingMessageBox() override { g_MessageBox = m_Previous; }
	RecordingMessageBox(const RecordingMessageBox&) = delete;
	RecordingMessageBox& operator=(const RecordingMessageBox&) = delete;

	void DisplayMessageBox(int width, int height, const std::wstring& title, const std::wstring& message) override
	{
		m_Messages.push_back(SMessage{ width, height, title, message });
	}

	std::vector<SMessage> m_Messages;

private:
	IMessageBox* m_Previous;
};

#endif
