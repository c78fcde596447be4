/*
 * Checks shader programs, their manager and multi-pass techniques by drawing into a real GL window
 * and reading back pixels, GL state and the captured log. The fixture copies the sample shaders
 * into a temporary folder and mounts it, so a test can overwrite a source, announce the change and
 * see a program it already holds follow. A typical test makes a CShaderManager, loads a program by
 * name and defines, and sets uniforms or draws between Bind and Unbind. The last test instead
 * takes a GLSL program through the handle manager. GL state outlives a single draw, so several
 * tests reset what they touched.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/ShaderManager.h"
#include "graphics/ShaderProgramFile.h"
#include "graphics/ShaderProgram.h"
#include "graphics/ShaderTechnique.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/Overlay.h"
#include "kt/XML/RelaxNG.h"
#include "kt/tests/support/XMLTestSetup.h"
#include "lib/file/vfs/vfs.h"
#include "lib/ogl.h"
#include "lib/res/graphics/ogl_shader.h"
#include "lib/res/graphics/ogl_tex.h"
#include "lib/res/h_mgr.h"
#include "lib/sysdep/dir_watch.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/tests/support/TempDir.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/TestFiles.h"
#include "lib/tests/support/TexTestUtil.h"
#include "maths/Matrix3D.h"

namespace {

// The search resumes one character after the last match, not after its end, so overlapping matches
// count too: "aa" occurs twice in "aaa".
size_t Occurrences(const std::wstring& text, const std::wstring& what)
{
	size_t count = 0;
	for (size_t pos = text.find(what); pos != std::wstring::npos; pos = text.find(what, pos + 1))
		++count;
	return count;
}

// The sample mod's shaders copied into a temporary mod folder mounted as
// g_VFS (so tests may edit them), the XML parser, a captured log and the
// shared GL window.
class ShaderTest : public GLWindowTest
{
protected:
	void SetUp() override
	{
		GLWindowTest::SetUp();
		// A skip raised in the base SetUp returns from that function alone, so without this check
		// the rest would run with no GL context.
		if (IsSkipped())
			return;
		namespace fs = std::filesystem;
		fs::create_directories(m_Temp / "mod");
		fs::create_directories(m_Temp / "cache");
		fs::copy(VELMORA_SOURCE_DIR "/binaries/data/mods/public/shaders", m_Temp / "mod/shaders", fs::copy_options::recursive);
		g_VFS = CreateVfs(1024 * 1024);
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"cache/", Path(m_Temp / "cache/"), 0, 0));
		// The mod folder becomes the VFS root, so mod/shaders/solid.fp on disk is shaders/solid.fp
		// to the code under test, the form the log checks look for.
		ASSERT_EQ(INFO::OK, g_VFS->Mount(L"", Path(m_Temp / "mod/"), VFS_MOUNT_WATCH_CHANGES, 0));
		m_Logger.reset(new TestLogger);
		// Errors displayed before this point would otherwise satisfy a later
		// test_DisplayedErrorsContain.
		test_ClearDisplayedErrors();
	}

	// Runs after a skipped SetUp as well, where m_Logger is still null and resetting it does
	// nothing. The log and the VFS are let go before the base class tears down its part, and the
	// temporary folder, a member, goes last.
	void TearDown() override
	{
		m_Logger.reset();
		g_VFS.reset();
		GLWindowTest::TearDown();
	}

	std::wstring Log() { return m_Logger->GetOutput(); }

	// Changes the file on disk and nothing else. A program that has already been loaded from it
	// keeps its old code until Changed is called with the same name.
	void WriteShaderFile(const std::string& name, const std::string& contents)
	{
		test_WriteFile(m_Temp / ("mod/shaders/" + name), contents);
	}

	// What the folder watcher would report after a file was edited.
	void Changed(const std::string& name)
	{
		// The notification is made by hand, so a test does not depend on when the operating
		// system's watcher would deliver it.
		DirWatchNotifications notifications;
		notifications.emplace_back(Path(m_Temp / ("mod/shaders/" + name)), DirWatchNotification::Changed);
		EXPECT_EQ(INFO::OK, ReloadNotifiedFiles(notifications));
	}

	// A quad over the whole window, in white unless colour is given.
	static void DrawQuad(float r = 1, float g = 1, float b = 1)
	{
		glColor4f(r, g, b, 1);
		glBegin(GL_QUADS);
		glTexCoord2f(0, 0);
		glVertex2f(-1, -1);
		glTexCoord2f(1, 0);
		glVertex2f(1, -1);
		glTexCoord2f(1, 1);
		glVertex2f(1, 1);
		glTexCoord2f(0, 1);
		glVertex2f(-1, 1);
		glEnd();
		// The current colour is GL state that outlasts the quad, so it goes back to white for
		// draws that set no colour of their own.
		glColor4f(1, 1, 1, 1);
	}

	// Clears, draws one quad with the program bound and returns the pixel at (32, 32). The clear
	// matters: without it a program that draws nothing would return the previous draw's colour and
	// could pass by accident.
	static u32 DrawWith(CShaderProgram& program, float r = 1, float g = 1, float b = 1)
	{
		glClear(GL_COLOR_BUFFER_BIT);
		program.Bind();
		DrawQuad(r, g, b);
		program.Unbind();
		return test_ReadPixel(32, 32);
	}

	// Members are destroyed in reverse order, so the folder outlives the parser and the log.
	TempDir m_Temp;
	ScopedXMLParser m_Parser;
	std::unique_ptr<TestLogger> m_Logger;
};

// The actual value is copied first because it is usually a DrawWith call, which must not draw
// again for the failure message. The expected value is evaluated a second time on failure, so it
// should have no side effects. The comparison allows for rounding in the frame buffer.
#define EXPECT_PIXEL(expected, actual) \
	do \
	{ \
		const u32 actual_ = (actual); \
		EXPECT_TRUE(test_PixelNear((expected), actual_)) << "got " << test_PixelString(actual_) << ", expected " \
														 << test_PixelString(expected); \
	} while (0)

// Programs are cached by name and defines. The test first compares pointers to see which requests
// share a program, then draws to show that the define really selects other code.
TEST_F(ShaderTest, VariantsCompileAndDraw)
{
	CShaderManager manager;
	CShaderDefines objectColor;
	objectColor["USE_OBJECT_COLOR"] = "1";

	std::shared_ptr<CShaderProgram> plain = manager.LoadProgram("solid", CShaderDefines());
	std::shared_ptr<CShaderProgram> coloured = manager.LoadProgram("solid", objectColor);
	ASSERT_TRUE(plain && coloured);
	EXPECT_NE(plain, coloured) << "different defines make different programs";
	EXPECT_EQ(plain, manager.LoadProgram("solid", CShaderDefines()));
	// A separate object with equal contents must find the same program, so the key compares names
	// and values, not the identity of the defines object.
	CShaderDefines sameAgain;
	sameAgain["USE_OBJECT_COLOR"] = "1";
	EXPECT_EQ(coloured, manager.LoadProgram("solid", sameAgain));
	CShaderDefines otherValue;
	otherValue["USE_OBJECT_COLOR"] = "2";
	EXPECT_NE(coloured, manager.LoadProgram("solid", otherValue)) << "a different value is a different key";

	ASSERT_TRUE(plain->IsValid()) << Log();
	ASSERT_TRUE(coloured->IsValid()) << Log();
	EXPECT_EQ(CShaderProgram::STREAM_POS | CShaderProgram::STREAM_COLOR, plain->GetStreamFlags());

	// Without the define the vertex colour comes through, so a red quad gives a red pixel.
	EXPECT_PIXEL(test_RGBA(255, 0, 0), DrawWith(*plain, 1, 0, 0));

	// The uniform is set in an earlier Bind than the one DrawWith makes. It still applies because
	// ARB local parameters are stored in the program object. The quad is again drawn in red, so
	// green can come only from objectColor.
	coloured->Bind();
	coloured->Uniform("objectColor", CColor(0, 1, 0, 1));
	coloured->Unbind();
	EXPECT_PIXEL(test_RGBA(0, 255, 0), DrawWith(*coloured, 1, 0, 0));
}

// Follows uniforms from their names to the parameters of the vertex and fragment programs, reading
// them back from GL before checking the drawn result.
TEST_F(ShaderTest, UniformsByStageAndMatrices)
{
	CShaderManager manager;
	CShaderDefines defines;
	defines["USE_TRANSFORM"] = "1";
	defines["USE_TINT"] = "1";
	std::shared_ptr<CShaderProgram> program = manager.LoadProgram("solid", defines);
	ASSERT_TRUE(program && program->IsValid()) << Log();

	const CShaderProgram::Binding tint = program->GetUniformBinding("tint");
	// A binding holds one index per stage, with -1 where the stage does not have the uniform.
	// Index 0 is a real parameter, so tests for presence must not treat it as false.
	EXPECT_EQ(-1, tint.Vertex()) << "declared only for the fragment program";
	EXPECT_EQ(0, tint.Fragment());
	EXPECT_FALSE(program->GetUniformBinding("nothing").Active());

	// Translation by (0.5, 0): the left half of the window stays clear.
	CMatrix3D transform;
	// Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, which makes this the identity.
	for (int i = 0; i < 16; ++i)
		transform[i] = (i % 5 == 0) ? 1.f : 0.f;
	// Element 12 is the x translation in column-major order. One clip unit is half the window, so
	// the quad moves from -1..1 to 0..2 and its left edge lands in the middle.
	transform[12] = 1.0f;
	// Local parameters belong to the bound program.
	program->Bind();
	program->Uniform("transform", transform);
	program->Uniform(tint, 0.5f, 1.f, 1.f, 1.f);

	GLfloat row[4];
	// The query reads from the program currently bound to the target, so these checks have to come
	// before Unbind.
	pglGetProgramLocalParameterfvARB(GL_VERTEX_PROGRAM_ARB, 0, row);
	EXPECT_EQ(1.0f, row[0]);
	// The translation was element 12 of the matrix and arrives as component 3 of parameter 0: each
	// parameter receives a row, although the matrix is stored by columns.
	EXPECT_EQ(1.0f, row[3]) << "row 0 holds the translation in its last column";
	pglGetProgramLocalParameterfvARB(GL_VERTEX_PROGRAM_ARB, 3, row);
	EXPECT_EQ(1.0f, row[3]);
	pglGetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 0, row);
	EXPECT_EQ(0.5f, row[0]);

	glClear(GL_COLOR_BUFFER_BIT);
	DrawQuad(1, 1, 1);
	program->Unbind();
	// The column x = 10 is left of the moved quad and keeps the clear colour. At x = 50 the white
	// quad is multiplied by the tint, and red becomes 0.5 * 255 = 127.5, near 128.
	EXPECT_PIXEL(test_RGBA(0, 0, 0, 0), test_ReadPixel(10, 32));
	EXPECT_PIXEL(test_RGBA(128, 255, 255), test_ReadPixel(50, 32));
}

// Draws with a one-texel texture, so the pixel read back is that texel whatever the texture
// coordinates. The texture is given first as a GL name and then as a Handle, which go through
// different BindTexture overloads.
TEST_F(ShaderTest, TexturesBindToTheirSamplersUnit)
{
	CShaderManager manager;
	std::shared_ptr<CShaderProgram> program = manager.LoadProgram("textured", CShaderDefines());
	ASSERT_TRUE(program && program->IsValid()) << Log();
	EXPECT_TRUE(program->HasTexture("baseTex"));
	EXPECT_FALSE(program->HasTexture("maskTex"));

	GLuint texture = 0;
	glGenTextures(1, &texture);
	glBindTexture(GL_TEXTURE_2D, texture);
	const u8 texel[4] = { 20, 90, 200, 255 };
	// The default minifying filter wants mipmaps, and a texture with just level 0 would then be
	// incomplete and not be sampled.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
	// Nothing stays bound from the set-up, so what the query below finds was bound by BindTexture.
	glBindTexture(GL_TEXTURE_2D, 0);

	program->BindTexture("baseTex", texture);
	// The program has no maskTex. Had this call bound anything, the query below would return 12345
	// in place of the first texture.
	program->BindTexture("maskTex", 12345u);
	GLint bound = 0;
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
	EXPECT_EQ(GLint(texture), bound) << "an unknown sampler binds nothing";

	EXPECT_PIXEL(test_RGBA(20, 90, 200), DrawWith(*program));
	glBindTexture(GL_TEXTURE_2D, 0);
	glDeleteTextures(1, &texture);

	// The same through a texture handle.
	ASSERT_EQ(INFO::OK, h_mgr_init());
	Tex image = test_Wrap(1, 1, 32, TEX_ALPHA | TEX_TOP_DOWN, { 200, 30, 60, 255 });
	Handle handle = ogl_tex_wrap(&image, PIVFS(), Path("(shader test texture)"));
	ASSERT_GT(handle, 0);
	ASSERT_EQ(INFO::OK, ogl_tex_upload(handle));
	// Unbinding after the upload makes the next draw depend on BindTexture with the handle.
	glBindTexture(GL_TEXTURE_2D, 0);
	program->BindTexture("baseTex", handle);
	EXPECT_PIXEL(test_RGBA(200, 30, 60), DrawWith(*program));
	glBindTexture(GL_TEXTURE_2D, 0);
	glDisable(GL_TEXTURE_2D);
	// The handle has to be freed while the handle manager is still running.
	ogl_tex_free(handle);
	(void)h_mgr_shutdown();
}

// The caller asks for LEVEL 1 and the description defines LEVEL 2. The source writes blue for 2
// and white for anything else, so a blue pixel shows which value reached the preprocessor.
TEST_F(ShaderTest, DefinesOfTheDescriptionOverrideTheCallers)
{
	WriteShaderFile("levels.xml",
		"<program><define name=\"LEVEL\" value=\"2\"/><vertex file=\"solid.vp\"><stream name=\"pos\"/></vertex>"
		"<fragment file=\"levels.fp\"/></program>");
	WriteShaderFile("levels.fp",
		"!!ARBfp1.0\n#if LEVEL == 2\nMOV result.color, {0, 0, 1, 1};\n#else\nMOV result.color, {1, 1, 1, 1};\n#endif\nEND\n");
	CShaderManager manager;
	CShaderDefines defines;
	defines["LEVEL"] = "1";
	std::shared_ptr<CShaderProgram> program = manager.LoadProgram("levels", defines);
	ASSERT_TRUE(program && program->IsValid()) << Log();
	EXPECT_PIXEL(test_RGBA(0, 0, 255), DrawWith(*program));
	// The override does not enter the cache key: asking again with LEVEL 1 finds the program
	// although it was compiled with 2.
	EXPECT_EQ(program, manager.LoadProgram("levels", defines)) << "the key holds the caller's defines";
}

// A source that fails to compile still yields a program object, just not a valid one. The caller
// can keep that pointer and have it become valid once the file is corrected and reloaded.
TEST_F(ShaderTest, CompileErrorsNameTheSourceLineAndAFixRecompiles)
{
	WriteShaderFile("broken.xml",
		"<program><vertex file=\"solid.vp\"><stream name=\"pos\"/></vertex><fragment file=\"broken.fp\"/></program>");
	// Line 9 is wrong; above it a block comment, a continuation and a disabled block.
	WriteShaderFile("broken.fp",
		"!!ARBfp1.0\n"
		"/* a comment\n"
		"   over two lines */\n"
		"#define COLOUR fragment.color \\\n"
		"   \n"
		"#ifdef NOT_DEFINED\n"
		"MOV result.color, {1, 1, 1, 1};\n"
		"#endif\n"
		"MOVE result.color, COLOUR;\n"
		"END\n");
	CShaderManager manager;
	std::shared_ptr<CShaderProgram> program = manager.LoadProgram("broken", CShaderDefines());
	// Not null, unlike the result for a missing or refused description: here the description was
	// read and the source failed.
	ASSERT_TRUE(program);
	EXPECT_FALSE(program->IsValid());
	const std::wstring log = Log();
	EXPECT_NE(std::wstring::npos, log.find(L"Failed to compile fragment program")) << log;
	EXPECT_NE(std::wstring::npos, log.find(L"shaders/broken.fp")) << log;
	EXPECT_NE(std::wstring::npos, log.find(L"(line 9)")) << log;

	WriteShaderFile("broken.fp", "!!ARBfp1.0\nMOV result.color, {1, 0, 1, 1};\nEND\n");
	Changed("broken.fp");
	// The pointer from the first load is checked, with no second LoadProgram, so the reload worked
	// on the existing object.
	EXPECT_TRUE(program->IsValid()) << Log();
	EXPECT_PIXEL(test_RGBA(255, 0, 255), DrawWith(*program));
}

