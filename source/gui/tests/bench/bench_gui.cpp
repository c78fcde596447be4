// Speed of a page of 500 text objects on the sample mod's fonts, beside raw
// references doing the same work with plain GL and the font's plain
// measuring. Every ratio is ours/raw as throughput: 1.0 is parity, higher is
// better.
//
// - Drawing, layouts cached: our drawing of the page beside the same glyphs
//   drawn raw. The raw side's glyphs, texture coordinates, colours and font
//   textures are taken once from our own layout (captured in GL feedback mode
//   from our drawing of each text run, cut to its object's rectangle as ours
//   cuts them); it keeps them between frames, as ours keeps its glyphs, and
//   draws them from one client array in one draw per change of font
//   texture, as our batch does. Its pixels are checked against ours before
//   timing.
// - Layout and drawing: every text laid out again first (as after a resize)
//   beside the raw layout (the font's plain measuring: the same break
//   positions, widths summed per character, wrapped greedily at the same
//   width, each run placed where ours places it: checked to give the same
//   lines and positions) plus the raw drawing.
// - Text layout alone: our layout of each caption beside that raw layout.
//
// The driver's share of a frame (the wait in glFinish after our calls
// returned) is printed on its own line without a ratio; on a software
// rasteriser most GL work happens inside the calls already. The window is the
// tests' small one, so most of the page lies outside it and is culled on both
// sides alike: the frames measure submission more than filling.
//
//     bench_gui [frames]      (default 200)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "graphics/UniFontModule.h"
#include "gui/CGUI.h"
#include "gui/GUItext.h"
#include "gui/GUIutil.h"
#include "gui/IGUITextOwner.h"
#include "kt/Filesystem.h"
#include "kt/Font.h"
#include "kt/Globals.h"
#include "kt/ThreadUtil.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/ogl.h"
#include "lib/res/h_mgr.h"
#include "lib/tex/tex_codec.h"
#include "lib/tests/support/TestDisplayHook.h"
#include "lib/tests/support/GLWindow.h"
#include "lib/timer.h"
#include "scripting/ScriptingHost.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	const int OBJECTS = 500;

	std::string Caption(int i)
	{
		return "Object " + std::to_string(i) + " says [color=\"255 200 0\"]hello[/color] to the quick brown fox number " +
			std::to_string(i * 7);
	}

	std::string PageText()
	{
		std::string xml = "<objects>";
		for (int i = 0; i < OBJECTS; ++i)
		{
			const int x = (i % 20) * 40, y = (i / 20) * 24;
			xml += "<object type=\"text\" font=\"sans-10\" size=\"" + std::to_string(x) + " " + std::to_string(y) + " " +
				std::to_string(x + 120) + " " + std::to_string(y + 40) + "\">" + Caption(i) + "</object>";
		}
		return xml + "</objects>";
	}

	// Rows of a rate of ours beside the raw reference's rate.
	void Row(const char* what, double ours, double raw, const char* unit)
	{
		printf("%-44s %12.1f %s  raw %12.1f %s  ours/raw %6.2f\n", what, ours, unit, raw, unit, ours / raw);
	}

	const float WRAP_WIDTH = 120.f, BUFFER_ZONE = 2.f;

	// The font's plain measuring doing the layout's work on one string: the
	// same break positions, widths summed per character, a greedy wrap at
	// the same width, and the position of every run (a stretch between two
	// breaks or colour boundaries) as ours places it: its left end, and the
	// line's bottom (the font's height below the margin for the first line,
	// a line spacing further for each next one). Returns the number of
	// lines.
	struct SRawText
	{
		const CStrW* text;
		// The break positions, and where a run must also end (ascending).
		std::vector<int> breaks, runEnds;
	};

	int RawLayout(const SRawText& raw, CFont& font, int height, int lineSpacing, std::vector<CPos>& positions)
	{
		positions.clear();
		const CStrW& text = *raw.text;
		const std::vector<int>& breaks = raw.breaks;
		int lines = 1;
		float x = BUFFER_ZONE, y = BUFFER_ZONE + (float)height;
		bool lineEmpty = true;
		size_t runEnd = 0;
		for (size_t i = 0; i + 1 < breaks.size(); ++i)
		{
			int width = 0;
			for (int c = breaks[i]; c < breaks[i + 1]; ++c)
				width += font.GetCharacterWidth(text[c]);
			if (!lineEmpty && x + (float)width > WRAP_WIDTH - BUFFER_ZONE)
			{
				++lines;
				x = BUFFER_ZONE;
				y += (float)lineSpacing;
			}
			lineEmpty = false;
			// The runs of the stretch, each at its place.
			float left = x;
			positions.push_back(CPos(left, y));
			for (int c = breaks[i]; c < breaks[i + 1]; ++c)
			{
				while (runEnd < raw.runEnds.size() && raw.runEnds[runEnd] < c)
					++runEnd;
				if (runEnd < raw.runEnds.size() && raw.runEnds[runEnd] == c && c != breaks[i])
					positions.push_back(CPos(left, y));
				left += (float)font.GetCharacterWidth(text[c]);
			}
			x += (float)width;
		}
		return lines;
	}
	int LinesOf(const SGUIText& text)
	{
		std::set<float> baselines;
		for (const SGUIText::STextCall& call : text.m_TextCalls)
			baselines.insert(call.m_Pos.y);
		return (int)baselines.size();
	}

	// One draw of the raw side: consecutive glyphs in one font texture.
	struct SRawRun
	{
		GLuint texture;
		GLint first;
		GLsizei count;
	};

	// The page's glyphs as triangles in eye coordinates, with their runs;
	// colours in bytes, as our batch holds them.
	struct SRawPage
	{
		std::vector<GLfloat> positions, texcoords;
		std::vector<GLubyte> colours;
		std::vector<SRawRun> runs;
	};

	// Half the side of the capture's view volume: large enough that no glyph
	// of the page is culled, a power of two so that the round trip through
	// window coordinates is exact.
	const GLint CAPTURE_HALF = 2048;

	// Appends the polygons of one feedback buffer, fanned into triangles and
	// moved from the capture's window coordinates back to eye coordinates.
	void AppendFeedback(const std::vector<GLfloat>& buffer, GLint size, SRawPage& raw)
	{
		// x, y, z, then RGBA, then s, t, r, q.
		const int stride = 11;
		for (GLint i = 0; i < size;)
		{
			const GLint token = (GLint)buffer[i++];
			if (token != GL_POLYGON_TOKEN)
			{
				fprintf(stderr, "unexpected feedback token %d\n", token);
				exit(1);
			}
			const int n = (int)buffer[i++];
			const GLfloat* vertices = &buffer[i];
			for (int k = 1; k + 1 < n; ++k)
				for (int v : { 0, k, k + 1 })
				{
					const GLfloat* vertex = vertices + v * stride;
					raw.positions.push_back(vertex[0] - CAPTURE_HALF);
					raw.positions.push_back(vertex[1] - CAPTURE_HALF);
					for (int c = 3; c < 7; ++c)
						raw.colours.push_back((GLubyte)(std::min(std::max(vertex[c], 0.f), 1.f) * 255.f + 0.5f));
					raw.texcoords.insert(raw.texcoords.end(), vertex + 7, vertex + 9);
				}
			i += n * stride;
		}
	}

	// Takes each object's glyphs from our own drawing of its text runs, one
	// run at a time so that each polygon is known to use the font texture the
	// run bound, cut to the object's rectangle as the page's drawing cuts
	// them.
	SRawPage CapturePage(CGUI& page)
	{
		SRawPage raw;
		GLint viewport[4];
		glGetIntegerv(GL_VIEWPORT, viewport);
		glViewport(0, 0, 2 * CAPTURE_HALF, 2 * CAPTURE_HALF);
		glMatrixMode(GL_PROJECTION);
		glPushMatrix();
		glLoadIdentity();
		glOrtho(-CAPTURE_HALF, CAPTURE_HALF, -CAPTURE_HALF, CAPTURE_HALF, -1, 5000);
		glMatrixMode(GL_MODELVIEW);
		std::vector<GLfloat> buffer(1 << 20);
		for (IGUIObject* object : page.GetBaseObject()->GetChildren())
		{
			IGUITextOwner* owner = dynamic_cast<IGUITextOwner*>(object);
			if (!owner || owner->GetTexts().empty())
				continue;
			SGUIText& text = *owner->GetTexts()[0];
			CRect area = object->GetCachedRect();
			CPos origin;
			owner->CalculateTextPosition(area, origin, text);
			CColor colour;
			GUI<CColor>::GetSetting(object, "textcolor", colour);
			const CRect& clip = object->GetCachedRect();
			for (const SGUIText::STextCall& call : text.m_TextCalls)
			{
				if (call.m_pSpriteCall)
					continue;
				SGUIText one;
				one.m_TextCalls.push_back(call);
				glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR_TEXTURE, buffer.data());
				glRenderMode(GL_FEEDBACK);
				glPushMatrix();
				guiLoadIdentity();
				page.DrawText(one, colour, origin, object->GetBufferedZ() + 0.1f, clip);
				glPopMatrix();
				const GLint size = glRenderMode(GL_RENDER);
				if (size < 0)
				{
					fprintf(stderr, "the feedback buffer overflowed\n");
					exit(1);
				}
				GLint texture = 0;
				glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
				const GLint first = (GLint)raw.positions.size() / 2;
				AppendFeedback(buffer, size, raw);
				const GLsizei count = (GLsizei)(raw.positions.size() / 2 - first);
				if (count == 0)
					continue;
				SRawRun* last = raw.runs.empty() ? nullptr : &raw.runs.back();
				if (last && last->texture == (GLuint)texture && last->first + last->count == first)
					last->count += count;
				else
					raw.runs.push_back({ (GLuint)texture, first, count });
			}
		}
		glMatrixMode(GL_PROJECTION);
		glPopMatrix();
		glMatrixMode(GL_MODELVIEW);
		glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
		return raw;
	}

	// The simplest efficient drawing of the captured glyphs.
	void DrawRaw(const SRawPage& raw)
	{
		glPushMatrix();
		glLoadIdentity();
		glEnable(GL_TEXTURE_2D);
		glDisable(GL_CULL_FACE);
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		glDisable(GL_ALPHA_TEST);
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
		glEnableClientState(GL_VERTEX_ARRAY);
		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		glEnableClientState(GL_COLOR_ARRAY);
		glVertexPointer(2, GL_FLOAT, 0, raw.positions.data());
		glTexCoordPointer(2, GL_FLOAT, 0, raw.texcoords.data());
		glColorPointer(4, GL_UNSIGNED_BYTE, 0, raw.colours.data());
		for (const SRawRun& run : raw.runs)
		{
			glBindTexture(GL_TEXTURE_2D, run.texture);
			glDrawArrays(GL_TRIANGLES, run.first, run.count);
		}
		glDisableClientState(GL_COLOR_ARRAY);
		glDisableClientState(GL_TEXTURE_COORD_ARRAY);
		glDisableClientState(GL_VERTEX_ARRAY);
		glDisable(GL_TEXTURE_2D);
		glPopMatrix();
	}

	std::vector<u8> ReadFrame()
	{
		std::vector<u8> pixels(GL_TEST_WINDOW_SIZE * GL_TEST_WINDOW_SIZE * 4);
		glReadPixels(0, 0, GL_TEST_WINDOW_SIZE, GL_TEST_WINDOW_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
		return pixels;
	}
}

