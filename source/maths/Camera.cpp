/*
 * Turns the camera's placement, field of view and viewport into six world-space planes, and
 * converts between pixels and world positions. The setters rebuild the stored planes at once,
 * while a direct write to m_Orientation leaves them stale until UpdateFrustum runs. The ray and
 * pixel queries compute from the current fields on every call, so they follow such a write
 * immediately.
 */
#include "maths/Camera.h"

#include <cmath>

CCamera::CCamera() : m_NearPlane(1.0f), m_FarPlane(1000.0f), m_FOV(1.5707964f), m_Width(1), m_Height(1)
{
	m_Orientation.SetIdentity();
	UpdateFrustum();
}

CCamera::~CCamera() = default;

void CCamera::SetProjection(float nearp, float farp, float fov)
{
	m_NearPlane = nearp;
	m_FarPlane = farp;
	m_FOV = fov;
	UpdateFrustum();
}

void CCamera::SetViewPort(int width, int height)
{
	// A degenerate viewport would divide by zero below.
	m_Width = width > 0 ? width : 1;
	m_Height = height > 0 ? height : 1;
	UpdateFrustum();
}

void CCamera::UpdateFrustum()
{
	const float aspect = (float)m_Width / (float)m_Height;
	// Half extents of the view at distance 1.
	const float halfY = std::tan(m_FOV / 2);
	const float halfX = halfY * aspect;

	// In camera space; every side plane passes through the camera.
	const CVector3D normals[6] = {
		CVector3D(1, 0, halfX),	// left: x >= -halfX * z
		CVector3D(-1, 0, halfX),	// right
		CVector3D(0, 1, halfY),	// bottom
		CVector3D(0, -1, halfY),	// top
		CVector3D(0, 0, 1),	// near
		CVector3D(0, 0, -1)	// far
	};
	const CVector3D points[6] = {
		CVector3D(), CVector3D(), CVector3D(), CVector3D(),
		CVector3D(0, 0, m_NearPlane), CVector3D(0, 0, m_FarPlane)
	};

	m_ViewFrustum.SetNumPlanes(0);
	for (int i = 0; i < 6; ++i)
	{
		const CVector3D worldPoint = m_Orientation.Transform(points[i]);
		// Transform also applies the translation, which a direction must not carry; subtracting it
		// leaves the turned normal.
		const CVector3D worldNormal = m_Orientation.Transform(normals[i]) - m_Orientation.GetTranslation();
		CPlane plane;
		plane.Set(worldNormal, worldPoint);
		// Side normals start longer than 1: at 90 degrees and a square viewport the left one is
		// (1, 0, 1).
		plane.Normalize();
		m_ViewFrustum.AddPlane(plane);
	}
}

void CCamera::BuildCameraRay(int px, int py, CVector3D& origin, CVector3D& dir) const
{
	const float aspect = (float)m_Width / (float)m_Height;
	const float halfY = std::tan(m_FOV / 2);
	const float halfX = halfY * aspect;
	// Through the pixel's position in the viewport, -1..1 on both axes.
	const float nx = 2.0f * (float)px / (float)m_Width - 1.0f;
	// Flipped because pixel y grows downwards: with height 100, py 0 gives 1 and py 50 gives 0.
	const float ny = 1.0f - 2.0f * (float)py / (float)m_Height;
	const CVector3D camDir(nx * halfX, ny * halfY, 1.0f);

	origin = m_Orientation.GetTranslation();
	dir = m_Orientation.Transform(camDir) - origin;
	dir.Normalize();
}

void CCamera::GetScreenCoordinates(const CVector3D& world, float& x, float& y) const
{
	const float aspect = (float)m_Width / (float)m_Height;
	const float halfY = std::tan(m_FOV / 2);
	const float halfX = halfY * aspect;
	const CVector3D cam = m_Orientation.GetInverse().Transform(world);
	// Dividing by depth inverts BuildCameraRay's scaling; a negative cam.Z mirrors the point
	// through the image centre.
	const float nx = cam.X / (cam.Z * halfX);
	const float ny = cam.Y / (cam.Z * halfY);
	x = (nx + 1.0f) * 0.5f * (float)m_Width;
	y = (1.0f - ny) * 0.5f * (float)m_Height;
}

const CFrustum& CCamera::GetFrustum() const
{
	return m_ViewFrustum;
}
