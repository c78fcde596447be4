#ifndef INCLUDED_SCENECOLLECTOR
#define INCLUDED_SCENECOLLECTOR

// What the simulation hands to the renderer each frame, seen from the
// simulation's side: the renderer's frame collector (renderer/Scene.h). The
// water component writes the renderer's water itself (renderer/WaterManager.h).
//
// Submitted records are not copied: they must stay alive until the frame is
// drawn, so components keep them as members.

#include <vector>

#include "renderer/Scene.h"

// A collector that only keeps the overlay lines and the models (with their
// props) it was given, in order (tests and tools that want to look at a
// frame's records); it drops everything else.
class CRecordingSceneCollector : public CDroppingSceneCollector
{
public:
	using CDroppingSceneCollector::Submit;
	void Submit(SOverlayLine* overlay) override { m_Lines.push_back(overlay); }
	void SubmitRecursive(CModelAbstract* object) override { m_Models.push_back(object); }

	std::vector<SOverlayLine*> m_Lines;
	std::vector<CModelAbstract*> m_Models;
};

#endif
