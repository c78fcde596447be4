#ifndef INCLUDED_DREVOS_POSITION
#define INCLUDED_DREVOS_POSITION

// Where an editor message says something happens: a world point, a pixel of
// the editor's surface, or "unchanged" (the previous position of the same drag,
// without coordinates). A 16-byte plain record inside editor records.
//
// The conversions are the engine's (GameInterface); they use the game view's
// camera, which must exist for the screen kind.

class CVector3D;

namespace DrevosMessage {

struct Position
{
	enum Type
	{
		World = 0,
		Screen = 1,
		Unchanged = 2
	};

	Position() : type(Unchanged) { c.world.x = c.world.y = c.world.z = 0.0f; }
	Position(float x, float y, float z) : type(World) { c.world.x = x; c.world.y = y; c.world.z = z; }
	static Position ScreenPixel(int x, int y)
	{
		Position p;
		p.type = Screen;
		p.c.screen.x = x;
		p.c.screen.y = y;
		p.c.screen.unused = 0;
		return p;
	}
	static Position UnchangedPosition() { return Position(); }

	int type;
	union
	{
		struct
		{
			float x, y, z;
		} world;
		struct
		{
			int x, y, unused;
		} screen;
	} c;

	// The world point: as given, under the pixel (against the terrain, and the
	// water surface too when floating), or, for unchanged, a failed check and
	// the origin.
	CVector3D GetWorldSpace(bool floating = false) const;
	// previous for unchanged; otherwise as above.
	CVector3D GetWorldSpace(const CVector3D& previous, bool floating = false) const;
	// For the screen kind, the point where the pixel's ray meets the plane of
	// height h; otherwise as GetWorldSpace(floating).
	CVector3D GetWorldSpace(float h, bool floating = false) const;
	// The pixel: the projection of a world point, or the screen pixel; any
	// other kind is a failed check and (0, 0).
	void GetScreenSpace(float& x, float& y) const;
};

}	// namespace DrevosMessage

#endif