// Macro expansion must stop at a size limit and report the file, before the text can use up
// memory.
TEST_F(ShaderTest, AnExpansionBombFailsNamingItsFile)
{
	// Nine lines that would expand to ten gigabytes.
	std::string bomb = "!!ARBfp1.0\n#define M0 xxxxxxxxxx\n";
	// M0 is 10 characters and each later macro repeats the one before it ten times: M1 gives 100,
	// M2 gives 1000 and M9 gives 10^10, not counting spaces.
	for (int i = 1; i < 10; ++i)
	{
		const std::string prev = " M" + std::to_string(i - 1);
		bomb += "#define M" + std::to_string(i);
		for (int j = 0; j < 10; ++j)
			bomb += prev;
		bomb += "\n";
	}
	WriteShaderFile("bomb.xml", "<program><vertex file=\"solid.vp\"><stream name=\"pos\"/></vertex><fragment file=\"bomb.fp\"/></program>");
	WriteShaderFile("bomb.fp", bomb + "M9\nEND\n");
	CShaderManager manager;
	std::shared_ptr<CShaderProgram> program = manager.LoadProgram("bomb", CShaderDefines());
	ASSERT_TRUE(program);
	EXPECT_FALSE(program->IsValid());
	const std::wstring log = Log();
	EXPECT_NE(std::wstring::npos, log.find(L"Macros expand to more than the text may hold")) << log;
	EXPECT_NE(std::wstring::npos, log.find(L"Shader preprocessing failed: 'shaders/bomb.fp'")) << log;
}

