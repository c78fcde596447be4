/*
 * Plays camera paths by turning elapsed time into a position on a spline and a rotation between
 * two nodes. Each frame the manager hands time to the front path of its queue; the path finds the
 * current segment, distorts the overall fraction through a mode function that calls a style
 * function, and writes the camera's orientation. Validate has to succeed before MoveToPointAt,
 * because it records the segment that the latter reads. The queue holds copies, while the editor's
 * current path is an iterator into the stored map.
 */
#include "graphics/CinemaManager.h"

#include <GL/gl.h>
#include <cmath>

#include "graphics/Camera.h"
#include "lib/debug.h"
#include "maths/Quaternion.h"

namespace
{
const float DEGREES_TO_RADIANS = 0.017453292f;
}

//-----------------------------------------------------------------------------
// CCinemaPath

CCinemaPath::CCinemaPath()
	: m_DistModePtr(nullptr), m_DistStylePtr(nullptr), m_TimeElapsed(0), m_PreviousNodeTime(0), m_CurrentNode(0)
{
}

// Mode and style are resolved once into member function pointers, so changing m_Mode or m_Style
// later does not switch the pointers.
CCinemaPath::CCinemaPath(const CCinemaData& data, const TNSpline& spline)
	: CCinemaData(data), TNSpline(spline), m_DistModePtr(nullptr), m_DistStylePtr(nullptr), m_TimeElapsed(0),
	  m_PreviousNodeTime(0), m_CurrentNode(0)
{
	BuildSpline();

	switch (m_Mode)
	{
	case EM_IN: m_DistModePtr = &CCinemaPath::EaseIn; break;
	case EM_OUT: m_DistModePtr = &CCinemaPath::EaseOut; break;
	case EM_INOUT: m_DistModePtr = &CCinemaPath::EaseInOut; break;
	case EM_OUTIN: m_DistModePtr = &CCinemaPath::EaseOutIn; break;
	default: debug_printf(L"Cinematic mode not found for %d ", m_Mode); break;
	}

	switch (m_Style)
	{
	case ES_DEFAULT: m_DistStylePtr = &CCinemaPath::EaseDefault; break;
	case ES_GROWTH: m_DistStylePtr = &CCinemaPath::EaseGrowth; break;
	case ES_EXPO: m_DistStylePtr = &CCinemaPath::EaseExpo; break;
	case ES_CIRCLE: m_DistStylePtr = &CCinemaPath::EaseCircle; break;
	case ES_SINE: m_DistStylePtr = &CCinemaPath::EaseSine; break;
	default: debug_printf(L"Cinematic mode not found for %d !", m_Style); break;
	}
}

float CCinemaPath::GetNodeDuration(int i) const
{
	return Nodes[i].Distance;
}

bool CCinemaPath::Play(float dt, CCamera& camera)
{
	m_TimeElapsed += m_Timescale * dt;
	if (!Validate())
	{
		// Back to the start, so the same object can be played again.
		m_TimeElapsed = 0;
		return false;
	}
	// Validate has just set the segment's start, index and rotation, which the arguments read.
	// With durations 2 and 3, a total of 5 and 2.5 elapsed, the path fraction is 0.5 and the
	// segment fraction 0.5 / 3, about 0.17.
	MoveToPointAt(m_TimeElapsed / TotalDistance, (m_TimeElapsed - m_PreviousNodeTime) / GetNodeDuration(m_CurrentNode),
		m_PreviousRotation, camera);
	return true;
}

bool CCinemaPath::Validate()
{
	if (!HasEasing() || m_TimeElapsed > TotalDistance || m_TimeElapsed < 0)
		return false;
	float start = 0;
	for (int i = 0; i + 1 < NodeCount; ++i)
	{
		const float duration = GetNodeDuration(i);
		// A time exactly on a node belongs to the segment ending there. The loop stops before the
		// last node, so m_CurrentNode + 1 is a valid index after success.
		if (m_TimeElapsed <= start + duration)
		{
			m_PreviousNodeTime = start;
			m_CurrentNode = i;
			m_PreviousRotation = Nodes[i].Rotation;
			return true;
		}
		start += duration;
	}
	return false;
}

