/*
 * Keeps a model's bones, props and bounds in step with its transform, animation and parent,
 * working only on demand. SetTransform and UpdateTo just mark the position stale, down through the
 * props. ValidatePosition later poses the bones, places the props on them and turns the bones into
 * skinning matrices; CalcBounds runs it before using the transform. InitModel has to come before
 * AddProp and SetAnimation, because it deletes existing props and its bone matrices decide which
 * animations fit. Props are owned, animations are only pointed to.
 */
#include "graphics/Model.h"

#include "graphics/ModelDef.h"
#include "graphics/SkeletonAnim.h"
#include "graphics/SkeletonAnimDef.h"
#include "graphics/SkeletonAnimManager.h"
#include "graphics/TextureManager.h"
#include "kt/CLogger.h"
#include "lib/debug.h"

CModel::CModel(CSkeletonAnimManager& skeletonAnimManager)
	: m_Flags(0), m_Anim(nullptr), m_AnimTime(0.f), m_BoneMatrices(nullptr),
	m_InverseBindBoneMatrices(nullptr), m_AmmoPropPoint(nullptr), m_AmmoLoadedProp(0),
	m_SkeletonAnimManager(skeletonAnimManager)
{
}

CModel::~CModel()
{
	ReleaseData();
}

void CModel::ReleaseData()
{
	delete[] m_BoneMatrices;
	m_BoneMatrices = nullptr;
	delete[] m_InverseBindBoneMatrices;
	m_InverseBindBoneMatrices = nullptr;
	for (Prop& prop : m_Props)
		delete prop.m_Model;
	m_Props.clear();
	// Cleared together with the props, because FindFirstAmmoProp would otherwise index into the
	// emptied list.
	m_AmmoPropPoint = nullptr;
	m_AmmoLoadedProp = 0;
	m_pModelDef.reset();
	m_Texture.reset();
}

bool CModel::InitModel(const CModelDefPtr& modelDef)
{
	ReleaseData();
	m_pModelDef = modelDef;
	const size_t numBones = modelDef ? modelDef->GetNumBones() : 0;
	if (numBones > 0)
	{
		// One matrix for each bone and one for each blend: 30 bones and 5 blends need 35. Only the
		// bones have an inverse bind matrix.
		const size_t numBlends = modelDef->GetNumBlends();
		m_BoneMatrices = new CMatrix3D[numBones + numBlends];
		for (size_t i = 0; i < numBones + numBlends; ++i)
			m_BoneMatrices[i].SetIdentity();
		m_InverseBindBoneMatrices = new CMatrix3D[numBones];
		for (size_t i = 0; i < numBones; ++i)
		{
			const SBoneTransform& bone = modelDef->GetBones()[i];
			CMatrix3D& inverse = m_InverseBindBoneMatrices[i];
			inverse.SetTranslation(-bone.m_Translation);
			inverse.Rotate(bone.m_Rotation.GetInverse());
		}
	}
	m_PositionValid = true;
	return true;
}

const CMatrix3D* CModel::GetAnimatedBoneMatrices() const
{
	ENSURE(m_PositionValid);
	return m_BoneMatrices;
}

bool CModel::AnimationFits(const CSkeletonAnim* anim) const
{
	// A record without definition poses nothing, so it fits only a model without bones. Bone
	// matrices exist only while a definition is set, which makes m_pModelDef readable after the
	// second check. Only a differing bone count is logged.
	if (!anim || !anim->m_AnimDef)
		return !m_BoneMatrices;
	if (!m_BoneMatrices)
		return false;
	if (anim->m_AnimDef->GetNumKeys() != m_pModelDef->GetNumBones())
	{
		LOGERROR(L"Mismatch between model's skeleton and animation's skeleton (%lu model bones != %lu animation keys)",
			(unsigned long)m_pModelDef->GetNumBones(), (unsigned long)anim->m_AnimDef->GetNumKeys());
		return false;
	}
	return true;
}

