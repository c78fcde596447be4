#include "renderer/Scene.h"

#include "graphics/ModelAbstract.h"
#include "lib/debug.h"

void SceneCollector::SubmitRecursive(CModelAbstract* object)
{
	if (CModel* model = object->ToCModel())
	{
		SubmitNonRecursive(model);
		return;
	}
	if (CModelDecal* decal = object->ToCModelDecal())
	{
		Submit(decal);
		return;
	}
	debug_warn(L"unknown model type");
}
