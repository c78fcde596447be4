/*
 * Walks an object and its visible props depth first, asking each one for its kind and handing it
 * to the collector's matching method, so that a model is submitted before its props.
 */
#include "renderer/Scene.h"

#include "graphics/Model.h"
#include "graphics/ParticleEmitter.h"
#include "lib/debug.h"

void SceneCollector::SubmitRecursive(CModelAbstract* object)
{
	if (CModel* model = object->ToCModel())
	{
		SubmitNonRecursive(model);
		// A hidden prop takes everything attached to it along.
		for (const CModel::Prop& prop : model->GetProps())
			if (!prop.m_Hidden)
				SubmitRecursive(prop.m_Model);
		return;
	}
	if (CModelDecal* decal = object->ToCModelDecal())
	{
		Submit(decal);
		return;
	}
	if (CModelParticleEmitter* emitter = object->ToCModelParticleEmitter())
	{
		Submit(emitter->m_Emitter.get());
		return;
	}
	debug_warn(L"unknown model type");
}