CSkeletonAnim* CModel::BuildAnimation(const Path& fileName, const CStr8& name, float speed, float actionPos, float loadPos)
{
	const CSkeletonAnimDef* def = m_SkeletonAnimManager.GetAnimation(fileName);
	if (!def)
		return nullptr;
	CSkeletonAnim* anim = new CSkeletonAnim();
	anim->m_Name = name;
	anim->m_AnimDef = def;
	anim->m_Speed = speed;
	const float duration = def->GetDuration();
	// Fractions become times, and -1 stays the mark for none: 0.25 of an animation lasting 2000
	// gives 500.
	anim->m_ActionPos = actionPos == -1.f ? -1.f : actionPos * duration;
	anim->m_ActionPos2 = loadPos == -1.f ? -1.f : loadPos * duration;
	InvalidateBounds();
	return anim;
}

bool CModel::SetAnimation(CSkeletonAnim* anim, bool once)
{
	m_Anim = nullptr;
	if (!anim)
		return true;
	if (once)
		m_Flags |= MODEL_NOLOOPANIM;
	else
		m_Flags &= ~MODEL_NOLOOPANIM;

	// A model without bones takes only a record without definition. After a refusal m_Anim is
	// still null from above.
	if (m_BoneMatrices ? !anim->m_AnimDef || !AnimationFits(anim) : anim->m_AnimDef != nullptr)
		return false;

	m_ObjectBounds.SetEmpty();
	InvalidateBounds();
	m_AnimTime = 0.f;
	m_Anim = anim;
	return true;
}

void CModel::CopyAnimationFrom(CModel* source)
{
	// The source may have another skeleton: its animation would write more
	// matrices than this model holds.
	m_Anim = AnimationFits(source->m_Anim) ? source->m_Anim : nullptr;
	m_AnimTime = source->m_AnimTime;
	m_Flags = (m_Flags & ~MODEL_CASTS_SHADOWS) | (source->m_Flags & MODEL_CASTS_SHADOWS);
	m_ObjectBounds.SetEmpty();
	InvalidateBounds();
}

void CModel::UpdateTo(float time)
{
	m_AnimTime = time;
	if (m_RenderData)
		m_RenderData->m_UpdateFlags |= DIRTY_VERTICES;
	InvalidatePosition();
}

void CModel::SetTransform(const CMatrix3D& transform)
{
	CModelAbstract::SetTransform(transform);
	InvalidatePosition();
}

void CModel::InvalidatePosition()
{
	m_PositionValid = false;
	// Props are placed from this model's matrices, so they go stale with it; ValidateThroughParent
	// asserts that no valid object has a stale parent.
	for (Prop& prop : m_Props)
		prop.m_Model->InvalidatePosition();
}

void CModel::ValidatePosition()
{
	if (ValidateThroughParent())
		return;

	const size_t numBones = m_pModelDef ? m_pModelDef->GetNumBones() : 0;
	if (m_BoneMatrices)
	{
		if (m_Anim && m_Anim->m_AnimDef && m_Anim->m_AnimDef->GetNumKeys() == numBones)
		{
			m_Anim->m_AnimDef->BuildBoneMatrices(m_AnimTime, m_BoneMatrices, !(m_Flags & MODEL_NOLOOPANIM));
			for (size_t i = 0; i < numBones; ++i)
				m_BoneMatrices[i] = m_Transform * m_BoneMatrices[i];
		}
		else
		{
			for (size_t i = 0; i < numBones; ++i)
				m_BoneMatrices[i] = m_Transform * BoneTransformMatrix(m_pModelDef->GetBones()[i]);
		}
	}

	// Set before the props are validated: a prop that found its parent still stale would call back
	// into this method without end.
	m_PositionValid = true;

	// Props ride on the animated bones before the inverse bind pose is
	// applied: the prop points are given relative to the bone.
	for (Prop& prop : m_Props)
	{
		const CMatrix3D& base = (prop.m_Point->m_BoneIndex != BONE_NONE && m_BoneMatrices)
			? m_BoneMatrices[prop.m_Point->m_BoneIndex] : m_Transform;
		prop.m_Model->SetTransform(base * prop.m_Point->m_Transform);
		prop.m_Model->ValidatePosition();
	}

	if (m_BoneMatrices)
	{
		// Vertices are stored in the bind pose, so that pose is taken out of each bone. In the
		// unanimated case this leaves just m_Transform. The blends are built from the finished
		// bones and therefore come last.
		for (size_t i = 0; i < numBones; ++i)
			m_BoneMatrices[i] = m_BoneMatrices[i] * m_InverseBindBoneMatrices[i];
		m_pModelDef->BlendBoneMatrices(m_BoneMatrices);
	}
}

