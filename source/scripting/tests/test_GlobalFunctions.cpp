/*
 * Drives the global functions a script can call through the fixture's script context and checks
 * what reaches the engine side. Small fakes are plugged into EngineHooks; they record what they
 * are given or hand back a value the test has set, so a script expression on one side can be
 * compared with a C++ field on the other. The hooks are shared state that holds plain pointers, so
 * a fake must be set before the script runs and taken out again afterwards. The failures checked
 * differ in form: a logged parameter error with a null result, an exception the script can catch,
 * or a call that fails without a message.
 */
#include "scripting/tests/ScriptingTestSetup.h"

#include "lib/frequency_filter.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "scripting/EngineHooks.h"

namespace
{
	// Counts and stores instead of acting. A call that never reached the shell is thus visible
	// too: both counters stay 0 and the cursor stays "arrow".
	class FakeShell : public EngineHooks::IShell
	{
	public:
		void KillMainLoop() override { ++m_Quits; }
		void EndGame() override { ++m_EndGames; }
		void SetCursorName(const CStrW& name) override { m_Cursor = name; }
		IFrequencyFilter* GetFrequencyFilter() override { return m_Filter.get(); }

		int m_Quits = 0;
		int m_EndGames = 0;
		CStrW m_Cursor = L"arrow";
		// Empty until a test creates a filter, so GetFrequencyFilter() first returns null and
		// getFPS() has to answer 0.
		PIFrequencyFilter m_Filter;
	};

	class FakeGame : public EngineHooks::IGame
	{
	public:
		bool IsPaused() override { return m_Paused; }
		void SetPaused(bool paused) override { m_Paused = paused; }
		IJSObject* GetView() override { return m_View; }

		bool m_Paused = false;
		IJSObject* m_View = nullptr;
	};

	// Knows the single name "button". The name is recorded before the comparison, so m_Asked shows
	// how the script's argument was converted even when the lookup finds nothing.
	class FakeGUI : public EngineHooks::IGUIManager
	{
	public:
		JSObject* FindObjectScript(const CStr8& name) override
		{
			m_Asked = name;
			return name == "button" ? m_Object : nullptr;
		}

		CStr8 m_Asked;
		// A raw pointer the collector does not trace: the test must keep the object rooted
		// elsewhere for as long as it is set here.
		JSObject* m_Object = nullptr;
	};

	class GlobalFunctionsTest : public ScriptingTest
	{
	protected:
		GlobalFunctionsTest() { EngineHooks::SetShell(&m_Shell); }
		// Runs after the locals of the test body are gone, so a hook may still point to a
		// destroyed FakeGame or FakeGUI here. The pointers are therefore only cleared, not used,
		// and that happens before m_Shell itself is destroyed.
		~GlobalFunctionsTest() override
		{
			EngineHooks::SetShell(nullptr);
			EngineHooks::SetGame(nullptr);
			EngineHooks::SetGUIManager(nullptr);
			EngineHooks::SetRenderer(nullptr);
		}

		FakeShell m_Shell;
	};
}

// Bad arguments: each call reports the parameter error, yields null and does
// nothing else.
TEST_F(GlobalFunctionsTest, ParameterErrors)
{
	// Each entry is wrong in its argument count alone, with too few or too many; setPaused takes
	// exactly one and is tried on both sides.
	const char* const calls[] = {
		"exit(1)", "endGame(1)", "isPaused(1)", "setPaused()", "setPaused(1, 2)", "setCursor()", "getFPS(1)",
		"getGUIObjectByName()", "buildTime(1, 2)", "startXTimer()", "stopXTimer(1, 2)",
		"buildDirEntList()", "getFileSize()", "getFileMTime()", "readFile()", "readFileLines()"
	};
	size_t reported = 0;
	for (const char* call : calls)
	{
		// String() makes the result readable as text: null gives "null", while a call without a
		// result would give "undefined".
		EXPECT_EQ("null", RunString((std::string("String(") + call + ")").c_str())) << call;
		// The expected total grows by one with each call, from 1 to 16, so a call that logs
		// nothing or logs twice fails here.
		EXPECT_EQ(++reported, LogCount(L"Invalid parameter(s) or count")) << call;
	}
	EXPECT_EQ(0, m_Shell.m_Quits);
	EXPECT_EQ(0, m_Shell.m_EndGames);
	EXPECT_EQ(CStrW(L"arrow"), m_Shell.m_Cursor);
	// Reported with the caller's place, as every script error.
	EXPECT_NE(std::wstring::npos, Log().find(L"JavaScript error: test line 1\nError: Invalid parameter(s) or count"));
}

