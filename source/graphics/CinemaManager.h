#ifndef INCLUDED_CINEMAMANAGER
#define INCLUDED_CINEMAMANAGER

/*
Cinematic camera paths: named, timed splines of camera positions with a
rotation (Euler angles in degrees) at each node, and settings that distort how
time runs along them (ease in or out and their combinations, shaped by a style
function).

A node's time is the duration of the segment from it to the next node; the
last node's time is unused. (The spline itself stores each duration on the
node where the segment ends while it is being built, which is why the map
reader adds nodes with the previous node's time; see MapReader.cpp.)

CCinemaManager belongs to the game view. It holds the map's paths by name and
a queue of copies being played; while it is active and the queue is not
empty, the view hands it each frame's time and it moves the view's camera
along the front path until that path ends. Playing changes only the copy.
Main thread only.
*/

#include <list>
#include <map>

#include "kt/CStr.h"
#include "maths/NUSpline.h"
#include "maths/Vector3D.h"
#include "maths/Vector4D.h"

class CCamera;

class CCinemaData
{
public:
	CCinemaData() : m_GrowthCount(0), m_Growth(0), m_Switch(0), m_Mode(0), m_Style(0), m_Timescale(1) {}
	virtual ~CCinemaData() {}

	// How many more times the circle and sine styles apply themselves to
	// their result; 0 for paths read from maps.
	float m_GrowthCount;
	// The parameter of the growth and exponential styles.
	float m_Growth;
	// Where (0..1) the in-out and out-in modes change over.
	float m_Switch;
	// EM_*: 0 ease in, 1 ease out, 2 ease in-out, 3 ease out-in.
	int m_Mode;
	// ES_*: 0 linear, 1 growth, 2 exponential, 3 circle, 4 sine.
	int m_Style;
	// Factor on the frame time.
	float m_Timescale;
};

class CCinemaPath : public CCinemaData, public TNSpline
{
public:
	enum { EM_IN, EM_OUT, EM_INOUT, EM_OUTIN };
	enum { ES_DEFAULT, ES_GROWTH, ES_EXPO, ES_CIRCLE, ES_SINE };

	// No nodes and no easing: never plays.
	CCinemaPath();
	// Builds the spline and picks the easing from the settings' mode and
	// style; an unknown one is reported and leaves the path without easing,
	// which is then never played.
	CCinemaPath(const CCinemaData& data, const TNSpline& spline);

	// Advances by dt x time scale seconds and places the camera; false (the
	// elapsed time back at 0, the camera untouched) once the path has ended.
	bool Play(float dt, CCamera& camera);

	// Finds the segment of the elapsed time; false when there is none (outside
	// 0..total, fewer than two nodes, or no easing).
	bool Validate();

	// Places the camera at the distorted path fraction t, rotated between the
	// segment's start rotation and its end node's by the segment fraction s.
	void MoveToPointAt(float t, float s, const CVector3D& startRotation, CCamera& camera) const;

	// The distorted time of the path fraction t (t itself without easing).
	float Ease(float t) const;

	// The segment's start rotation and index, as Validate found them.
	const CVector3D& GetPreviousRotation() const { return m_PreviousRotation; }
	int GetCurrentNode() const { return m_CurrentNode; }
	float GetPreviousNodeTime() const { return m_PreviousNodeTime; }
	float GetElapsedTime() const { return m_TimeElapsed; }
	void SetElapsedTime(float time) { m_TimeElapsed = time; }
	bool HasEasing() const { return m_DistModePtr != nullptr && m_DistStylePtr != nullptr; }
	// The duration of the segment that starts at node i.
	float GetNodeDuration(int i) const;

	// Draws the spline with OpenGL: a line strip of `smoothness` segments, or
	// points at the distorted fractions and the nodes in yellow.
	void DrawSpline(const CVector4D& colour, int smoothness, bool lines) const;

private:
	typedef float (CCinemaPath::*EaseFunc)(float) const;
	EaseFunc m_DistModePtr;
	EaseFunc m_DistStylePtr;

	float m_TimeElapsed;
	float m_PreviousNodeTime;
	int m_CurrentNode;
	CVector3D m_PreviousRotation;

	float EaseIn(float t) const;
	float EaseOut(float t) const;
	float EaseInOut(float t) const;
	float EaseOutIn(float t) const;
	float EaseDefault(float t) const;
	float EaseGrowth(float t) const;
	float EaseExpo(float t) const;
	float EaseCircle(float t) const;
	float EaseSine(float t) const;
	float Style(float t) const { return (this->*m_DistStylePtr)(t); }
	// Applies the circle and sine styles again while the growth count lasts.
	float Repeat(float t) const;
};

class CCinemaManager
{
public:
	typedef std::map<CStrW, CCinemaPath> PathMap;

	// Active, nothing to draw, no current path. The camera is the one that
	// playing paths move (the game view's); it must outlive the manager.
	explicit CCinemaManager(CCamera* camera = nullptr);

	void SetCamera(CCamera* camera) { m_Camera = camera; }

	// Stores a copy; a name in use is reported and replaced.
	void AddPath(const CCinemaPath& path, const CStrW& name);
	// Replaces every path (the map reader's).
	void SetAllPaths(const PathMap& paths);
	const PathMap& GetAllPaths() const { return m_Paths; }
	bool HasTrack(const CStrW& name) const;

	// Appends a copy of the path unless one plays and queue is false; an
	// unknown name is reported and queues nothing.
	void QueuePath(const CStrW& name, bool queue);
	// Empties the queue, then queues the path.
	void OverridePath(const CStrW& name);

	// Plays the front path; false when it ended (it leaves the queue).
	// Called only while the queue is not empty.
	bool Update(float dt);

	// The path the editor draws and moves along.
	void SetCurrentPath(const CStrW& name, bool draw, bool lines);
	bool IsCurrentPathValid() const { return m_ValidCurrent; }
	void DrawSpline() const;
	// The editor's scrub: empties the queue and places the camera at the time
	// on the current path.
	void MoveToPointAt(float time);

	bool IsPlaying() const { return !m_PathQueue.empty(); }
	bool IsActive() const { return m_Active; }
	void SetActive(bool active) { m_Active = active; }
	const std::list<CCinemaPath>& GetQueue() const { return m_PathQueue; }

private:
	bool m_Active;
	bool m_DrawCurrentSpline;
	bool m_DrawLines;
	bool m_ValidCurrent;
	PathMap m_Paths;
	std::list<CCinemaPath> m_PathQueue;
	PathMap::iterator m_CurrentPath;
	CCamera* m_Camera;
};

#endif