// The fragment file is the ordinary solid.fp, so the program is invalid because of its vertex file
// alone, and the log must not speak of a fragment program.
TEST_F(ShaderTest, AFailedVertexCompileSkipsTheFragmentProgram)
{
	WriteShaderFile("badvertex.xml",
		"<program><vertex file=\"badvertex.vp\"/><fragment file=\"solid.fp\"/></program>");
	WriteShaderFile("badvertex.vp", "!!ARBvp1.0\nNOT AN INSTRUCTION;\nEND\n");
	CShaderManager manager;
	std::shared_ptr<CShaderProgram> program = manager.LoadProgram("badvertex", CShaderDefines());
	ASSERT_TRUE(program);
	EXPECT_FALSE(program->IsValid());
	const std::wstring log = Log();
	EXPECT_NE(std::wstring::npos, log.find(L"Failed to compile vertex program 'shaders/badvertex.vp'")) << log;
	EXPECT_EQ(std::wstring::npos, log.find(L"fragment program")) << log;
}

// Three programs made from the same files with different defines are held while the fragment
// source is replaced. One notification has to recompile them all, each with its own defines.
TEST_F(ShaderTest, EditingASourceRecompilesEveryCachedVariant)
{
	CShaderManager manager;
	CShaderDefines tinted, coloured;
	tinted["USE_TINT"] = "1";
	coloured["USE_OBJECT_COLOR"] = "1";
	std::vector<std::shared_ptr<CShaderProgram>> variants = { manager.LoadProgram("solid", CShaderDefines()),
		manager.LoadProgram("solid", tinted), manager.LoadProgram("solid", coloured) };
	for (const auto& variant : variants)
		ASSERT_TRUE(variant && variant->IsValid()) << Log();
	EXPECT_PIXEL(test_RGBA(255, 0, 0), DrawWith(*variants[0], 1, 0, 0));

	// The new source looks only at USE_TINT: the tinted program turns cyan, while the plain one
	// and the one with USE_OBJECT_COLOR both take the other branch and turn yellow. The red vertex
	// colour is now ignored, so old code would show as red.
	WriteShaderFile("solid.fp",
		"!!ARBfp1.0\n#ifdef USE_TINT\nMOV result.color, {0, 1, 1, 1};\n#else\nMOV result.color, {1, 1, 0, 1};\n#endif\nEND\n");
	Changed("solid.fp");

	for (const auto& variant : variants)
		ASSERT_TRUE(variant->IsValid()) << Log();
	EXPECT_PIXEL(test_RGBA(255, 255, 0), DrawWith(*variants[0], 1, 0, 0));
	EXPECT_PIXEL(test_RGBA(0, 255, 255), DrawWith(*variants[1], 1, 0, 0));
	EXPECT_PIXEL(test_RGBA(255, 255, 0), DrawWith(*variants[2], 1, 0, 0));
	EXPECT_EQ(variants[1], manager.LoadProgram("solid", tinted)) << "the cache keeps the same objects";
}