// Easing shapes only the position along the whole path; the rotation follows the undistorted
// segment fraction s.
void CCinemaPath::MoveToPointAt(float t, float s, const CVector3D& startRotation, CCamera& camera) const
{
	const float distorted = Ease(t);

	const CVector3D& endRotation = Nodes[m_CurrentNode + 1].Rotation;
	CQuaternion start, end, rotation;
	start.FromEulerAngles(startRotation.X * DEGREES_TO_RADIANS, startRotation.Y * DEGREES_TO_RADIANS, startRotation.Z * DEGREES_TO_RADIANS);
	end.FromEulerAngles(endRotation.X * DEGREES_TO_RADIANS, endRotation.Y * DEGREES_TO_RADIANS, endRotation.Z * DEGREES_TO_RADIANS);
	rotation.Slerp(start, end, s);

	const CVector3D position = GetPosition(distorted);
	// Starting from the identity drops the previous pose. The frustum has to be rebuilt last,
	// since writing the matrix does not update it.
	camera.m_Orientation.SetIdentity();
	camera.m_Orientation.Rotate(rotation);
	camera.m_Orientation.Translate(position);
	camera.UpdateFrustum();
}

float CCinemaPath::Ease(float t) const
{
	return HasEasing() ? (this->*m_DistModePtr)(t) : t;
}

float CCinemaPath::EaseIn(float t) const
{
	return Style(t);
}

float CCinemaPath::EaseOut(float t) const
{
	// The style mirrored in both axes: with growth 2, t = 0.25 gives 1 - 0.75 squared = 0.4375
	// instead of 0.0625.
	return 1.0f - Style(1.0f - t);
}

// Eases in up to the switch and out after it. With a switch of 0.5 and growth 2, t = 0.25 gives
// 0.25 * 0.5 = 0.125 and t = 0.75 gives 0.75 * 0.5 + 0.5 = 0.875.
float CCinemaPath::EaseInOut(float t) const
{
	if (t < m_Switch)
		return Style(t / m_Switch) * m_Switch;
	return (1.0f - Style(1.0f - (t - m_Switch) / m_Switch)) * m_Switch + m_Switch;
}

// The two halves in reverse order: the same settings give 0.375 at t = 0.25 and 0.625 at t = 0.75.
float CCinemaPath::EaseOutIn(float t) const
{
	if (t < m_Switch)
		return (1.0f - Style(1.0f - t / m_Switch)) * m_Switch;
	return Style((t - m_Switch) / m_Switch) * m_Switch + m_Switch;
}

float CCinemaPath::EaseDefault(float t) const
{
	return t;
}

float CCinemaPath::EaseGrowth(float t) const
{
	return std::pow(t, m_Growth);
}

float CCinemaPath::EaseExpo(float t) const
{
	// The power never reaches 0: with growth 2 it would give about 0.001 here, and the path would
	// start slightly past its first position. At t = 1 the exponent is 0 and the result 1.
	if (t == 0)
		return 0;
	return std::pow(m_Growth, 10 * (t - 1.0f));
}

float CCinemaPath::EaseCircle(float t) const
{
	// t must lie within -1..1 for the root to exist; 0.6 gives 1 - 0.8 = 0.2 before repeating.
	return Repeat(1.0f - std::sqrt(1.0f - t * t));
}

float CCinemaPath::EaseSine(float t) const
{
	return Repeat(1.0f - std::cos(t * (float)M_PI / 2));
}

float CCinemaPath::Repeat(float t) const
{
	// The editor sets the count equal to the growth: the style then applies
	// itself that many times in every evaluation. Counting down the path's own
	// count instead would shape only its first few frames, and a drawn path
	// would differ from the played one.
	float result = t;
	// The caller has already applied the style once, so a count of 3 adds two passes and a count
	// of 0 or 1 adds none.
	for (float count = m_GrowthCount; count > 1.0f; count -= 1.0f)
		result = (m_Style == ES_CIRCLE) ? 1.0f - std::sqrt(1.0f - result * result) : 1.0f - std::cos(result * (float)M_PI / 2);
	return result;
}

