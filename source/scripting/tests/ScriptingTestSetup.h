#ifndef INCLUDED_SCRIPTINGTESTSETUP
#define INCLUDED_SCRIPTINGTESTSETUP

// Shared by the scripting tests: a scripting host with a captured log and a
// VFS over a fresh temporary folder (mounted at the root, writable).

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kt/CLogger.h"
#include "lib/tests/support/TempDir.h"
#include "scripting/ScriptableObject.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

// The captured log as plain text (HTML escapes undone).
std::wstring DecodedLog(TestLogger& logger);

void WriteRealFile(const std::string& path, const std::string& contents);
std::string ReadRealFile(const std::string& path);

class ScriptingTest : public TempDirTest
{
protected:
	ScriptingTest();
	~ScriptingTest() override;

	std::wstring Log() { return DecodedLog(m_Logger); }
	size_t LogCount(const std::wstring& text);

	ScriptingHost& Host() { return *m_Host; }
	ScriptInterface& Script() { return m_Host->GetScriptInterface(); }
	JSContext* Cx() { return m_Host->GetScriptInterface().GetContext(); }

	// Runs code in the host's global scope; false when it fails (the error
	// is in the log).
	bool Run(const char* code, JS::MutableHandleValue out);
	bool Run(const char* code);
	// The result's string form, or "(failed)".
	std::string RunString(const char* code);
	// The message of what the code threw, or "(no error)".
	std::string Thrown(const std::string& code);

	// A file below the mounted temporary folder.
	std::string RealPath(const std::string& vfsPath) { return m_Temp / vfsPath; }

	TestLogger m_Logger;
	std::unique_ptr<ScriptingHost> m_Host;
};

// A bound object of class "Renderer" with a few plain accessors, for tests
// of the host's "renderer" property and of pages that set options (the real
// renderer lives in a layer above this one).
class CTestRendererObject : public CJSObject<CTestRendererObject, false>
{
public:
	static void ScriptingInit()
	{
		AddProperty(L"shadows", &CTestRendererObject::m_Shadows);
		AddProperty(L"shadowZBias", &CTestRendererObject::m_ShadowZBias);
		AddProperty(L"skySet", &CTestRendererObject::m_SkySet);
		CJSObject<CTestRendererObject, false>::ScriptingInit("Renderer");
	}

	bool m_Shadows = false;
	float m_ShadowZBias = 0.02f;
	CStrW m_SkySet;
};

// A bound object of class "GameView" with its three flags, for tests of the
// host's "gameView" property (the real game view lives in the game layer).
class CTestGameViewObject : public CJSObject<CTestGameViewObject, false>
{
public:
	static void ScriptingInit()
	{
		AddProperty(L"culling", &CTestGameViewObject::Culling);
		AddProperty(L"lockCullCamera", &CTestGameViewObject::LockCullCamera);
		AddProperty(L"constrainCamera", &CTestGameViewObject::ConstrainCamera);
		CJSObject<CTestGameViewObject, false>::ScriptingInit("GameView");
	}

	bool Culling = true;
	bool LockCullCamera = false;
	bool ConstrainCamera = true;
};

#endif
