#ifndef INCLUDED_CAMERA
#define INCLUDED_CAMERA

// CCamera: a perspective view of the world, as far as picking and culling
// need it: the camera's placement, its projection onto a viewport of pixels,
// and the view frustum that follows from both.
//
// Camera space: the camera sits at the origin looking along +Z, +Y up and +X
// to the right of the image; m_Orientation maps camera space to world space.
// Screen pixels: (0, 0) at the top left, y growing downwards.
//
// The three queries are virtual so that a view may be replaced (tests, a
// fixed overhead view).

#include "maths/Frustum.h"
#include "maths/Matrix3D.h"
#include "maths/Vector3D.h"

class CCamera
{
public:
	// Identity placement, a 90-degree vertical field of view, near 1, far
	// 1000, a 1 x 1 viewport; the frustum is built.
	CCamera();
	virtual ~CCamera();

	// fov: vertical field of view in radians. Rebuilds the frustum.
	void SetProjection(float nearp, float farp, float fov);
	// Rebuilds the frustum (the aspect ratio changes).
	void SetViewPort(int width, int height);
	// Rebuilds the frustum after a change of m_Orientation.
	void UpdateFrustum();

	// The world-space ray through pixel (px, py): origin at the camera,
	// direction of unit length.
	virtual void BuildCameraRay(int px, int py, CVector3D& origin, CVector3D& dir) const;
	// The pixel position of a world point (meaningful for points in front of
	// the camera).
	virtual void GetScreenCoordinates(const CVector3D& world, float& x, float& y) const;
	// Four side planes, near and far, normals pointing inwards.
	virtual const CFrustum& GetFrustum() const;

	CMatrix3D m_Orientation;

protected:
	float m_NearPlane;
	float m_FarPlane;
	float m_FOV;
	int m_Width;
	int m_Height;
	CFrustum m_ViewFrustum;
};

#endif
