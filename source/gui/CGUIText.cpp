// The page's text layout: lines broken at the string's break positions to fit
// a width, with a margin on all sides and floating images at the edges.

#include "gui/CGUI.h"

namespace
{
	// One floating image while one text is laid out.
	struct SGenerateTextImage
	{
		float m_YFrom;
		float m_YTo;
		float m_Indentation;

		void SetupSpriteCall(bool left, SGUIText::SSpriteCall& call, float width, float y, const CSize& size,
			const CStr8& textureName, float bufferZone, int cellID)
		{
			if (left)
			{
				call.m_Area.left = bufferZone;
				call.m_Area.right = size.cx + bufferZone;
			}
			else
			{
				call.m_Area.left = width - bufferZone - size.cx;
				call.m_Area.right = width - bufferZone;
			}
			call.m_CellID = cellID;
			call.m_Area.top = y + bufferZone;
			call.m_Area.bottom = y + size.cy + bufferZone;
			m_YFrom = call.m_Area.top - bufferZone;
			m_YTo = call.m_Area.bottom + bufferZone;
			m_Indentation = size.cx + bufferZone * 2;
			call.m_Sprite = textureName;
		}
	};
}

SGUIText CGUI::GenerateText(const CGUIString& string, const CStrW& font, float width, float bufferZone,
	const IGUIObject* object)
{
	SGUIText text;
	CGUIFontCache::Scope fonts(*m_FontCache);
	const int n = (int)string.m_Words.size();
	if (n == 0)
		return text;

	const bool wrapping = width != 0.f;
	float x = bufferZone, y = bufferZone;
	std::vector<SGenerateTextImage> images[2];
	int posLastImage = -1;
	int from = 0;
	bool done = false;
	bool firstLine = true;
	// The preliminary sizes of the current line's segments: the height pass
	// measures the same segments the same way.
	std::vector<std::pair<CSize, bool>> lineMeasures;

	for (int i = 0; i < n - 1 && !done; ++i)
	{
		CGUIString::SFeedback feedback;
		string.GenerateTextCall(feedback, font, string.m_Words[i], string.m_Words[i + 1], firstLine);

		if (wrapping && i > posLastImage)
		{
			for (int side = 0; side < 2; ++side)
				for (const CStr8& imageName : feedback.m_Images[side])
				{
					SGenerateTextImage image;
					const float top = images[side].empty() ? y : std::max(y, images[side].back().m_YTo);
					const SGUIIcon icon = GetIcon(imageName);
					SGUIText::SSpriteCall call;
					image.SetupSpriteCall(side == CGUIString::LEFT, call, width, top, icon.m_Size, icon.m_SpriteName,
						bufferZone, icon.m_CellID);
					text.m_Size.cy = std::max(text.m_Size.cy, image.m_YTo);
					images[side].push_back(image);
					text.m_SpriteCalls.push_back(call);
				}
		}
		posLastImage = std::max(posLastImage, i);
		lineMeasures.emplace_back(feedback.m_Size, feedback.m_NewLine);

		x += feedback.m_Size.cx;
		const float prelimLineHeight = feedback.m_Size.cy;

		if (!((wrapping && (x > width - bufferZone || feedback.m_NewLine)) || i == n - 2))
			continue;

		// The line's horizontal range, narrowed by the images beside it.
		float widthRangeFrom = bufferZone;
		float widthRangeTo = width - bufferZone;
		if (wrapping)
		{
			for (const SGenerateTextImage& image : images[CGUIString::LEFT])
				if (std::max(y, image.m_YFrom) < std::min(y + prelimLineHeight, image.m_YTo))
					widthRangeFrom = std::max(widthRangeFrom, image.m_Indentation);
			for (const SGenerateTextImage& image : images[CGUIString::RIGHT])
				if (std::max(y, image.m_YFrom) < std::min(y + prelimLineHeight, image.m_YTo))
					widthRangeTo = std::min(widthRangeTo, width - image.m_Indentation);
		}

		// The line's height: only the segments that fit count.
		x = widthRangeFrom;
		float lineHeight = 0.f;
		for (int j = from; j <= i; ++j)
		{
			const CSize& size = lineMeasures[j - from].first;
			const bool newLine = lineMeasures[j - from].second;
			x += size.cx;
			if (wrapping && x > widthRangeTo && j != from && !newLine)
				break;
			lineHeight = std::max(lineHeight, size.cy);
			if (wrapping && newLine)
				break;
		}

		// Runs sit on the bottom of the line.
		y += lineHeight;

		x = widthRangeFrom;
		int nextFrom = i;
		for (int j = from; j <= i; ++j)
		{
			CGUIString::SFeedback placed;
			string.GenerateTextCall(placed, font, string.m_Words[j], string.m_Words[j + 1], firstLine, object);

			float offset = 0.f;
			for (SGUIText::STextCall& call : placed.m_TextCalls)
			{
				call.m_Pos = CPos(x + offset, y);
				offset += call.m_Size.cx;
				if (call.m_pSpriteCall)
					call.m_pSpriteCall->m_Area += CPos(call.m_Pos.x, call.m_Pos.y - call.m_pSpriteCall->m_Area.GetHeight());
			}

			x += placed.m_Size.cx;
			text.m_Size.cx = std::max(text.m_Size.cx, x + bufferZone);

			if (wrapping)
			{
				if (placed.m_NewLine)
				{
					text.m_SpriteCalls.splice(text.m_SpriteCalls.end(), placed.m_SpriteCalls);
					nextFrom = j + 1;
					break;
				}
				if (x > widthRangeTo)
				{
					if (j == from)
						nextFrom = j + 1;	// a word wider than the range stays alone on its line
					else
					{
						nextFrom = j;
						break;
					}
				}
			}

			text.m_TextCalls.insert(text.m_TextCalls.end(), placed.m_TextCalls.begin(), placed.m_TextCalls.end());
			// The text calls point into the sprite list; splicing keeps the
			// elements where they are.
			text.m_SpriteCalls.splice(text.m_SpriteCalls.end(), placed.m_SpriteCalls);

			if (j == n - 2)
				done = true;
			if (nextFrom == j + 1 && j == from && x > widthRangeTo)
				break;
		}

		text.m_Size.cy = std::max(text.m_Size.cy, y + bufferZone);
		from = nextFrom;
		lineMeasures.clear();
		// The loop's increment moves i to from.
		i = from - 1;
		x = 0.f;
		firstLine = false;
	}

	return text;
}