// Covers the cases where LoadProgram returns null, and the "fixed:" names, which select built-in
// programs.
TEST_F(ShaderTest, FailuresAreCachedAndReportedOnce)
{
	CShaderManager manager;
	EXPECT_FALSE(manager.LoadProgram("missing", CShaderDefines()));
	EXPECT_FALSE(manager.LoadProgram("missing", CShaderDefines()));
	// The second request for the same name and defines is answered from the cached failure, so a
	// program asked for every frame does not flood the log.
	EXPECT_EQ(1u, Occurrences(Log(), L"Failed to load shader")) << Log();

	// The description has no vertex element and is refused by the grammar, before any source is
	// compiled.
	WriteShaderFile("invalid.xml", "<program><fragment file=\"solid.fp\"/></program>");
	EXPECT_FALSE(manager.LoadProgram("invalid", CShaderDefines())) << "a description the grammar refuses";

	std::shared_ptr<CShaderProgram> fixed = manager.LoadProgram("fixed:overlayline", CShaderDefines());
	ASSERT_TRUE(fixed);
	EXPECT_TRUE(fixed->IsValid());
	EXPECT_EQ(25, fixed->GetStreamFlags());
	CShaderDefines defines;
	defines["ANY"] = "1";
	// Defines do not keep a fixed program from loading, even ones it has no use for.
	EXPECT_TRUE(manager.LoadProgram("fixed:overlayline", defines));

	EXPECT_FALSE(manager.LoadProgram("fixed:nothing", CShaderDefines()));
	const std::wstring log = Log();
	EXPECT_NE(std::wstring::npos, log.find(L"CShaderProgram::ConstructFFP: Invalid id")) << log;
	EXPECT_NE(std::wstring::npos, log.find(L"fixed:nothing")) << log;
}