TEST_F(GlobalFunctionsTest, ShellFunctions)
{
	// A successful call yields undefined, which sets it apart from the null of a parameter error.
	EXPECT_EQ("undefined", RunString("String(exit())"));
	EXPECT_EQ(1, m_Shell.m_Quits);
	EXPECT_TRUE(Run("endGame()"));
	EXPECT_EQ(1, m_Shell.m_EndGames);
	EXPECT_TRUE(Run("setCursor('cursor-' + 2)"));
	EXPECT_EQ(CStrW(L"cursor-2"), m_Shell.m_Cursor);

	// A name that does not convert keeps the cursor and throws the script's
	// own exception.
	EXPECT_EQ("kept", Thrown("setCursor({ toString: function() { throw new Error('kept'); } })"));
	EXPECT_EQ(CStrW(L"cursor-2"), m_Shell.m_Cursor);

	EXPECT_EQ("0", RunString("getFPS()"));
	// Nothing updates the filter between its creation and the read, so the 42 passed in comes back
	// unchanged.
	m_Shell.m_Filter = CreateFrequencyFilter(0.001, 42.0);
	EXPECT_EQ("42", RunString("getFPS()"));

	// Without a shell nothing happens and nothing fails.
	EngineHooks::SetShell(nullptr);
	// The value is that of the last expression, so "0" also proves that the three calls before it
	// did not throw.
	EXPECT_EQ("0", RunString("exit(); endGame(); setCursor('x'); getFPS()"));
}

TEST_F(GlobalFunctionsTest, PausingNeedsAGame)
{
	EXPECT_EQ("Game is not started", Thrown("isPaused()"));
	EXPECT_EQ("Game is not started", Thrown("setPaused(true)"));

	FakeGame game;
	EngineHooks::SetGame(&game);
	EXPECT_EQ("false", RunString("isPaused()"));
	// The argument is converted by truthiness: the text 'yes' pauses, and 0 below resumes.
	EXPECT_EQ("true", RunString("setPaused('yes'); isPaused()"));
	EXPECT_TRUE(game.m_Paused);
	EXPECT_EQ("false", RunString("setPaused(0); isPaused()"));
}

TEST_F(GlobalFunctionsTest, GuiObjectsByName)
{
	// Without a GUI manager the lookup gives null and does not throw, unlike the pausing functions
	// without a game.
	EXPECT_EQ("null", RunString("String(getGUIObjectByName('none'))"));

	FakeGUI gui;
	EngineHooks::SetGUIManager(&gui);
	ScriptInterface::Request rq(Script());
	// This root keeps the button alive, since the script stores no reference to it and
	// gui.m_Object does not count as one.
	JS::RootedValue button(rq.cx);
	ASSERT_TRUE(Run("({ name: 'the button' })", &button));
	gui.m_Object = &button.toObject();
	EXPECT_EQ("the button", RunString("getGUIObjectByName('button').name"));
	// The number becomes the text "12" before the lookup, which then finds nothing.
	EXPECT_EQ("null", RunString("String(getGUIObjectByName(12))"));
	EXPECT_EQ(CStr8("12"), gui.m_Asked);

	// An object of a page with a runtime (and so a compartment) of its own.
	std::shared_ptr<ScriptRuntime> runtime = ScriptInterface::CreateRuntime();
	ScriptInterface page("Engine", "Page", runtime);
	CScriptValRooted pageButton;
	ASSERT_TRUE(page.Eval("({ name: 'page button' })", pageButton));
	gui.m_Object = &pageButton.get().toObject();
	// Called through the engine's API rather than as script text, so that the returned object
	// itself can be examined.
	JS::RootedObject global(rq.cx, rq.GetGlobal());
	JS::RootedValueArray<1> name(rq.cx);
	name[0].setString(JS_NewStringCopyZ(rq.cx, "button"));
	JS::RootedValue found(rq.cx);
	ASSERT_TRUE(JS_CallFunctionName(rq.cx, global, "getGUIObjectByName", name, &found));
	// The object belongs to the page's compartment, but the caller must receive one of its own,
	// that is a wrapper. The next line shows that property reads pass through it.
	EXPECT_EQ(JS::GetCompartment(global), JS::GetCompartment(&found.toObject()));
	EXPECT_EQ("page button", RunString("getGUIObjectByName('button').name"));
	// gui is destroyed later than page and pageButton, so the pointer is dropped while its object
	// still exists.
	gui.m_Object = nullptr;
}

