/*
 * Ties an actor's chosen object variation to a model of its own and, where that model is a CModel,
 * to an animation. Create picks the variation from a seed and selections; later selection changes
 * go through ReloadObject, which swaps the model and carries its state over.
 */
#include "graphics/Unit.h"

#include "graphics/Model.h"
#include "graphics/ObjectBase.h"
#include "graphics/ObjectEntry.h"
#include "graphics/ObjectManager.h"
#include "graphics/UnitAnimation.h"

CUnit* CUnit::Create(const CStrW& actorName, u32 seed, const std::set<CStr8>& selections, CObjectManager& objectManager)
{
	CObjectBase* base = objectManager.FindObjectBase(actorName);
	if (!base)
		return nullptr;
	// The unit keeps the result of the random choice, so later reloads repeat the same choice.
	const std::set<CStr8> actorSelections = base->CalculateRandomVariation(seed, selections);
	CObjectEntry* object = objectManager.FindObjectVariation(base, { actorSelections });
	if (!object)
		return nullptr;
	return new CUnit(object, objectManager, actorSelections);
}

CUnit::CUnit(CObjectEntry* object, CObjectManager& objectManager, const std::set<CStr8>& actorSelections)
	: m_Object(object), m_Model(object->m_Model->Clone()), m_Animation(nullptr), m_ID(0),
	m_ActorSelections(actorSelections), m_ObjectManager(objectManager)
{
	if (CModel* model = m_Model->ToCModel())
		m_Animation = new CUnitAnimation(m_ID, model, m_Object);
}

CUnit::~CUnit()
{
	// The animation was built on the model, so it goes first.
	delete m_Animation;
	delete m_Model;
}

void CUnit::SetID(u32 id)
{
	m_ID = id;
	if (m_Animation)
		m_Animation->SetEntityID(id);
}

void CUnit::UpdateModel(float frameTime)
{
	// A frameTime of 0.05 is passed on as 50.
	if (m_Animation)
		m_Animation->Update(frameTime * 1000.f);
}

void CUnit::SetEntitySelection(const CStr8& selection)
{
	// Compared in lower case, so "Idle" after "idle" changes nothing and costs no reload. The set
	// holds at most one name.
	const CStr8 name = selection.LowerCase();
	if (m_EntitySelections.count(name))
		return;
	m_EntitySelections.clear();
	m_EntitySelections.insert(name);
	ReloadObject();
}

void CUnit::SetActorSelections(const std::set<CStr8>& selections)
{
	m_ActorSelections = selections;
	ReloadObject();
}

void CUnit::ReloadObject()
{
	CObjectEntry* object = m_ObjectManager.FindObjectVariation(m_Object->m_Base, { m_EntitySelections, m_ActorSelections });
	if (!object || object == m_Object)
		return;

	// The old model must live until its transform, player and animation have been copied.
	CModelAbstract* model = object->m_Model->Clone();
	model->SetTransform(m_Model->GetTransform());
	model->SetPlayerID(m_Model->GetPlayerID());
	CModel* newModel = model->ToCModel();
	if (CModel* oldModel = m_Model->ToCModel())
		if (newModel)
		{
			newModel->CopyAnimationFrom(oldModel);
			newModel->AddFlagsRec(oldModel->GetFlags() & (MODEL_SILHOUETTE_DISPLAY | MODEL_SILHOUETTE_OCCLUDER));
		}
	delete m_Model;
	m_Model = model;
	m_Object = object;

	// The animation must follow the swap: it is removed, pointed at the new model, or created with
	// the current ID.
	if (!newModel)
	{
		delete m_Animation;
		m_Animation = nullptr;
	}
	else if (m_Animation)
		m_Animation->ReloadUnit(newModel, m_Object);
	else
		m_Animation = new CUnitAnimation(m_ID, newModel, m_Object);
}