TEST_F(ShaderTest, WithoutTheGrammarOnlyFixedProgramsLoad)
{
	// The grammar has to go before the manager is made, since the manager reads it on
	// construction: the error is in the log before any program is requested.
	std::filesystem::remove(m_Temp / "mod/shaders/program.rng");
	CShaderManager manager;
	EXPECT_NE(std::wstring::npos, Log().find(L"Failed to read grammar shaders/program.rng")) << Log();
	EXPECT_FALSE(manager.LoadProgram("solid", CShaderDefines()));
	EXPECT_TRUE(manager.LoadProgram("fixed:overlayline", CShaderDefines()));
	test_ClearDisplayedErrors();
}

// The XML library keeps a part of every grammar it compiles: a renderer made
// again (the editor, every test) must not compile the grammar again.
TEST_F(ShaderTest, ManagersShareOneCompiledGrammar)
{
	// The test needs the exact text the managers use, because Shared finds an existing validator
	// by the grammar's text.
	CVFSFile grammar;
	ASSERT_EQ(KTRETURN_OK, grammar.Load(g_VFS, L"shaders/program.rng"));
	{
		// The inner scope destroys both managers before the grammar is replaced, so the later
		// checks concern new ones.
		CShaderManager first;
		CShaderManager second;
		const std::shared_ptr<RelaxNGValidator> shared = RelaxNGValidator::Shared(grammar.GetAsString());
		EXPECT_TRUE(shared->HasGrammar());
		EXPECT_EQ(4, shared.use_count()) << "held by the cache, both managers and this test";
		EXPECT_TRUE(second.LoadProgram("solid", CShaderDefines())) << Log();
	}

	// Well-formed XML but not valid RELAX NG, so it is the grammar's compilation that fails and
	// not the parsing of the file.
	WriteShaderFile("program.rng", "<element name='program' xmlns='http://relaxng.org/ns/structure/1.0'><oops/></element>");
	Changed("program.rng");
	CShaderManager first;
	CShaderManager second;
	// Both managers report the failure for themselves, hence two messages: the log of the first
	// does not silence the second.
	EXPECT_EQ(2u, Occurrences(Log(), L"Failed to load grammar shaders/program.rng")) << Log();
	EXPECT_FALSE(second.LoadProgram("solid", CShaderDefines())) << "a grammar that did not compile refuses every program";
	EXPECT_TRUE(second.LoadProgram("fixed:overlayline", CShaderDefines()));
	test_ClearDisplayedErrors();
}

