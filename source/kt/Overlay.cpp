/*
 * Reads colours from text and does the arithmetic of float rectangles, positions and sizes. A
 * rectangle is kept as four edges, so width, height, corners and centre are computed on request.
 * The compound operators hold the arithmetic, and the binary ones copy the left operand and apply
 * them, so a change to one form carries over to the other. No constructor or operator here
 * reorders edges, so a rectangle can have a negative width or height.
 */
#include "kt/Overlay.h"

#include "kt/CStr.h"
#include "kt/Parser.h"

//-------------------------------------------------
// CColor
//-------------------------------------------------

bool CColor::ParseString(const CStr8& value, float defaultAlpha)
{
	const size_t NUM_VALS = 4;
	// Three numbers are required and the bracketed fourth is optional. Each may have a minus sign,
	// and no range is checked afterwards, so components below 0 or above 255 pass through.
	CParser& parser = CParserCache::Get("_[-$arg(_minus)]$value_[-$arg(_minus)]$value_[-$arg(_minus)]$value_[[-$arg(_minus)]$value_]");
	CParserLine line;
	if (!line.ParseString(parser, value))
		return false;

	// The optional fourth value repeats like any optional group at the end of
	// a pattern, so more than four numbers would also match.
	if (line.GetArgCount() < 3 || line.GetArgCount() > NUM_VALS)
		return false;

	// With three numbers the last slot keeps defaultAlpha, which is therefore on the same 0 to 255
	// scale as the text. The count check above keeps the loop inside this array.
	float values[NUM_VALS] = { 0.f, 0.f, 0.f, defaultAlpha };
	for (size_t i = 0; i < line.GetArgCount(); ++i)
		if (!line.GetArgFloat(i, values[i]))
			return false;

	// The members are written only once each number has converted, so a failed parse leaves the
	// colour as it was. "255 128 0" with a defaultAlpha of 255 gives 1, about 0.502, 0 and 1.
	r = values[0] / 255.f;
	g = values[1] / 255.f;
	b = values[2] / 255.f;
	a = values[3] / 255.f;
	return true;
}

// Exact float comparison: a component parsed from 128 is not equal to 0.5.
bool CColor::operator==(const CColor& other) const
{
	return r == other.r && g == other.g && b == other.b && a == other.a;
}

//-------------------------------------------------
// CRect
//-------------------------------------------------

CRect::CRect(const CPos& pos) : left(pos.x), top(pos.y), right(pos.x), bottom(pos.y)
{
}

CRect::CRect(const CSize& size) : left(0.f), top(0.f), right(size.cx), bottom(size.cy)
{
}

// The corners are taken as given; passing them swapped gives negative dimensions.
CRect::CRect(const CPos& upperleft, const CPos& bottomright)
	: left(upperleft.x), top(upperleft.y), right(bottomright.x), bottom(bottomright.y)
{
}

CRect::CRect(const CPos& pos, const CSize& size)
	: left(pos.x), top(pos.y), right(pos.x + size.cx), bottom(pos.y + size.cy)
{
}

// Adds edge by edge and is not a union: (10, 10, 20, 20) plus (1, 2, 3, 4) is (11, 12, 23, 24),
// which changes the size too.
CRect& CRect::operator+=(const CRect& a)
{
	left += a.left; top += a.top; right += a.right; bottom += a.bottom;
	return *this;
}

CRect& CRect::operator-=(const CRect& a)
{
	left -= a.left; top -= a.top; right -= a.right; bottom -= a.bottom;
	return *this;
}

CRect CRect::operator+(const CRect& a) const { CRect r(*this); r += a; return r; }
CRect CRect::operator-(const CRect& a) const { CRect r(*this); r -= a; return r; }

// Moves the rectangle: both vertical edges shift by x and both horizontal ones by y, so its size
// stays the same.
CRect& CRect::operator+=(const CPos& a)
{
	left += a.x; top += a.y; right += a.x; bottom += a.y;
	return *this;
}

CRect& CRect::operator-=(const CPos& a)
{
	left -= a.x; top -= a.y; right -= a.x; bottom -= a.y;
	return *this;
}

CRect CRect::operator+(const CPos& a) const { CRect r(*this); r += a; return r; }
CRect CRect::operator-(const CPos& a) const { CRect r(*this); r -= a; return r; }

// A size also acts as an offset here and does not enlarge: (0, 0, 10, 10) plus a size of (5, 5) is
// (5, 5, 15, 15).
CRect& CRect::operator+=(const CSize& a)
{
	left += a.cx; top += a.cy; right += a.cx; bottom += a.cy;
	return *this;
}

CRect& CRect::operator-=(const CSize& a)
{
	left -= a.cx; top -= a.cy; right -= a.cx; bottom -= a.cy;
	return *this;
}

