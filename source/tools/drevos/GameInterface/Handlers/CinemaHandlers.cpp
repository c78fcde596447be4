/*
 * Translates between the cinema manager's paths and the records sent in messages, and answers the
 * editor's cinematic requests. GetCurrentPaths reads the manager and SetCurrentPaths writes it;
 * GetCinemaPaths needs only the first, while the SetCinemaPaths command checks a new list, keeps
 * the present one for undo, and then replaces the whole set. CinemaEvent drives the manager
 * directly, outside the commands. Without a manager, reading gives an empty list and writing does
 * nothing.
 */
#include <cmath>

#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "kt/CLogger.h"
#include "maths/NUSpline.h"
#include "maths/Quaternion.h"
#include "tools/drevos/GameInterface/CinemaPaths.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

namespace DrevosMessage {

// Without a manager the result is an empty list, the same answer as for a manager that holds no
// paths.
std::vector<sCinemaPath> GetCurrentPaths()
{
	std::vector<sCinemaPath> paths;
	const CCinemaManager* cinema = GetEditorCinema();
	if (!cinema)
		return paths;
	for (const CCinemaManager::PathMap::value_type& entry : cinema->GetAllPaths())
	{
		const CCinemaPath& path = entry.second;
		sCinemaPath record;
		record.name = std::wstring(entry.first);
		record.timescale = path.m_Timescale;
		record.mode = path.m_Mode;
		record.style = path.m_Style;
		// The record holds growth and switch as whole numbers, so a fraction is dropped: 2.7 is
		// sent as 2.
		record.growth = (int)path.m_Growth;
		record.switchSetting = (int)path.m_Switch;

		std::vector<sCinemaSplineNode> nodes;
		for (const SplineData& data : path.Nodes)
		{
			sCinemaSplineNode node;
			node.px = data.Position.X;
			node.py = data.Position.Y;
			node.pz = data.Position.Z;
			node.rx = data.Rotation.X;
			node.ry = data.Rotation.Y;
			node.rz = data.Rotation.Z;
			node.t = data.Distance;
			nodes.push_back(node);
		}
		// The times move one node on, and the last node's comes round to the first: distances
		// stored as 5, 7, 0 are sent as 0, 5, 7. The loop runs from the end so that each value is
		// read before it is overwritten, and the last one is saved first for the same reason. A
		// single node keeps its own.
		if (nodes.size() > 1)
		{
			const float last = nodes.back().t;
			for (size_t k = nodes.size() - 1; k > 0; --k)
				nodes[k].t = nodes[k - 1].t;
			nodes[0].t = last;
		}
		record.nodes = nodes;
		paths.push_back(record);
	}
	return paths;
}

// Builds a complete map and hands it over in one call, so a path missing from the list is missing
// from the map passed on, and an empty list passes an empty map.
void SetCurrentPaths(const std::vector<sCinemaPath>& paths)
{
	CCinemaManager* cinema = GetEditorCinema();
	if (!cinema)
		return;
	CCinemaManager::PathMap map;
	for (const sCinemaPath& record : paths)
	{
		CCinemaData data;
		// The running growth count starts equal to the growth itself.
		data.m_GrowthCount = data.m_Growth = (float)record.growth;
		data.m_Switch = (float)record.switchSetting;
		data.m_Mode = record.mode;
		data.m_Style = record.style;
		data.m_Timescale = record.timescale;

		TNSpline spline;
		for (const sCinemaSplineNode& node : record.nodes.Unwrap())
			spline.AddNode(CVector3D(node.px, node.py, node.pz), CVector3D(node.rx, node.ry, node.rz), node.t);

		const CStrW name(record.name.Unwrap());
		// An insert alone would keep the first of two records with the same name; erasing first
		// lets the last one win.
		map.erase(name);
		map.insert(std::make_pair(name, CCinemaPath(data, spline)));
	}
	cinema->SetAllPaths(map);
}

// The map camera's own placement (GetView reports the point it looks at).
QUERYHANDLER(GetCameraInfo)
{
	IEditorSession* session = GetEditorSession();
	const CCamera* camera = session ? session->GetCamera() : nullptr;
	if (!camera)
		return;
	const CMatrix3D& orientation = camera->m_Orientation;
	const CVector3D position = orientation.GetTranslation();
	CQuaternion rotation = orientation.GetRotation();
	// The angles are taken from a unit quaternion, then turned from radians into degrees: 1.5708
	// becomes 90.
	rotation.Normalize();
	const CVector3D angles = rotation.ToEulerAngles() * 57.295776f;
	msg->info.posX = position.X;
	msg->info.posY = position.Y;
	msg->info.posZ = position.Z;
	msg->info.rotX = angles.X;
	msg->info.rotY = angles.Y;
	msg->info.rotZ = angles.Z;
}

QUERYHANDLER(GetCinemaPaths)
{
	msg->paths = GetCurrentPaths();
}

// Each refusal names what was wrong and changes nothing.
MESSAGEHANDLER(CinemaEvent)
{
	CCinemaManager* cinema = GetEditorCinema();
	if (!cinema)
		return;
	const CStrW path(msg->path.Unwrap());
	switch (msg->mode)
	{
	// Both modes need a path that exists, so they share the check. The drawing options of the
	// message count only for SELECT.
	case mCinemaEvent::PLAY:
	case mCinemaEvent::SELECT:
		if (!cinema->HasTrack(path))
		{
			LOGERROR(L"CinemaEvent: there is no cinematic path '%ls'", path.c_str());
			return;
		}
		if (msg->mode == mCinemaEvent::PLAY)
			cinema->OverridePath(path);
		else
			cinema->SetCurrentPath(path, msg->drawCurrent, msg->lines);
		break;
	case mCinemaEvent::SEEK:
		if (!cinema->IsCurrentPathValid())
		{
			LOGERROR(L"CinemaEvent: no cinematic path is selected to seek in");
			return;
		}
		// Tested here because a time that is NaN or infinite is no point on the path to move to.
		if (!std::isfinite(msg->t))
		{
			LOGERROR(L"CinemaEvent: the time %g to seek is not a finite number", msg->t);
			return;
		}
		cinema->MoveToPointAt(msg->t);
		break;
	case mCinemaEvent::NONE:
		break;
	default:
		LOGERROR(L"CinemaEvent: %d is no mode (0 play, 1 select, 2 seek, 3 none)", msg->mode);
	}
}

// False, after an error naming the path and the node, when a value of the
// paths is not finite: it would become the camera's and be saved in the map.
static bool CheckPaths(const std::vector<sCinemaPath>& paths)
{
	for (const sCinemaPath& path : paths)
	{
		const std::wstring name = path.name.Unwrap();
		if (!std::isfinite(path.timescale))
		{
			LOGERROR(L"SetCinemaPaths refused: the time scale of the cinematic path '%ls' is %g, not a finite number", name.c_str(),
				path.timescale);
			return false;
		}
		const std::vector<sCinemaSplineNode> nodes = path.nodes.Unwrap();
		for (size_t i = 0; i < nodes.size(); ++i)
		{
			const sCinemaSplineNode& n = nodes[i];
			const float values[] = { n.px, n.py, n.pz, n.rx, n.ry, n.rz, n.t };
			for (float value : values)
				if (!std::isfinite(value))
				{
					LOGERROR(L"SetCinemaPaths refused: node %lu of the cinematic path '%ls' holds %g, not a finite number",
						(unsigned long)i + 1, name.c_str(), value);
					return false;
				}
		}
	}
	return true;
}

// A spline holds MAX_SPLINE_NODES nodes: the nodes past them are left out,
// and the user is told which.
static void ReportCutPaths(const std::vector<sCinemaPath>& paths)
{
	// This only reports; the list itself is not shortened. Were the limit 20, a path of 23 nodes
	// would be reported as losing nodes 21 to 23.
	for (const sCinemaPath& path : paths)
		if (path.nodes.count > (size_t)MAX_SPLINE_NODES)
			LOGERROR(L"SetCinemaPaths: the cinematic path '%ls' has %lu nodes and a path holds at most %d: nodes %d to %lu are left out",
				path.name.Unwrap().c_str(), (unsigned long)path.nodes.count, MAX_SPLINE_NODES, MAX_SPLINE_NODES + 1,
				(unsigned long)path.nodes.count);
}

}	// namespace DrevosMessage

// Undo and redo each put back a whole list of paths, so neither has to work out which path was
// added, changed or removed.
BEGIN_COMMAND(SetCinemaPaths)
{
public:
	void Do() override
	{
		// Kept as a member because Redo works from this list and not from the message.
		m_NewPaths = msg->paths.Unwrap();
		if (!CheckPaths(m_NewPaths))
			return Refuse();
		ReportCutPaths(m_NewPaths);
		// Must be read before Redo replaces the paths, or undo would restore the new ones.
		m_OldPaths = GetCurrentPaths();
		Redo();
	}
	void Undo() override { SetCurrentPaths(m_OldPaths); }
	void Redo() override { SetCurrentPaths(m_NewPaths); }

private:
	std::vector<sCinemaPath> m_OldPaths;
	std::vector<sCinemaPath> m_NewPaths;
};
END_COMMAND(SetCinemaPaths)