// The type "glsl" raises a displayed error, and loading then carries on with the files read as ARB
// programs. The test continues after the error and finds a usable program.
TEST_F(ShaderTest, GLSLDescriptionsAreReadAsARB)
{
	WriteShaderFile("glsltype.xml",
		"<program type=\"glsl\"><vertex file=\"solid.vp\"/><fragment file=\"solid.fp\"/></program>");
	CShaderManager manager;
	std::shared_ptr<CShaderProgram> program = manager.LoadProgram("glsltype", CShaderDefines());
	EXPECT_TRUE(test_DisplayedErrorsContain(L"!isGLSL"));
	test_ClearDisplayedErrors();
	ASSERT_TRUE(program);
	EXPECT_TRUE(program->IsValid()) << Log();
}

// This program uses the fixed-function pipeline, so its uniforms end up as texture environment and
// texture coordinate generation state. That state is read back per texture unit, and Unbind must
// switch it off again.
TEST_F(ShaderTest, OverlayLineProgramSetsTextureEnvironment)
{
	// Made without a manager, so the test owns the program and must call Reload itself before
	// binding.
	std::unique_ptr<CShaderProgram> program(CShaderProgram::ConstructFFP("overlayline"));
	ASSERT_TRUE(program);
	program->Reload();
	program->Bind();
	GLint active = 0;
	glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
	// Bind leaves unit 2 active. The texgen queries below read the active unit and rely on this.
	EXPECT_EQ(GL_TEXTURE2, active);

	// The first value is a scale and the second an offset: s = x * scale + offset and t = z *
	// scale + offset. With these numbers x = 512 gives s = 512.5 / 1024, about 0.5005.
	program->Uniform("losTransform", 1.f / 1024, 0.5f / 1024, 0.f, 0.f);
	GLfloat s[4], t[4];
	glGetTexGenfv(GL_S, GL_OBJECT_PLANE, s);
	glGetTexGenfv(GL_T, GL_OBJECT_PLANE, t);
	EXPECT_FLOAT_EQ(1.f / 1024, s[0]);
	EXPECT_FLOAT_EQ(0.5f / 1024, s[3]);
	EXPECT_FLOAT_EQ(1.f / 1024, t[2]);
	EXPECT_FLOAT_EQ(0.5f / 1024, t[3]);
	EXPECT_EQ(0.f, s[2]);
	EXPECT_EQ(0.f, t[0]);
	EXPECT_EQ(GLboolean(GL_TRUE), glIsEnabled(GL_TEXTURE_GEN_S));

	program->Uniform("objectColor", 0.25f, 0.5f, 0.75f, 1.f);
	GLfloat colour[4];
	// The object colour is the environment colour of unit 1, so that unit must be active for the
	// query.
	pglActiveTextureARB(GL_TEXTURE1);
	glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
	EXPECT_FLOAT_EQ(0.5f, colour[1]);
	EXPECT_FLOAT_EQ(1.f, colour[3]);

	program->Uniform("unknown", 1.f);
	EXPECT_TRUE(test_DisplayedErrorsContain(L"Invalid id"));
	test_ClearDisplayedErrors();

	program->Unbind();
	glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
	EXPECT_EQ(GL_TEXTURE0, active);
	for (GLenum unit : { GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2 })
	{
		pglActiveTextureARB(unit);
		EXPECT_EQ(GLboolean(GL_FALSE), glIsEnabled(GL_TEXTURE_2D));
	}
	// Coordinate generation is enabled per unit, so unit 2 has to be selected again to see that it
	// is off.
	pglActiveTextureARB(GL_TEXTURE2);
	EXPECT_EQ(GLboolean(GL_FALSE), glIsEnabled(GL_TEXTURE_GEN_S));
	EXPECT_EQ(GLboolean(GL_FALSE), glIsEnabled(GL_TEXTURE_GEN_T));
	pglActiveTextureARB(GL_TEXTURE0);
}