int main(int argc, char** argv)
{
	const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
	timer_LatchStartTime();
	test_InstallDisplayHook();
	ThreadUtil::SetMainThread();
	h_mgr_init();
	tex_codec_register_all();
	ScriptInterface::StartUp();
	CZezodoziz::Startup();
	std::string why;
	if (!test_GLWindowOpen(&why))
	{
		fprintf(stderr, "no window: %s\n", why.c_str());
		return 1;
	}
	g_VFS = CreateVfs(16 * 1024 * 1024);
	g_VFS->Mount(L"", Path(std::string(VELMORA_SOURCE_DIR) + "/binaries/data/mods/public/"));
	CUniFontModule fonts;
	SetFontModule(&fonts);
	g_xres = g_yres = GL_TEST_WINDOW_SIZE;
	{
		ScriptingHost host;
		CGUI::ScriptingInit();
		CGUI page;
		page.Initialize();
		CZezodoziz file;
		const std::string xml = PageText();
		if (file.LoadString(xml.c_str()) != KTRETURN_OK)
			return 1;
		std::set<Path> paths;
		page.LoadXmlDocument(file, Path(L"gui/bench.xml"), paths);

		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glOrtho(0, g_xres, 0, g_yres, -1, 5000);
		glMatrixMode(GL_MODELVIEW);
		glDisable(GL_DEPTH_TEST);

		// The captions as our layout sees them, and what the raw layout reads.
		std::vector<CGUIString> strings(OBJECTS);
		std::vector<SRawText> rawTexts(OBJECTS);
		for (int i = 0; i < OBJECTS; ++i)
		{
			strings[i].SetValue(CStr8(Caption(i)).FromUTF8());
			rawTexts[i].text = &strings[i].GetRawString();
			rawTexts[i].breaks = strings[i].m_Words;
			for (const CGUIString::TextChunk& chunk : strings[i].m_TextChunks)
				rawTexts[i].runEnds.insert(rawTexts[i].runEnds.end(), { chunk.m_From, chunk.m_To });
			std::sort(rawTexts[i].runEnds.begin(), rawTexts[i].runEnds.end());
		}
		CFont font(L"sans-10");
		const int height = font.GetHeight(), lineSpacing = font.GetLineSpacing();
		const CStrW fontName = L"sans-10";
		size_t sink = 0;
		std::vector<CPos> positions;
		const auto rawLayout = [&] {
			for (const SRawText& raw : rawTexts)
			{
				sink += (size_t)RawLayout(raw, font, height, lineSpacing, positions);
				sink += positions.size();
			}
		};
		int agreeing = 0;
		for (int i = 0; i < OBJECTS; ++i)
		{
			const SGUIText ours = page.GenerateText(strings[i], fontName, WRAP_WIDTH, BUFFER_ZONE);
			std::vector<CPos> oursPlaced;
			for (const SGUIText::STextCall& call : ours.m_TextCalls)
				oursPlaced.push_back(call.m_Pos);
			agreeing += RawLayout(rawTexts[i], font, height, lineSpacing, positions) == LinesOf(ours) && positions == oursPlaced;
		}
		if (agreeing != OBJECTS)
		{
			fprintf(stderr, "the raw layout places the runs of only %d of %d captions as ours does\n", agreeing, OBJECTS);
			return 1;
		}

		// Our drawing lays the texts out; the raw side is taken from that.
		glClear(GL_COLOR_BUFFER_BIT);
		page.Draw();
		const std::vector<u8> ourPixels = ReadFrame();
		const SRawPage raw = CapturePage(page);
		glClear(GL_COLOR_BUFFER_BIT);
		DrawRaw(raw);
		const std::vector<u8> rawPixels = ReadFrame();
		int lit = 0, differing = 0;
		for (size_t p = 0; p < ourPixels.size(); p += 4)
		{
			bool differs = false, isLit = false;
			for (size_t c = 0; c < 3; ++c)
			{
				differs |= std::abs(ourPixels[p + c] - rawPixels[p + c]) > 2;
				isLit |= ourPixels[p + c] != 0;
			}
			lit += isLit;
			differing += differs;
		}
		size_t ourGlyphs = 0;
		for (IGUIObject* object : page.GetBaseObject()->GetChildren())
			if (IGUITextOwner* owner = dynamic_cast<IGUITextOwner*>(object))
				for (SGUIText* text : owner->GetTexts())
					ourGlyphs += text->m_Glyphs.m_Vertices.size() / 4;
		const size_t rawGlyphs = raw.positions.size() / 12;
		printf("raw page: %zu glyphs (ours %zu) in %zu draws; its pixels: %d of %d lit by ours differ\n",
			rawGlyphs, ourGlyphs, raw.runs.size(), differing, lit);
		if (lit == 0 || differing > 0 || rawGlyphs != ourGlyphs)
		{
			fprintf(stderr, "the raw drawing does not draw the glyphs and pixels ours draws\n");
			return 1;
		}

		// Frames per second of each side, with every text laid out again
		// first (as after a resize) or with every layout cached.
		const auto timeFrames = [&](bool relayout, const char* what) {
			double ours = 0, driver = 0, rawTime = 0;
			for (int f = 0; f < frames; ++f)
			{
				double start = timer_Time();
				if (relayout)
					page.UpdateResolution();
				page.Draw();
				const double submitted = timer_Time();
				glFinish();
				const double finished = timer_Time();
				ours += submitted - start;
				driver += finished - submitted;

				start = timer_Time();
				if (relayout)
					rawLayout();
				DrawRaw(raw);
				rawTime += timer_Time() - start;
				glFinish();
			}
			Row(what, frames / ours, frames / rawTime, "frames/s");
			return driver;
		};
		timeFrames(true, "frame: layout and drawing");
		const double driver = timeFrames(false, "frame: drawing, layouts cached");
		printf("%-44s %12.3f ms a frame after our drawing of it\n", "driver's wait in glFinish", driver * 1000 / frames);

		// Layout throughput beside the raw layout of the same strings, the
		// two sides taking turns round by round, so that a change of the
		// machine's load falls on both alike.
		const int rounds = std::max(1, frames);
		double layout = 0, measure = 0;
		for (int r = 0; r < rounds; ++r)
		{
			double start = timer_Time();
			for (const CGUIString& s : strings)
				sink += page.GenerateText(s, fontName, WRAP_WIDTH, BUFFER_ZONE).m_TextCalls.size();
			layout += timer_Time() - start;
			start = timer_Time();
			rawLayout();
			measure += timer_Time() - start;
		}
		const double count = (double)rounds * OBJECTS;
		Row("text layout", count / layout, count / measure, "strings/s");
		if (sink == 0)
			printf("(nothing measured)\n");
	}
	SetFontModule(nullptr);
	g_VFS.reset();
	ScriptingHost::FinalShutdown();
	return 0;
}
