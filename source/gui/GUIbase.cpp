/*
 * Parses and resolves percentage-plus-pixel rectangles, and sets up the GL transform, text state
 * and clip planes that GUI drawing uses. SetClientArea splits the text into four edges, and
 * GetClientArea turns them into pixels for a given reference. GL takes clip planes through the
 * modelview matrix current at the call, so guiLoadIdentity has to come before guiEnableClipping
 * for the rectangle to mean GUI coordinates.
 */
#include "gui/GUIbase.h"

#include "kt/Globals.h"
#include "kt/Parser.h"
#include "lib/ogl.h"

CClientArea::CClientArea(const CStr8& text)
{
	SetClientArea(text);
}

bool CClientArea::SetClientArea(const CStr8& text)
{
	// One group per edge, each closed by a "delim" marker so the edges can be
	// told apart whatever each of them holds.
	CParser& parser = CParserCache::Get(
		"_[-_$arg(_minus)]$value_[$arg(percent)%_[+_$value]_[-_$arg(_minus)$value]_]$arg(delim)"
		"_[-_$arg(_minus)]$value_[$arg(percent)%_[+_$value]_[-_$arg(_minus)$value]_]$arg(delim)"
		"_[-_$arg(_minus)]$value_[$arg(percent)%_[+_$value]_[-_$arg(_minus)$value]_]$arg(delim)"
		"_[-_$arg(_minus)]$value_[$arg(percent)%_[+_$value]_[-_$arg(_minus)$value]_]$arg(delim)_");
	CParserLine line;
	if (!line.ParseString(parser, text))
		return false;

	float pixels[4], percents[4];
	int edge = 0;
	std::vector<std::string> group;
	for (size_t i = 0; i < line.GetArgCount(); ++i)
	{
		std::string arg;
		line.GetArgString(i, arg);
		if (arg != "delim")
		{
			group.push_back(arg);
			continue;
		}
		if (edge >= 4)
			return false;
		float first = 0.f, third = 0.f;
		// The group's length tells the form: 1 is pixels, 2 is a number and "percent", 3 adds a
		// pixel offset. An empty group fails.
		switch (group.size())
		{
		case 1:
			if (!CParserValue(group[0]).GetFloat(first))
				return false;
			pixels[edge] = first;
			percents[edge] = 0.f;
			break;
		case 2:
			if (group[1] != "percent" || !CParserValue(group[0]).GetFloat(first))
				return false;
			pixels[edge] = 0.f;
			percents[edge] = first;
			break;
		case 3:
			if (group[1] != "percent" || !CParserValue(group[0]).GetFloat(first) || !CParserValue(group[2]).GetFloat(third))
				return false;
			percents[edge] = first;
			pixels[edge] = third;
			break;
		default:
			return false;
		}
		group.clear();
		++edge;
	}
	if (edge != 4)
		return false;

	pixel = CRect(pixels[0], pixels[1], pixels[2], pixels[3]);
	percent = CRect(percents[0], percents[1], percents[2], percents[3]);
	return true;
}

CRect CClientArea::GetClientArea(const CRect& reference) const
{
	if (percent == CRect(0.f, 0.f, 100.f, 100.f) && pixel == CRect(0.f, 0.f, 0.f, 0.f))
		return reference;

	const float w = reference.right - reference.left;
	const float h = reference.bottom - reference.top;
	// Right and bottom are also measured from the reference's left and top: for x from 100 to 300,
	// 100%-10 gives 200 + 100 - 10 = 290.
	return CRect(
		w * percent.left / 100.f + reference.left + pixel.left,
		h * percent.top / 100.f + reference.top + pixel.top,
		w * percent.right / 100.f + reference.left + pixel.right,
		h * percent.bottom / 100.f + reference.top + pixel.bottom);
}

void guiLoadIdentity()
{
	glLoadIdentity();
	// The scale reaches a vertex first, then the translation: with g_yres 768, y = 10 becomes -10
	// + 768 = 758, near the top.
	glTranslatef(0.f, (GLfloat)g_yres, -1000.f);
	glScalef(1.f, -1.f, 1.f);
}

void guiSetTextState()
{
	glEnable(GL_TEXTURE_2D);
	glDisable(GL_CULL_FACE);
	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glDisable(GL_ALPHA_TEST);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

bool guiEnableClipping(const CRect& rect)
{
	// False means no plane was touched, so planes enabled earlier stay in force.
	if (rect == CRect())
		return false;
	// Each plane keeps the side where a x + b y + d >= 0.
	const double planes[4][4] = {
		{ 0.0, 1.0, 0.0, -rect.top },
		{ 1.0, 0.0, 0.0, -rect.left },
		{ 0.0, -1.0, 0.0, rect.bottom },
		{ -1.0, 0.0, 0.0, rect.right } };
	for (int i = 0; i < 4; ++i)
	{
		glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
		glEnable(GL_CLIP_PLANE0 + i);
	}
	return true;
}

void guiDisableClipping()
{
	for (int i = 0; i < 4; ++i)
		glDisable(GL_CLIP_PLANE0 + i);
}