// A copy of the GL states a pass can change, read straight from GL, so that states before, during
// and after a pass can be compared.
struct GLStateSnapshot
{
	GLboolean alphaTest, blend, colourMask[4], depthMask, vertexProgram;
	GLint depthFunc, blendSrc, blendDst, alphaFunc;

	static GLStateSnapshot Take()
	{
		GLStateSnapshot s;
		s.alphaTest = glIsEnabled(GL_ALPHA_TEST);
		s.blend = glIsEnabled(GL_BLEND);
		s.vertexProgram = glIsEnabled(GL_VERTEX_PROGRAM_ARB);
		glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask);
		glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
		glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
		glGetIntegerv(GL_BLEND_SRC, &s.blendSrc);
		glGetIntegerv(GL_BLEND_DST, &s.blendDst);
		glGetIntegerv(GL_ALPHA_TEST_FUNC, &s.alphaFunc);
		return s;
	}
};

// A pass records states, BeginPass applies them and EndPass sets fixed defaults. EndPass does not
// bring back what was there before, so the test first sets unusual values to tell the two apart.
TEST_F(ShaderTest, TwoPassTechniqueSetsAndRestoresItsStates)
{
	CShaderManager manager;
	std::shared_ptr<CShaderProgram> program = manager.LoadProgram("solid", CShaderDefines());
	ASSERT_TRUE(program && program->IsValid()) << Log();

	CShaderPass opaque(program);
	opaque.DepthFunc(GL_ALWAYS);
	opaque.ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
	CShaderPass blended(program);
	blended.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	blended.AlphaFunc(GL_GREATER, 0.5f);
	blended.DepthMask(GL_FALSE);

	// The constructor adds the first pass, so two AddPass calls make three.
	CShaderTechnique technique(opaque);
	technique.AddPass(blended);
	technique.AddPass(CShaderPass(program));
	EXPECT_EQ(3, technique.GetNumPasses());
	EXPECT_EQ(program, technique.GetShader(1));

	glDepthFunc(GL_LESS);
	glBlendFunc(GL_ONE, GL_ZERO);

	technique.BeginPass(0);
	GLStateSnapshot s = GLStateSnapshot::Take();
	EXPECT_EQ(GL_ALWAYS, s.depthFunc);
	EXPECT_EQ(GLboolean(GL_FALSE), s.colourMask[1]);
	EXPECT_EQ(GLboolean(GL_FALSE), s.colourMask[3]);
	EXPECT_EQ(GLboolean(GL_FALSE), s.blend) << "a state not set on the pass is left alone";
	EXPECT_EQ(GLboolean(GL_TRUE), s.vertexProgram);
	technique.EndPass(0);
	s = GLStateSnapshot::Take();
	EXPECT_EQ(GL_LEQUAL, s.depthFunc) << "the usual depth function, not the one before the pass";
	EXPECT_EQ(GLboolean(GL_TRUE), s.colourMask[1]);
	EXPECT_EQ(GLboolean(GL_TRUE), s.colourMask[3]);
	EXPECT_EQ(GLboolean(GL_FALSE), s.vertexProgram);

	// Neither LESS nor LEQUAL, so a pass that set or reset the depth function without having
	// recorded one would be noticed.
	glDepthFunc(GL_GREATER);
	technique.BeginPass(1);
	s = GLStateSnapshot::Take();
	EXPECT_EQ(GLboolean(GL_TRUE), s.blend);
	EXPECT_EQ(GL_SRC_ALPHA, s.blendSrc);
	EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, s.blendDst);
	EXPECT_EQ(GLboolean(GL_TRUE), s.alphaTest);
	EXPECT_EQ(GL_GREATER, s.alphaFunc);
	EXPECT_EQ(GLboolean(GL_FALSE), s.depthMask);
	EXPECT_EQ(GL_GREATER, s.depthFunc) << "this pass does not touch the depth function";
	technique.EndPass(1);
	s = GLStateSnapshot::Take();
	EXPECT_EQ(GLboolean(GL_FALSE), s.blend);
	EXPECT_EQ(GLboolean(GL_FALSE), s.alphaTest);
	EXPECT_EQ(GLboolean(GL_TRUE), s.depthMask);
	EXPECT_EQ(GL_GREATER, s.depthFunc);

	// Valid passes are 0 to 2. Numbers outside raise a displayed error and must leave GL as it
	// was, and GetShader returns null for them.
	const GLStateSnapshot before = GLStateSnapshot::Take();
	technique.BeginPass(-1);
	technique.BeginPass(technique.GetNumPasses());
	technique.EndPass(3);
	EXPECT_FALSE(technique.GetShader(7));
	EXPECT_TRUE(test_DisplayedErrorsContain(L"0 <= pass && pass < (int)m_Passes.size()"));
	test_ClearDisplayedErrors();
	const GLStateSnapshot after = GLStateSnapshot::Take();
	EXPECT_EQ(before.vertexProgram, after.vertexProgram);
	EXPECT_EQ(before.depthFunc, after.depthFunc);
	EXPECT_EQ(before.blend, after.blend);
	// Back to GL's initial depth function for whatever is drawn next.
	glDepthFunc(GL_LESS);
}