void CCinemaPath::DrawSpline(const CVector4D& colour, int smoothness, bool lines) const
{
	if (NodeCount < 2 || !m_DistModePtr)
		return;

	if (lines)
	{
		const int segments = NodeCount == 2 ? 2 : smoothness;
		glColor4f(colour.X, colour.Y, colour.Z, colour.W);
		glLineWidth(1.8f);
		glEnable(GL_LINE_SMOOTH);
		glBegin(GL_LINE_STRIP);
		for (int i = 0; i <= segments; ++i)
		{
			// The plain fraction is enough here, because easing changes the timing and not the
			// shape of the curve.
			const CVector3D pos = GetPosition((float)i / segments);
			glVertex3f(pos.X, pos.Y, pos.Z);
		}
		glEnd();
		glLineWidth(1.0f);
		glDisable(GL_LINE_SMOOTH);
	}
	else
	{
		const int points = smoothness / 2;
		glColor4f(colour.X, colour.Y, colour.Z, colour.W);
		glEnable(GL_POINT_SMOOTH);
		glPointSize(3.0f);
		glBegin(GL_POINTS);
		for (int i = 0; i <= points; ++i)
		{
			// Equal time steps go through the easing, so wide gaps between points show fast
			// movement. The test avoids dividing by 0 when smoothness is below 2.
			const CVector3D pos = GetPosition(Ease(points ? (float)i / points : 0.f));
			glVertex3f(pos.X, pos.Y, pos.Z);
		}
		glColor3f(1.0f, 1.0f, 0.0f);
		for (int i = 0; i < NodeCount; ++i)
			glVertex3f(Nodes[i].Position.X, Nodes[i].Position.Y, Nodes[i].Position.Z);
		glEnd();
		glPointSize(1.0f);
		glDisable(GL_POINT_SMOOTH);
	}
}

//-----------------------------------------------------------------------------
// CCinemaManager

CCinemaManager::CCinemaManager(CCamera* camera)
	: m_Active(true), m_DrawCurrentSpline(false), m_DrawLines(false), m_ValidCurrent(false), m_CurrentPath(m_Paths.end()),
	  m_Camera(camera)
{
}

void CCinemaManager::AddPath(const CCinemaPath& path, const CStrW& name)
{
	ENSURE(m_Paths.find(name) == m_Paths.end());
	m_Paths[name] = path;
}

void CCinemaManager::SetAllPaths(const PathMap& paths)
{
	// The assignment invalidates m_CurrentPath, hence the reset below. Queued copies are
	// unaffected and play on.
	m_Paths = paths;
	m_CurrentPath = m_Paths.end();
	m_ValidCurrent = false;
}

bool CCinemaManager::HasTrack(const CStrW& name) const
{
	return m_Paths.find(name) != m_Paths.end();
}

// While something is queued and queue is false, this returns before the name is checked.
void CCinemaManager::QueuePath(const CStrW& name, bool queue)
{
	if (!m_PathQueue.empty() && !queue)
		return;
	ENSURE(HasTrack(name));
	// Indexing the map with an unknown name would insert an empty path. The copy includes the
	// elapsed time, so a path moved by MoveToPointAt starts playing from there.
	if (HasTrack(name))
		m_PathQueue.push_back(m_Paths[name]);
}

void CCinemaManager::OverridePath(const CStrW& name)
{
	m_PathQueue.clear();
	ENSURE(HasTrack(name));
	if (HasTrack(name))
		m_PathQueue.push_back(m_Paths[name]);
}

bool CCinemaManager::Update(float dt)
{
	ENSURE(!m_PathQueue.empty());
	if (m_PathQueue.empty())
		return false;
	// Stands in when no camera is set, so that the path's time still advances and the path ends.
	CCamera dummy;
	if (!m_PathQueue.front().Play(dt, m_Camera ? *m_Camera : dummy))
	{
		// Any time left over is not passed on; the next path starts with the next call.
		m_PathQueue.pop_front();
		return false;
	}
	return true;
}

void CCinemaManager::SetCurrentPath(const CStrW& name, bool draw, bool lines)
{
	m_CurrentPath = m_Paths.find(name);
	m_ValidCurrent = m_CurrentPath != m_Paths.end();
	m_DrawCurrentSpline = draw;
	m_DrawLines = lines;
	DrawSpline();
}

void CCinemaManager::DrawSpline() const
{
	if (m_DrawCurrentSpline && m_ValidCurrent)
		m_CurrentPath->second.DrawSpline(CVector4D(0.f, 0.f, 1.f, 1.f), 200, m_DrawLines);
}

void CCinemaManager::MoveToPointAt(float time)
{
	ENSURE(m_CurrentPath != m_Paths.end());
	if (m_CurrentPath == m_Paths.end())
		return;
	m_PathQueue.clear();
	CCinemaPath& path = m_CurrentPath->second;
	// The time must be stored before Validate, which looks up the segment for it; the getters
	// below then return that segment's values.
	path.SetElapsedTime(time);
	if (!path.Validate() || !m_Camera)
		return;
	path.MoveToPointAt(time / path.TotalDistance, (time - path.GetPreviousNodeTime()) / path.GetNodeDuration(path.GetCurrentNode()),
		path.GetPreviousRotation(), *m_Camera);
}
