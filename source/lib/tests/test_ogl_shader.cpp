/*
 * Tests loading, sharing and use of shader programs on a real OpenGL context. Program descriptions
 * come from FakeReader as element trees held in memory, while the shader sources they name are
 * real files in a temporary directory mounted at the root of a VFS. A load therefore goes from
 * ogl_program_load to the reader for the tree, then through the VFS for each source. The fixture
 * starts the handle manager and registers the reader before a test, and withdraws both before the
 * window goes away.
 */
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "lib/file/vfs/vfs.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_shader.h"
#include "lib/res/h_mgr.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"

namespace {

typedef OglProgramFileElement Element;

Element Make(const std::string& name, const std::string& text = "", std::map<std::string, std::string> attributes = {},
	std::vector<Element> children = {})
{
	Element e;
	e.name = name;
	e.text = text;
	e.attributes = std::move(attributes);
	e.children = std::move(children);
	return e;
}

// The file path travels as the element's text and only the type as an attribute.
Element Shader(const std::string& type, const std::string& path)
{
	return Make("shader", path, { { "type", type } });
}

// Program files given as trees by path, and the messages logged.
class FakeReader : public IOglProgramFileReader
{
public:
	// Copies the stored tree, so changes made to root do not reach the entry in files. An unknown
	// path gives false and leaves root as it was.
	bool Read(const PIVFS&, const Path& pathname, Element& root) override
	{
		const auto it = files.find(pathname.string());
		if (it == files.end())
			return false;
		root = it->second;
		return true;
	}
	void LogError(const std::wstring& message) override { errors.push_back(message); }
	void LogWarning(const std::wstring& message) override { warnings.push_back(message); }

	std::map<std::wstring, Element> files;
	std::vector<std::wstring> errors;
	std::vector<std::wstring> warnings;
};

const char* const vertexSource = "#version 110\nvoid main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
const char* const fragmentSource = "#version 110\nuniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n";

class OglShaderTest : public GLWindowTest
{
protected:
	void SetUp() override
	{
		GLWindowTest::SetUp();
		// A skip in the base SetUp only returns from that function, so it has to be asked for here
		// before anything touches GL.
		if (IsSkipped())
			return;
		ASSERT_EQ(INFO::OK, h_mgr_init());
		test_WriteFile(m_Temp / "a.vs", vertexSource);
		test_WriteFile(m_Temp / "a.fs", fragmentSource);
		// The shader uses an undeclared name, so it is found and read but fails to compile.
		test_WriteFile(m_Temp / "broken.fs", "#version 110\nvoid main() { gl_FragColor = nonsense; }\n");
		m_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, m_VFS->Mount(L"", Path(m_Temp.Get() + "/")));
		// Only a pointer is handed over, so m_Reader must outlive its registration; TearDown
		// withdraws it.
		ogl_program_set_file_reader(&m_Reader);
		test_ClearDisplayedErrors();
	}

	void TearDown() override
	{
		if (!IsSkipped())
		{
			// Order matters: the program is deselected before the handle manager shuts down, and
			// both happen while the context of GLWindowTest still exists.
			ogl_program_use(0);
			ogl_program_set_file_reader(nullptr);
			(void)h_mgr_shutdown();
			test_ClearDisplayedErrors();
		}
		GLWindowTest::TearDown();
	}

	void AddProgram(const std::wstring& path, const Element& root) { m_Reader.files[path] = root; }

	// The vertex type is a parameter so that a test can vary its spelling; the fragment type stays
	// fixed.
	static Element TwoShaders(const std::string& vertexType = "VERTEX_SHADER")
	{
		return Make("program", "", {}, { Make("shaders", "", {}, { Shader(vertexType, "a.vs"), Shader("FRAGMENT_SHADER", "a.fs") }) });
	}

	// Asks GL itself instead of the library, so the tests see what is really selected; 0 means no
	// program.
	static GLuint CurrentProgram()
	{
		GLint program = 0;
		glGetIntegerv(GL_CURRENT_PROGRAM, &program);
		return GLuint(program);
	}

