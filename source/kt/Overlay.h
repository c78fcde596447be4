/*
 * Small value types shared by the renderer, the GUI, materials and the
 * console: an RGBA colour, a 2-D point, a 2-D extent and an axis-aligned
 * rectangle.
 *
 * All four are plain copyable structures without virtual functions. Nothing
 * clamps a colour to 0..1 and nothing normalises a rectangle whose edges are
 * swapped. Rectangles use screen convention: y grows downwards, so top <=
 * bottom for a normal rectangle.
 */

#ifndef INCLUDED_KT_OVERLAY
#define INCLUDED_KT_OVERLAY

class CStr8;

struct CColor
{
	CColor() : r(0.f), g(0.f), b(0.f), a(0.f) {}
	CColor(float cr, float cg, float cb, float ca) : r(cr), g(cg), b(cb), a(ca) {}

	// Reads "R G B" or "R G B A" in 0..255 units (blanks or tabs between the
	// numbers, each optionally preceded by '-', surrounding blanks allowed) and
	// stores each number divided by 255. defaultAlpha, also in 0..255 units,
	// is used when the text has only three numbers. Numbers outside 0..255 pass
	// through, so components may leave 0..1. Returns false and leaves the
	// colour unchanged when the text does not match or a number is not in the
	// parser's strict format (no exponent, no '+').
	bool ParseString(const CStr8& value, float defaultAlpha = 255.f);

	// All four components equal as floats.
	bool operator==(const CColor& other) const;
	bool operator!=(const CColor& other) const { return !(*this == other); }

	float r, g, b, a;
};

struct CPos;
struct CSize;

struct CRect
{
	CRect() : left(0.f), top(0.f), right(0.f), bottom(0.f) {}
	// A zero-sized rectangle at the point.
	explicit CRect(const CPos& pos);
	// (0, 0, cx, cy).
	explicit CRect(const CSize& size);
	// From its top-left and bottom-right corners.
	CRect(const CPos& upperleft, const CPos& bottomright);
	// From its top-left corner and its extent.
	CRect(const CPos& pos, const CSize& size);
	CRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

	// Edge by edge with a rectangle.
	CRect& operator+=(const CRect& a);
	CRect& operator-=(const CRect& a);
	CRect operator+(const CRect& a) const;
	CRect operator-(const CRect& a) const;
	// With a point or an extent the rectangle moves and keeps its size:
	// x (cx) goes to left and right, y (cy) to top and bottom.
	CRect& operator+=(const CPos& a);
	CRect& operator-=(const CPos& a);
	CRect operator+(const CPos& a) const;
	CRect operator-(const CPos& a) const;
	CRect& operator+=(const CSize& a);
	CRect& operator-=(const CSize& a);
	CRect operator+(const CSize& a) const;
	CRect operator-(const CSize& a) const;

	// Every edge negated.
	CRect operator-() const;
	CRect operator+() const;

	// All four edges compared as floats (a NaN edge never compares equal).
	bool operator==(const CRect& a) const;
	bool operator!=(const CRect& a) const;

	float GetWidth() const;	// right - left
	float GetHeight() const;	// bottom - top
	CSize GetSize() const;
	CPos TopLeft() const;
	CPos TopRight() const;
	CPos BottomLeft() const;
	CPos BottomRight() const;
	CPos CenterPoint() const;

	// Edges included: left <= x <= right and top <= y <= bottom.
	bool PointInside(const CPos& point) const;

	// left and right multiplied by x, top and bottom by y.
	CRect Scale(float x, float y) const;

	float left, top, right, bottom;
};

struct CPos
{
	CPos() : x(0.f), y(0.f) {}
	// x = cx, y = cy.
	explicit CPos(const CSize& s);
	CPos(float px, float py) : x(px), y(py) {}

	// Component-wise.
	CPos& operator+=(const CPos& a);
	CPos& operator-=(const CPos& a);
	CPos& operator+=(const CSize& a);
	CPos& operator-=(const CSize& a);
	CPos operator+(const CPos& a) const;
	CPos operator-(const CPos& a) const;
	CPos operator+(const CSize& a) const;
	CPos operator-(const CSize& a) const;
	CPos operator-() const;
	CPos operator+() const;

	bool operator==(const CPos& a) const;
	bool operator!=(const CPos& a) const;

	float x, y;
};

struct CSize
{
	CSize() : cx(0.f), cy(0.f) {}
	// The rectangle's width and height.
	explicit CSize(const CRect& rect);
	// cx = x, cy = y.
	explicit CSize(const CPos& pos);
	CSize(float sx, float sy) : cx(sx), cy(sy) {}

	CSize& operator+=(const CSize& a);
	CSize& operator-=(const CSize& a);
	CSize operator+(const CSize& a) const;
	CSize operator-(const CSize& a) const;
	// Both components.
	CSize& operator*=(float a);
	CSize& operator/=(float a);
	CSize operator*(float a) const;
	CSize operator/(float a) const;
	CSize operator-() const;
	CSize operator+() const;

	bool operator==(const CSize& a) const;
	bool operator!=(const CSize& a) const;

	float cx, cy;
};

#endif // INCLUDED_KT_OVERLAY