void CModel::CalcAnimatedObjectBounds(CBound& result)
{
	result.SetEmpty();
	const CMatrix3D transform = m_Transform;
	CModelAbstract* parent = m_Parent;
	const float animTime = m_AnimTime;
	// The bounds are wanted in object space, so the model is posed at the origin. With the parent
	// still set, a stale one would validate this model and overwrite the identity transform.
	m_Parent = nullptr;
	CMatrix3D identity;
	identity.SetIdentity();
	CModelAbstract::SetTransform(identity);

	const CSkeletonAnimDef* def = m_Anim->m_AnimDef;
	const size_t numVertices = m_pModelDef->GetNumVertices();
	const SModelVertex* vertices = m_pModelDef->GetVertices();
	for (size_t frame = 0; frame < def->GetNumFrames(); ++frame)
	{
		m_PositionValid = false;
		ValidatePosition();
		for (size_t i = 0; i < numVertices; ++i)
			result += CModelDef::SkinPoint(vertices[i], m_BoneMatrices);
		m_AnimTime += def->GetFrameTime();
	}

	// Bones and props still hold the last sampled pose. Restoring the transform through
	// SetTransform marks them all stale, so the next validation rebuilds them.
	m_PositionValid = false;
	m_Parent = parent;
	SetTransform(transform);
	m_AnimTime = animTime;
}

void CModel::CalcBounds()
{
	if (m_Anim && m_Anim->m_AnimDef && m_BoneMatrices)
	{
		// Skinning every vertex for every frame is costly, so the result is kept in the animation
		// record and reused by whatever plays that record.
		if (m_Anim->m_ObjectBounds.IsEmpty())
			CalcAnimatedObjectBounds(m_Anim->m_ObjectBounds);
		m_ObjectBounds = m_Anim->m_ObjectBounds;
	}
	else if (m_ObjectBounds.IsEmpty() && m_pModelDef)
	{
		for (size_t i = 0; i < m_pModelDef->GetNumVertices(); ++i)
			m_ObjectBounds += m_pModelDef->GetVertices()[i].m_Coords;
	}
	// For a prop, the parent's validation is what sets the world transform, so this has to precede
	// GetTransform.
	ValidatePosition();
	m_ObjectBounds.Transform(GetTransform(), m_Bounds);
}

const CBound& CModel::GetBoundsRec()
{
	m_BoundsRec = GetWorldBounds();
	for (Prop& prop : m_Props)
		m_BoundsRec += prop.m_Model->GetBoundsRec();
	return m_BoundsRec;
}

void CModel::SetDirtyRec(int flags)
{
	if (m_RenderData)
		m_RenderData->m_UpdateFlags |= flags;
	for (Prop& prop : m_Props)
		prop.m_Model->SetDirtyRec(flags);
}

void CModel::SetTerrainDirty(ssize_t i0, ssize_t j0, ssize_t i1, ssize_t j1)
{
	for (Prop& prop : m_Props)
		prop.m_Model->SetTerrainDirty(i0, j0, i1, j1);
}

void CModel::SetEntityVariable(const std::string& name, float value)
{
	for (Prop& prop : m_Props)
		prop.m_Model->SetEntityVariable(name, value);
}

