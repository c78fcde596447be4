#ifndef INCLUDED_CAMERA
#define INCLUDED_CAMERA

/*
CCamera: one view of the world. Where the eye stands and where it looks (the
orientation, camera-to-world: its columns are the camera's X, up and forward
axes and its position), how the world is projected (near and far planes,
vertical field of view, viewport) and the view frustum built from both. The
camera looks along its +Z axis; camera-space depth near maps to -1 and far to
+1 after the divide by w.

A plain value: copying a camera copies everything, its frustum included. The
frustum stays empty (everything visible) until UpdateFrustum; the matrices
hold the identity and the plane distances 0 until they are set.

Pixels are counted from the top-left corner, y downwards, in the size of the
picture the renderer draws at the moment (the window, or one tile of a large
screenshot), not in the camera's viewport. The renderer lives above this
library and installs that size while it is open (SetCameraRenderSize);
without a renderer the viewport's size stands in.

The picking queries against the ground take the world's terrain and the water
height from the caller, who knows the running game. The three virtual queries
may be replaced by a fixed view in tests.
*/

#include "maths/Bound.h"
#include "maths/Frustum.h"
#include "maths/Matrix3D.h"
#include "maths/Plane.h"
#include "maths/Vector3D.h"

class CTerrain;

// The rectangle of the window a camera draws into, in pixels.
struct SViewPort
{
	size_t m_X;
	size_t m_Y;
	size_t m_Width;
	size_t m_Height;
};

// The pixel size of the picture the renderer draws now.
class IRenderSize
{
public:
	virtual ~IRenderSize() {}
	virtual int GetWidth() const = 0;
	virtual int GetHeight() const = 0;
};

// Installs the renderer's size for every camera (null removes it). The caller
// keeps it alive while it is installed. Main thread only.
void SetCameraRenderSize(const IRenderSize* size);

class CCamera
{
public:
	// Viewport (0, 0, 800, 600), a frustum without planes.
	CCamera();
	virtual ~CCamera();

	void SetViewPort(const SViewPort& viewport);
	const SViewPort& GetViewPort() const { return m_ViewPort; }

	// Stores the distances and the vertical field of view (radians) and
	// builds the perspective projection for the viewport's aspect ratio.
	void SetProjection(float nearp, float farp, float fov);
	// Turns the projection into that of tile (tileX, tileY) of a tiles x tiles
	// grid covering the view; call after SetProjection.
	void SetProjectionTile(int tiles, int tileX, int tileY);
	const CMatrix3D& GetProjection() const { return m_ProjMat; }
	float GetNearPlane() const { return m_NearPlane; }
	float GetFarPlane() const { return m_FarPlane; }
	float GetFOV() const { return m_FOV; }

	// Places the camera at position looking along direction; both direction
	// and up are normalised but up is not made orthogonal to direction.
	void LookAlong(CVector3D position, CVector3D direction, CVector3D up);
	void LookAt(const CVector3D& position, const CVector3D& target, const CVector3D& up);

	// Rebuilds the frustum as exactly six planes (right, left, bottom, top,
	// far, near; not normalised) from the view-projection, limited to the
	// scissor box in normalised device coordinates. Planes added by
	// ClipFrustum before are discarded.
	void UpdateFrustum(const CBound& scissor = CBound(CVector3D(-1.f, -1.f, -1.f), CVector3D(1.f, 1.f, 1.f)));
	// Appends one clip plane to the frustum.
	void ClipFrustum(const CPlane& clipPlane);
	virtual const CFrustum& GetFrustum() const { return m_ViewFrustum; }

	// projection x inverse(orientation).
	CMatrix3D GetViewProjection() const;

	// The corners, in camera space, of the view rectangle at distance (the
	// rectangle the projection shows there): bottom-left, bottom-right,
	// top-right, top-left.
	void GetCameraPlanePoints(float distance, CVector3D pts[4]) const;

	// The ray from the camera through pixel (px, py) toward the far plane;
	// dir has unit length.
	virtual void BuildCameraRay(int px, int py, CVector3D& origin, CVector3D& dir) const;
	// The pixel of a world point (points behind the camera are not treated
	// specially).
	virtual void GetScreenCoordinates(const CVector3D& world, float& x, float& y) const;

	// Where the ray through the pixel meets the plane y = height; (0, height,
	// 0) when it runs parallel to it.
	CVector3D GetWorldCoordinates(int px, int py, float height) const;
	// The ground under the pixel: the terrain's hit; with aboveWater the
	// nearer of it and the water plane's hit (clamped to the map; a tie goes
	// to the water). Without aboveWater and without a terrain hit, the point
	// at height 50; with aboveWater and no hit at all, (0, 0, 0).
	CVector3D GetWorldCoordinates(int px, int py, bool aboveWater, CTerrain& terrain, float waterHeight) const;
	// The same search with aboveWater for the ray along the camera's
	// forward axis.
	CVector3D GetFocus(CTerrain& terrain, float waterHeight) const;

	// Debug drawing of the frustum in immediate-mode OpenGL, with the caller's
	// colour and state: near and far rectangles, the sides, and intermediates
	// rectangles evenly between.
	void Render(int intermediates = 0) const;

	CMatrix3D m_Orientation;
	CMatrix3D m_ProjMat;
	float m_NearPlane;
	float m_FarPlane;
	float m_FOV;
	SViewPort m_ViewPort;
	CFrustum m_ViewFrustum;

private:
	// The renderer's size, or the viewport's without a renderer.
	float PixelWidth() const;
	float PixelHeight() const;
	float AspectRatio() const;
	// The ground search of GetWorldCoordinates for any ray.
	CVector3D FindGround(const CVector3D& origin, const CVector3D& dir, bool aboveWater, int px, int py,
		CTerrain& terrain, float waterHeight) const;
};

#endif