// Timer indices outside 0..19 fail the call without a message; a number
// that is not a 32-bit integer is a script error.
TEST_F(GlobalFunctionsTest, ScriptTimers)
{
	EXPECT_TRUE(Run("startXTimer(3); stopXTimer(3); stopXTimer(19)"));
	// 19.6 belongs with the indices out of range because it is rounded to 20; cutting off the
	// fraction would give the valid index 19.
	for (const char* call : { "startXTimer(20)", "stopXTimer(-1)", "stopXTimer(20)", "startXTimer(19.6)" })
	{
		const std::wstring before = Log();
		EXPECT_FALSE(Run(call)) << call;
		EXPECT_EQ(before, Log()) << call;
	}
	EXPECT_EQ("Invalid timer index", Thrown("startXTimer(NaN)"));
	EXPECT_EQ("Invalid timer index", Thrown("stopXTimer('x')"));
	// 4294967296 is 2^32. Wrapped to 32 bits it would become 0, a valid index, so it has to be
	// refused before any such wrapping.
	EXPECT_EQ("Invalid timer index", Thrown("startXTimer(4294967296)"));
}

TEST_F(GlobalFunctionsTest, BuildTime)
{
	const std::string full = RunString("buildTime()");
	EXPECT_EQ(full, RunString("buildTime(-1)"));
	const std::string date = RunString("buildTime(0)");
	const std::string time = RunString("buildTime(1)");
	const std::string revision = RunString("buildTime(2)");
	EXPECT_EQ(date + " " + time + " (" + revision + ")", full);
	EXPECT_FALSE(revision.empty());
	// Eight characters, as in "hh:mm:ss".
	EXPECT_EQ(8u, time.size());
	// "Mmm d yyyy" with single blanks.
	EXPECT_EQ(std::string::npos, date.find("  "));
	// An unknown selector gives an empty text and no error.
	EXPECT_EQ("", RunString("buildTime(7)"));
}

TEST_F(GlobalFunctionsTest, DumpHeapsIsADebugAssertion)
{
	EXPECT_EQ("undefined", RunString("String(dumpHeaps())"));
	ASSERT_EQ(1u, test_DisplayedErrors().size());
	EXPECT_NE(std::wstring::npos, test_DisplayedErrors()[0].find(L"DumpHeaps only available in DEBUG mode"));
	// The assertion was expected, so it is removed from the recorded errors once checked.
	test_ClearDisplayedErrors();
}

TEST_F(GlobalFunctionsTest, RendererAndGameViewProperties)
{
	CTestGameViewObject::ScriptingInit();
	CTestRendererObject::ScriptingInit();

	CTestRendererObject renderer;
	EngineHooks::SetRenderer(&renderer);
	// Two reads must give the same script object, not a new one for each access.
	EXPECT_EQ("true", RunString("renderer === renderer"));
	EXPECT_EQ("false", RunString("renderer.shadows"));

	FakeGame game;
	EngineHooks::SetGame(&game);
	// A game without a view is a case of its own: the hook is set, yet gameView is still null.
	EXPECT_EQ("null", RunString("String(gameView)"));
	CTestGameViewObject view;
	game.m_View = &view;
	// The 1 is converted to true. constrainCamera is not written here, so the second "true" is its
	// initial value.
	EXPECT_EQ("true,true", RunString("gameView.culling = false; gameView.lockCullCamera = 1; [gameView.lockCullCamera, gameView.constrainCamera].join()"));
	EXPECT_FALSE(view.Culling);
	EXPECT_TRUE(view.LockCullCamera);

	EngineHooks::SetGame(nullptr);
	EXPECT_EQ("null", RunString("String(gameView)"));
}