void CModel::SetPlayerID(int id)
{
	CModelAbstract::SetPlayerID(id);
	// With -1 the material keeps its earlier player, although the model and its props record -1.
	if (id != -1)
		m_Material.SetPlayerID(id);
	for (Prop& prop : m_Props)
		prop.m_Model->SetPlayerID(id);
}

void CModel::SetShadingColor(const CColor& colour)
{
	CModelAbstract::SetShadingColor(colour);
	for (Prop& prop : m_Props)
		prop.m_Model->SetShadingColor(colour);
}

void CModel::AddFlagsRec(int flags)
{
	m_Flags |= flags;
	for (Prop& prop : m_Props)
		if (CModel* model = prop.m_Model->ToCModel())
			model->AddFlagsRec(flags);
}

void CModel::AddProp(const SPropPoint* point, CModelAbstract* model, CObjectEntry* objectEntry)
{
	// Relative to the point for now; ValidatePosition makes it a world
	// transform.
	model->SetTransform(point->m_Transform);
	model->m_Parent = this;
	Prop prop;
	prop.m_Point = point;
	prop.m_Model = model;
	prop.m_ObjectEntry = objectEntry;
	m_Props.push_back(prop);
}

void CModel::AddAmmoProp(const SPropPoint* point, CModelAbstract* model, CObjectEntry* objectEntry)
{
	AddProp(point, model, objectEntry);
	m_AmmoPropPoint = point;
	// Remembered by position in the list, so removing or reordering earlier props would make it
	// name another one.
	m_AmmoLoadedProp = m_Props.size() - 1;
	m_Props[m_AmmoLoadedProp].m_Hidden = true;
}

void CModel::ShowAmmoProp()
{
	if (!m_AmmoPropPoint)
		return;
	// With props 2 and 5 at the ammunition point and 5 the ammunition, showing hides 2 and reveals
	// 5. Props at other points are untouched.
	for (size_t i = 0; i < m_Props.size(); ++i)
		if (m_Props[i].m_Point == m_AmmoPropPoint)
			m_Props[i].m_Hidden = (i != m_AmmoLoadedProp);
}

void CModel::HideAmmoProp()
{
	if (!m_AmmoPropPoint)
		return;
	for (size_t i = 0; i < m_Props.size(); ++i)
		if (m_Props[i].m_Point == m_AmmoPropPoint)
			m_Props[i].m_Hidden = (i == m_AmmoLoadedProp);
}

CModelAbstract* CModel::FindFirstAmmoProp()
{
	if (m_AmmoPropPoint)
		return m_Props[m_AmmoLoadedProp].m_Model;
	for (Prop& prop : m_Props)
		if (CModel* model = prop.m_Model->ToCModel())
			if (CModelAbstract* found = model->FindFirstAmmoProp())
				return found;
	return nullptr;
}

CModelAbstract* CModel::Clone() const
{
	CModel* clone = new CModel(m_SkeletonAnimManager);
	clone->m_ObjectBounds = m_ObjectBounds;
	clone->InitModel(m_pModelDef);
	clone->SetTexture(m_Texture);
	clone->SetMaterial(m_Material);
	clone->SetAnimation(m_Anim);
	// Comes after SetAnimation, which clears MODEL_NOLOOPANIM when called without once.
	clone->SetFlags(m_Flags);
	for (size_t i = 0; i < m_Props.size(); ++i)
	{
		const Prop& prop = m_Props[i];
		// Hidden states are not copied: the ammunition prop starts hidden and the others visible.
		if (m_AmmoPropPoint && i == m_AmmoLoadedProp)
			clone->AddAmmoProp(prop.m_Point, prop.m_Model->Clone(), prop.m_ObjectEntry);
		else
			clone->AddProp(prop.m_Point, prop.m_Model->Clone(), prop.m_ObjectEntry);
	}
	return clone;
}