CRect CRect::operator+(const CSize& a) const { CRect r(*this); r += a; return r; }
CRect CRect::operator-(const CSize& a) const { CRect r(*this); r -= a; return r; }

// Negates each edge in place, so left 10 and right 30 become -10 and -30, and the width turns from
// 20 to -20.
CRect CRect::operator-() const { return CRect(-left, -top, -right, -bottom); }
CRect CRect::operator+() const { return *this; }

bool CRect::operator==(const CRect& a) const
{
	return left == a.left && top == a.top && right == a.right && bottom == a.bottom;
}

bool CRect::operator!=(const CRect& a) const { return !(*this == a); }

float CRect::GetWidth() const { return right - left; }
float CRect::GetHeight() const { return bottom - top; }
CSize CRect::GetSize() const { return CSize(GetWidth(), GetHeight()); }
CPos CRect::TopLeft() const { return CPos(left, top); }
CPos CRect::TopRight() const { return CPos(right, top); }
CPos CRect::BottomLeft() const { return CPos(left, bottom); }
CPos CRect::BottomRight() const { return CPos(right, bottom); }
CPos CRect::CenterPoint() const { return CPos((left + right) * 0.5f, (top + bottom) * 0.5f); }

// All four edges count as inside, so a point on the border shared by two adjoining rectangles is
// in both. A rectangle with left > right or top > bottom contains no point.
bool CRect::PointInside(const CPos& point) const
{
	return point.x >= left && point.x <= right && point.y >= top && point.y <= bottom;
}

// Scales about the origin, not the rectangle's own corner or centre: (10, 10, 20, 20) by 2 is (20,
// 20, 40, 40), so it moves as well as grows. A negative factor reverses the order of the edges.
CRect CRect::Scale(float x, float y) const
{
	return CRect(left * x, top * y, right * x, bottom * y);
}

//-------------------------------------------------
// CPos
//-------------------------------------------------

CPos::CPos(const CSize& s) : x(s.cx), y(s.cy)
{
}

CPos& CPos::operator+=(const CPos& a) { x += a.x; y += a.y; return *this; }
CPos& CPos::operator-=(const CPos& a) { x -= a.x; y -= a.y; return *this; }
// A size serves as an offset, cx along x and cy along y, so a top-left corner plus the rectangle's
// size gives its bottom-right corner.
CPos& CPos::operator+=(const CSize& a) { x += a.cx; y += a.cy; return *this; }
CPos& CPos::operator-=(const CSize& a) { x -= a.cx; y -= a.cy; return *this; }
CPos CPos::operator+(const CPos& a) const { CPos p(*this); p += a; return p; }
CPos CPos::operator-(const CPos& a) const { CPos p(*this); p -= a; return p; }
CPos CPos::operator+(const CSize& a) const { CPos p(*this); p += a; return p; }
CPos CPos::operator-(const CSize& a) const { CPos p(*this); p -= a; return p; }
CPos CPos::operator-() const { return CPos(-x, -y); }
CPos CPos::operator+() const { return *this; }
bool CPos::operator==(const CPos& a) const { return x == a.x && y == a.y; }
bool CPos::operator!=(const CPos& a) const { return !(*this == a); }

//-------------------------------------------------
// CSize
//-------------------------------------------------

CSize::CSize(const CRect& rect) : cx(rect.GetWidth()), cy(rect.GetHeight())
{
}

// Takes the coordinates as the extent from the origin, so a position left of or above it gives a
// negative size.
CSize::CSize(const CPos& pos) : cx(pos.x), cy(pos.y)
{
}

CSize& CSize::operator+=(const CSize& a) { cx += a.cx; cy += a.cy; return *this; }
CSize& CSize::operator-=(const CSize& a) { cx -= a.cx; cy -= a.cy; return *this; }
CSize CSize::operator+(const CSize& a) const { CSize s(*this); s += a; return s; }
CSize CSize::operator-(const CSize& a) const { CSize s(*this); s -= a; return s; }
CSize& CSize::operator*=(float a) { cx *= a; cy *= a; return *this; }
// The divisor must be nonzero for a finite result.
CSize& CSize::operator/=(float a) { cx /= a; cy /= a; return *this; }
CSize CSize::operator*(float a) const { CSize s(*this); s *= a; return s; }
CSize CSize::operator/(float a) const { CSize s(*this); s /= a; return s; }
CSize CSize::operator-() const { return CSize(-cx, -cy); }
CSize CSize::operator+() const { return *this; }
// Exact, as for positions and rectangles: sizes reached by different float calculations can differ
// in the last bit and compare unequal.
bool CSize::operator==(const CSize& a) const { return cx == a.cx && cy == a.cy; }
bool CSize::operator!=(const CSize& a) const { return !(*this == a); }
