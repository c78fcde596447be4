#include <gtest/gtest.h>

#include "kt/GameSetup/DrevosSession.h"
#include "main/tests/support/EditorHandlers.h"
#include "main/tests/support/GuiSessionSetup.h"

using namespace DrevosMessage;

namespace {

// The editor's GUI messages on the real shell: the GUI manager and the
// scripting host of the page scripts.
class EditorGuiTest : public GuiSessionTest
{
protected:
	void SetUp() override
	{
		GuiSessionTest::SetUp();
		test_SetUpEditorHandlers();
		SetEditorSession(&m_Session);
	}

	void TearDown() override
	{
		SetEditorSession(nullptr);
		GuiSessionTest::TearDown();
	}

	void Send(const char* name, IMessage& msg) { test_SendEditorMessage(name, msg); }

	DrevosSession m_Session{ true };
};

}	// namespace

TEST_F(EditorGuiTest, GuiSwitchPageReplacesThePageStack)
{
	mGuiSwitchPage first;
	first.page = std::wstring(L"page_msgbox.xml");
	Send("GuiSwitchPage", first);
	mGuiSwitchPage editor;
	editor.page = std::wstring(L"page_drevos.xml");
	Send("GuiSwitchPage", editor);
	ASSERT_EQ(1u, g_GUI->GetPageCount()) << "a switch leaves only the new page";
	EXPECT_EQ(L"page_drevos.xml", g_GUI->GetPageName(0));
}

TEST_F(EditorGuiTest, JavaScriptRunsInThePagesScriptContext)
{
	mJavaScript js;
	js.code = std::wstring(L"var drevosValue = 'a' + \"b\" + 3 * 4;");
	Send("JavaScript", js);
	EXPECT_EQ("\"ab12\"", Eval("drevosValue"));

	// A script error is the script's, reported, and the host keeps working.
	js.code = std::wstring(L"throw new Error('from the editor');");
	Send("JavaScript", js);
	js.code = std::wstring(L"drevosValue = 7;");
	Send("JavaScript", js);
	EXPECT_EQ("7", Eval("drevosValue"));
}