// Loads a GLSL program as a handle, draws with it, then edits its description and reloads it. The
// handle manager must start before the reader is installed and the program loaded, and the end of
// the test undoes these steps in reverse.
TEST_F(ShaderTest, GLSLProgramFromXMLLinksAndDraws)
{
	ASSERT_EQ(INFO::OK, h_mgr_init());
	InstallShaderProgramFileReader();

	Handle program = ogl_program_load(g_VFS, L"shaders/glsl/colour.xml");
	ASSERT_GT(program, 0) << Log();
	ASSERT_EQ(INFO::OK, ogl_program_use(program));
	const i32 colour = ogl_program_get_uniform_location(program, "colour");
	ASSERT_GE(colour, 0);
	// Uniform calls act on the program in use, so this has to follow ogl_program_use. Green 0.5
	// comes out near 128.
	pglUniform4fARB(colour, 1.f, 0.5f, 0.f, 1.f);
	DrawQuad();
	EXPECT_PIXEL(test_RGBA(255, 128, 0), test_ReadPixel(32, 32));
	ogl_program_use(0);

	// Editing the program file rebuilds it under the same handle.
	WriteShaderFile("glsl/colour.xml",
		"<Program><Shaders><Shader type=\"vertex_shader\">shaders/glsl/colour.vs</Shader></Shaders>"
		"<Shaders><Shader type=\"FRAGMENT_SHADER\">shaders/glsl/colour.fs</Shader></Shaders></Program>");
	// The new description spells the shader types in different cases, and both must be accepted.
	// The VFS entry is dropped first so that the reload takes the edited file and not the earlier
	// contents.
	g_VFS->Invalidate(L"shaders/glsl/colour.xml");
	EXPECT_EQ(INFO::OK, h_reload(g_VFS, L"shaders/glsl/colour.xml"));
	EXPECT_EQ(INFO::OK, ogl_program_use(program));
	ogl_program_use(0);

	ogl_program_free(program);
	RemoveShaderProgramFileReader();
	(void)h_mgr_shutdown();
}

} // namespace