	TempDir m_Temp;
	PIVFS m_VFS;
	FakeReader m_Reader;
};

TEST_F(OglShaderTest, ProgramLinksAndDraws)
{
	AddProgram(L"p.xml", TwoShaders());
	Handle h = ogl_program_load(m_VFS, L"p.xml");
	ASSERT_GT(h, 0);
	ASSERT_EQ(INFO::OK, ogl_program_use(h));
	EXPECT_NE(0u, CurrentProgram());

	const i32 colour = ogl_program_get_uniform_location(h, "colour");
	ASSERT_GE(colour, 0);
	EXPECT_EQ(-1, ogl_program_get_uniform_location(h, "nothing"));
	EXPECT_EQ(-1, ogl_program_get_attrib_location(h, "nothing"));
	// Uniform calls write to the program in use, so this relies on the ogl_program_use above
	// having succeeded.
	pglUniform4fARB(colour, 0.f, 1.f, 0.f, 1.f);
	glBegin(GL_QUADS);
	glVertex2f(-1, -1);
	glVertex2f(1, -1);
	glVertex2f(1, 1);
	glVertex2f(-1, 1);
	glEnd();
	const u32 pixel = test_ReadPixel(32, 32);
	EXPECT_TRUE(test_PixelNear(test_RGBA(0, 255, 0), pixel)) << test_PixelString(pixel);

	EXPECT_EQ(INFO::OK, ogl_program_use(0));
	EXPECT_EQ(0u, CurrentProgram()) << "handle 0 selects fixed function";
	EXPECT_EQ(INFO::OK, ogl_program_free(h));
	// Freeing also resets the caller's variable to 0, so the old handle cannot be used again by
	// mistake.
	EXPECT_EQ(0, h);
}

TEST_F(OglShaderTest, ProgramsNamingOneFileShareItsShader)
{
	AddProgram(L"p.xml", TwoShaders());
	AddProgram(L"q.xml", TwoShaders("vertex_shader"));
	Handle p = ogl_program_load(m_VFS, L"p.xml");
	Handle q = ogl_program_load(m_VFS, L"q.xml");
	ASSERT_GT(p, 0);
	ASSERT_GT(q, 0) << "the type is matched without regard to case";

	// Four slots leave room for more than the two objects expected, so an extra attachment would
	// show in the count.
	GLhandleARB attachedP[4] = {}, attachedQ[4] = {};
	GLsizei countP = 0, countQ = 0;
	ogl_program_use(p);
	pglGetAttachedObjectsARB(CurrentProgram(), 4, &countP, attachedP);
	ogl_program_use(q);
	pglGetAttachedObjectsARB(CurrentProgram(), 4, &countQ, attachedQ);
	ASSERT_EQ(2, countP);
	ASSERT_EQ(2, countQ);
	// GL promises no order for attached objects, so they are compared as sets. The ASSERTs above
	// ensure that the first two slots of each array were filled.
	std::set<GLhandleARB> shadersP(attachedP, attachedP + 2), shadersQ(attachedQ, attachedQ + 2);
	EXPECT_EQ(shadersP, shadersQ) << "one compiled object per shader file";

	ogl_program_free(p);
	ogl_program_free(q);
}

