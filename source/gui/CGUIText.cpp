// The page's text layout: lines broken at the string's break positions to fit
// a width, with a margin on all sides and floating images at the edges.

#include "gui/CGUI.h"

#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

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

	// The measures of the segments from a line's start on. The records are
	// reused from line to line, so that their buffers stay allocated; moving
	// or swapping one moves its sprite list's nodes along, so the text
	// calls' pointers into those lists hold.
	class SegmentMeasures
	{
	public:
		int Count() const { return m_Count; }
		CGUIString::SFeedback& operator[](int k) { return m_Items[k]; }

		CGUIString::SFeedback& Add()
		{
			if (m_Count == (int)m_Items.size())
				m_Items.emplace_back();
			return m_Items[m_Count++];
		}

		// Drops the first count measures; the others become the first.
		void DropFirst(int count)
		{
			count = std::min(count, m_Count);
			for (int k = count; k < m_Count; ++k)
				std::swap(m_Items[k - count], m_Items[k]);
			m_Count -= count;
		}

		void Clear() { m_Count = 0; }

		// The text calls placed so far: the result takes them at the end,
		// in one allocation of its own made after the layout's small ones.
		std::vector<SGUIText::STextCall>& Placed() { return m_Placed; }

	private:
		// Growing moves the records, which must not copy their lists.
		static_assert(std::is_nothrow_move_constructible<CGUIString::SFeedback>::value, "measures move");
		std::vector<CGUIString::SFeedback> m_Items;
		int m_Count = 0;
		std::vector<SGUIText::STextCall> m_Placed;
	};

	// The measures of the layout that runs: kept from layout to layout, so
	// that their buffers stay allocated. A layout started inside another
	// (nothing does that today) gets records of its own.
	class SharedMeasures
	{
	public:
		SharedMeasures() : m_Taken(!g_InUse)
		{
			if (!m_Taken)
				m_Own = std::make_unique<SegmentMeasures>();
			g_InUse = true;
			(**this).Clear();
			(**this).Placed().clear();
		}
		~SharedMeasures()
		{
			if (m_Taken)
				g_InUse = false;
		}
		SegmentMeasures& operator*() { return m_Taken ? g_Shared : *m_Own; }

	private:
		static SegmentMeasures g_Shared;
		static bool g_InUse;
		bool m_Taken;
		std::unique_ptr<SegmentMeasures> m_Own;
	};
	SegmentMeasures SharedMeasures::g_Shared;
	bool SharedMeasures::g_InUse = false;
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
	// The measured segments from "from" on: each is measured once, and the
	// ones that do not fit on a line are placed on the next from the same
	// measure. Only the first line's runs are measured with the font's height
	// instead of its line spacing, so what it leaves over is measured again.
	// Errors are reported when a segment is first measured, so once each.
	SharedMeasures sharedMeasures;
	SegmentMeasures& measures = *sharedMeasures;
	int lastReported = -1;
	std::vector<SGUIText::STextCall>& placedCalls = measures.Placed();

	for (int i = 0; i < n - 1 && !done; ++i)
	{
		if (i - from == measures.Count())
		{
			string.GenerateTextCall(measures.Add(), font, string.m_Words[i], string.m_Words[i + 1], firstLine,
				i > lastReported ? object : nullptr);
			lastReported = std::max(lastReported, i);
		}
		const CGUIString::SFeedback& feedback = measures[i - from];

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
			const CGUIString::SFeedback& measure = measures[j - from];
			x += measure.m_Size.cx;
			if (wrapping && x > widthRangeTo && j != from && !measure.m_NewLine)
				break;
			lineHeight = std::max(lineHeight, measure.m_Size.cy);
			if (wrapping && measure.m_NewLine)
				break;
		}

		// Runs sit on the bottom of the line.
		y += lineHeight;

		x = widthRangeFrom;
		// A line placed to its end without a break (only a negative buffer
		// zone lets one fit that the first pass ended) is not placed again.
		int nextFrom = i + 1;
		for (int j = from; j <= i; ++j)
		{
			CGUIString::SFeedback& placed = measures[j - from];
			const float left = x;
			x += placed.m_Size.cx;
			text.m_Size.cx = std::max(text.m_Size.cx, x + bufferZone);

			// A segment that goes to the next line keeps its measure as it was.
			const bool overflows = wrapping && !placed.m_NewLine && x > widthRangeTo;
			if (overflows && j != from)
			{
				nextFrom = j;
				break;
			}

			float offset = 0.f;
			for (SGUIText::STextCall& call : placed.m_TextCalls)
			{
				call.m_Pos = CPos(left + offset, y);
				offset += call.m_Size.cx;
				if (call.m_pSpriteCall)
					call.m_pSpriteCall->m_Area += CPos(call.m_Pos.x, call.m_Pos.y - call.m_pSpriteCall->m_Area.GetHeight());
			}

			if (wrapping && placed.m_NewLine)
			{
				text.m_SpriteCalls.splice(text.m_SpriteCalls.end(), placed.m_SpriteCalls);
				nextFrom = j + 1;
				break;
			}
			// A word wider than the range stays alone on its line.
			if (overflows)
				nextFrom = j + 1;

			placedCalls.insert(placedCalls.end(), std::make_move_iterator(placed.m_TextCalls.begin()),
				std::make_move_iterator(placed.m_TextCalls.end()));
			// The text calls point into the sprite list; splicing keeps the
			// elements where they are.
			text.m_SpriteCalls.splice(text.m_SpriteCalls.end(), placed.m_SpriteCalls);

			if (j == n - 2)
				done = true;
			if (overflows)
				break;
		}

		text.m_Size.cy = std::max(text.m_Size.cy, y + bufferZone);
		if (firstLine)
			measures.Clear();
		else
			measures.DropFirst(nextFrom - from);
		from = nextFrom;
		// The loop's increment moves i to from.
		i = from - 1;
		x = 0.f;
		firstLine = false;
	}

	text.m_TextCalls.reserve(placedCalls.size());
	text.m_TextCalls.insert(text.m_TextCalls.end(), std::make_move_iterator(placedCalls.begin()),
		std::make_move_iterator(placedCalls.end()));
	placedCalls.clear();
	return text;
}
