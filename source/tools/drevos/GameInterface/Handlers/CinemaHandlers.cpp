#include "graphics/Camera.h"
#include "graphics/CinemaManager.h"
#include "maths/Quaternion.h"
#include "tools/drevos/GameInterface/CinemaPaths.h"
#include "tools/drevos/GameInterface/CommandProc.h"
#include "tools/drevos/GameInterface/EditorSession.h"
#include "tools/drevos/GameInterface/Handlers/MessageHandler.h"

namespace DrevosMessage {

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

void SetCurrentPaths(const std::vector<sCinemaPath>& paths)
{
	CCinemaManager* cinema = GetEditorCinema();
	if (!cinema)
		return;
	CCinemaManager::PathMap map;
	for (const sCinemaPath& record : paths)
	{
		CCinemaData data;
		data.m_GrowthCount = data.m_Growth = (float)record.growth;
		data.m_Switch = (float)record.switchSetting;
		data.m_Mode = record.mode;
		data.m_Style = record.style;
		data.m_Timescale = record.timescale;

		TNSpline spline;
		for (const sCinemaSplineNode& node : record.nodes.Unwrap())
			spline.AddNode(CVector3D(node.px, node.py, node.pz), CVector3D(node.rx, node.ry, node.rz), node.t);

		const CStrW name(record.name.Unwrap());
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

MESSAGEHANDLER(CinemaEvent)
{
	CCinemaManager* cinema = GetEditorCinema();
	if (!cinema)
		return;
	const CStrW path(msg->path.Unwrap());
	switch (msg->mode)
	{
	case mCinemaEvent::PLAY:
		cinema->OverridePath(path);
		break;
	case mCinemaEvent::SELECT:
		cinema->SetCurrentPath(path, msg->drawCurrent, msg->lines);
		break;
	case mCinemaEvent::SEEK:
		cinema->MoveToPointAt(msg->t);
		break;
	case mCinemaEvent::NONE:
		break;
	default:
		ENSURE(false);
	}
}

}	// namespace DrevosMessage

BEGIN_COMMAND(SetCinemaPaths)
{
public:
	void Do() override
	{
		m_OldPaths = GetCurrentPaths();
		m_NewPaths = msg->paths.Unwrap();
		Redo();
	}
	void Undo() override { SetCurrentPaths(m_OldPaths); }
	void Redo() override { SetCurrentPaths(m_NewPaths); }

private:
	std::vector<sCinemaPath> m_OldPaths;
	std::vector<sCinemaPath> m_NewPaths;
};
END_COMMAND(SetCinemaPaths)