TEST_F(OglShaderTest, MalformedProgramFiles)
{
	struct Case
	{
		const char* what;
		Element root;
		Status expected;
		// The one message expected in the reader's log, or null where the XML is well formed and
		// only the status is checked.
		const wchar_t* error;
	};
	const Case cases[] = {
		{ "root is not Program", Make("shaders", "", {}, { Shader("VERTEX_SHADER", "a.vs") }), ERR::CORRUPTED,
			L"bad.xml: XML root was not \"Program\"." },
		{ "a stranger among the shaders",
			Make("program", "", {}, { Make("shaders", "", {}, { Make("texture", "a.png") }) }), ERR::CORRUPTED,
			L"bad.xml: Only \"Shader\" may be child of \"Shaders\"." },
		{ "no type", Make("program", "", {}, { Make("shaders", "", {}, { Make("shader", "a.vs") }) }), ERR::CORRUPTED,
			L"bad.xml: Missing attribute \"type\" in element \"Shader\"." },
		{ "an unknown type", Make("program", "", {}, { Make("shaders", "", {}, { Shader("GEOMETRY_SHADER", "a.vs") }) }),
			ERR::CORRUPTED, L"bad.xml: Unknown shader type \"GEOMETRY_SHADER\" (valid are: VERTEX_SHADER, FRAGMENT_SHADER)." },
		{ "an empty name", Make("program", "", {}, { Make("shaders", "", {}, { Shader("VERTEX_SHADER", "") }) }),
			ERR::CORRUPTED, L"bad.xml: Missing shader name." },
		{ "a shader that does not compile",
			Make("program", "", {}, { Make("shaders", "", {}, { Shader("FRAGMENT_SHADER", "broken.fs") }) }),
			ERR::SHADER_COMPILE_FAILED, nullptr },
		{ "a missing shader file",
			Make("program", "", {}, { Make("shaders", "", {}, { Shader("FRAGMENT_SHADER", "missing.fs") }) }),
			ERR::VFS_FILE_NOT_FOUND, nullptr },
	};
	for (const Case& c : cases)
	{
		// One reader serves all the cases, so messages left from the previous one would spoil the
		// count of one.
		m_Reader.errors.clear();
		AddProgram(L"bad.xml", c.root);
		testing::internal::CaptureStdout();
		// The same path is loaded every time with a new tree, so a failed load must not be
		// remembered. The returned Handle is either a positive handle or a negative status, which
		// is why it can be compared with a Status.
		const Handle h = ogl_program_load(m_VFS, L"bad.xml");
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(c.expected, h) << c.what;
		if (c.error)
		{
			ASSERT_EQ(1u, m_Reader.errors.size()) << c.what;
			EXPECT_EQ(c.error, m_Reader.errors[0]) << c.what;
		}
	}
	test_ClearDisplayedErrors();
}

TEST_F(OglShaderTest, UnknownChildrenOnlyWarn)
{
	Element root = TwoShaders();
	// The stray element sits beside "shaders", directly under the root. There it costs a warning
	// and the load goes on, while a stranger inside "shaders" fails the load in the test above.
	root.children.push_back(Make("comment", "hello"));
	AddProgram(L"p.xml", root);
	Handle h = ogl_program_load(m_VFS, L"p.xml");
	EXPECT_GT(h, 0);
	ASSERT_EQ(1u, m_Reader.warnings.size());
	EXPECT_EQ(L"p.xml: Unknown child of \"Program\".", m_Reader.warnings[0]);
	ogl_program_free(h);
}

TEST_F(OglShaderTest, BadHandlesAreRefused)
{
	EXPECT_EQ(ERR::INVALID_HANDLE, ogl_program_use(12345));
	EXPECT_EQ(0u, CurrentProgram());
	// The location getters return i32, so errors come back through the same value as locations. An
	// error passed as the handle returns unchanged, as ERR::CORRUPTED does in the next line, so
	// the result of a failed load keeps its cause.
	EXPECT_EQ(i32(ERR::INVALID_HANDLE), ogl_program_get_uniform_location(12345, "colour"));
	EXPECT_EQ(i32(ERR::CORRUPTED), ogl_program_get_attrib_location(ERR::CORRUPTED, "position"));
	EXPECT_EQ(ERR::INVALID_HANDLE, ogl_shader_attach(0, 12345));
	test_ClearDisplayedErrors();

	Handle shader = ogl_shader_load(m_VFS, L"a.vs", GL_VERTEX_SHADER);
	ASSERT_GT(shader, 0);
	// Loading a shader directly gives the same compile status as loading it through a program does
	// in MalformedProgramFiles.
	EXPECT_EQ(ERR::SHADER_COMPILE_FAILED, ogl_shader_load(m_VFS, L"broken.fs", GL_FRAGMENT_SHADER));
	ogl_shader_free(shader);
}

} // namespace
