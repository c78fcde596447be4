/*
 * Builds one variation of an actor into something that can be drawn: a ground decal, a particle
 * emitter or a mesh model, tried in that order. The mesh path also attaches a texture, animations
 * and props. Props are fetched through the object manager, which may build further entries by the
 * same route, so a flag on the shared actor base marks the actors still under construction and
 * cuts off cycles. The entry owns its model and animations; prop entries belong to the manager and
 * only clones of their models are attached.
 */
#include "graphics/ObjectEntry.h"

#include <sstream>

#include "graphics/Material.h"
#include "graphics/MeshManager.h"
#include "graphics/Model.h"
#include "graphics/ModelDecal.h"
#include "graphics/ModelDef.h"
#include "graphics/ObjectManager.h"
#include "graphics/ParticleEmitter.h"
#include "graphics/ParticleManager.h"
#include "graphics/SkeletonAnim.h"
#include "graphics/TextureManager.h"
#include "kt/CLogger.h"
#include "lib/ogl.h"
#include "lib/rand.h"

namespace
{

// Three names are kept under the names the gameplay asks for.
CStr8 AnimationName(const CStr8& name)
{
	// Names are stored in lower case, but the lookups in CObjectEntry compare exactly. An
	// animation given as "Attack" is therefore found only under "melee".
	const CStr8 lower = name.LowerCase();
	if (lower == "attack")
		return "melee";
	if (lower == "chop")
		return "gather";
	if (lower == "decay")
		return "corpse";
	return lower;
}

// Sets the bit on leaving the scope: marks a base as being built, so a prop
// that leads back to it is refused.
class BuildGuard
{
public:
	explicit BuildGuard(bool& flag) : m_Flag(flag), m_Was(flag) { m_Flag = true; }
	// Puts back the value found on entry rather than false, so a nested guard on the same flag
	// does not clear it for the outer one. Being a destructor, it also covers every early return
	// of the build.
	~BuildGuard() { m_Flag = m_Was; }
private:
	bool& m_Flag;
	bool m_Was;
};

// Whether the actor's variation for the selections is built as particles (a
// decal goes before them).
bool ShowsParticles(CObjectBase& base, const std::vector<CObjectBase::Selections>& selections)
{
	// Must make the same choice as CObjectEntry::BuildVariation, where a decal needs both sizes to
	// be non-zero: 4 by 0 counts as no decal, and the particles are then used.
	const CObjectBase::Variation variation = base.BuildVariation(base.CalculateVariationKey(selections));
	const bool decal = variation.decal.m_SizeX != 0.f && variation.decal.m_SizeZ != 0.f;
	return !decal && !variation.particles.empty();
}

}	// namespace

// Leaves the entry without a model; BuildVariation has to succeed before m_Model may be used.
// Opaque white stays the colour when the actor gives none.
CObjectEntry::CObjectEntry(CObjectBase* base)
	: m_Base(base), m_Color(1.f, 1.f, 1.f, 1.f), m_Model(nullptr), m_Outdated(false)
{
}

CObjectEntry::~CObjectEntry()
{
	// The map holds plain pointers that this entry owns. m_Model may still be null here after a
	// failed build, which delete accepts.
	for (const auto& entry : m_Animations)
		delete entry.second;
	delete m_Model;
}

CSkeletonAnim* CObjectEntry::GetRandomAnimation(const CStr8& name) const
{
	const auto range = m_Animations.equal_range(name);
	const size_t count = std::distance(range.first, range.second);
	if (count == 0)
		return nullptr;
	auto it = range.first;
	// The offset must stay below count: with three animations 0, 1 or 2 is valid, and 3 would step
	// out of the range.
	std::advance(it, rand(0, count));
	return it->second;
}

std::vector<CSkeletonAnim*> CObjectEntry::GetAnimations(const CStr8& name) const
{
	std::vector<CSkeletonAnim*> anims;
	const auto range = m_Animations.equal_range(name);
	for (auto it = range.first; it != range.second; ++it)
		anims.push_back(it->second);
	return anims;
}

// The key picks this actor's own variation, while the selections are handed on to the props, which
// work out their own keys from them. Each path that returns true has set m_Model, and the prop
// code below relies on that.
bool CObjectEntry::BuildVariation(const std::vector<CObjectBase::Selections>& selections, const std::vector<u8>& variationKey,
	CObjectManager& objectManager)
{
	BuildGuard guard(m_Base->m_InWalk);
	const CObjectBase::Variation variation = m_Base->BuildVariation(variationKey);
	m_TextureName = variation.texture;
	m_ModelName = variation.model;

	if (!variation.color.empty())
	{
		std::stringstream stream(variation.color);
		int r, g, b;
		stream >> r >> g >> b;
		// Reading the third number up to the end of the string sets only the end-of-file state, so
		// fail() is the right test. "255 128 0" gives about 1, 0.5 and 0; "255 128" fails, is
		// logged, and the build goes on in white.
		if (stream.fail())
			LOGERROR(L"Actor '%ls' has invalid RGB colour '%hs'", m_Base->m_ShortName.c_str(), variation.color.c_str());
		else
			m_Color = CColor(r / 255.f, g / 255.f, b / 255.f, 1.f);
	}

	CTextureManager* textures = objectManager.GetTextureManager();
	// A decal ends the build here, so a mesh, animations or props in the same variation are
	// ignored. Without a texture manager the decal is still made, with a null texture.
	if (variation.decal.m_SizeX != 0.f && variation.decal.m_SizeZ != 0.f)
	{
		CTexturePtr texture;
		if (textures)
		{
			CTextureProperties properties(m_TextureName);
			properties.SetWrap(GL_CLAMP_TO_BORDER);
			properties.SetMaxAnisotropy(1.f);
			texture = textures->CreateTexture(properties);
			texture->Prefetch();
		}
		const CObjectBase::Decal& d = variation.decal;
		delete m_Model;
		m_Model = new CModelDecal(objectManager.GetTerrain(),
			SDecal(texture, d.m_SizeX, d.m_SizeZ, d.m_Angle, d.m_OffsetX, d.m_OffsetZ, m_Base->m_Properties.m_FloatOnWater));
		return true;
	}

	if (!variation.particles.empty())
	{
		// Without a renderer there is no particle manager, and nothing would
		// draw the particles: a run without a window never shows them, which
		// is no fault of the actor.
		CParticleManager* particles = objectManager.GetParticleManager();
		if (!particles)
			return false;
		delete m_Model;
		m_Model = new CModelParticleEmitter(particles->LoadEmitterType(variation.particles));
		return true;
	}

	// Fetched before the old model is deleted, so a failed load leaves m_Model as it was.
	const CModelDefPtr modelDef = objectManager.GetMeshManager().GetMesh(m_ModelName);
	if (!modelDef)
	{
		LOGERROR(L"CObjectEntry::BuildVariation(): Model %ls failed to load", m_ModelName.string().c_str());
		return false;
	}

	delete m_Model;
	CModel* model = new CModel(objectManager.GetSkeletonAnimManager());
	m_Model = model;
	CMaterial material = CMaterialManager::IsInitialised()
		? g_MaterialManager.LoadMaterial(m_Base->m_Material) : NullMaterial;
	material.SetTextureColor(m_Color);
	model->SetMaterial(material);
	model->InitModel(modelDef);
	if (textures && !m_TextureName.empty())
	{
		CTextureProperties properties(m_TextureName);
		properties.SetWrap(GL_CLAMP_TO_EDGE);
		properties.SetMaxAnisotropy(1.f);
		CTexturePtr texture = textures->CreateTexture(properties);
		texture->Prefetch();
		model->SetTexture(texture);
	}
	model->CalcBounds();

	for (const auto& entry : variation.anims)
	{
		const CStr8 name = AnimationName(entry.first);
		const CObjectBase::Anim& anim = entry.second;
		if (anim.m_FileName.empty())
			continue;
		// The map allows several animations under one name, which is what gives GetRandomAnimation
		// a choice. Those that fail to build are left out, and the rest are still used.
		if (CSkeletonAnim* built = model->BuildAnimation(anim.m_FileName, name, anim.m_Speed, anim.m_ActionPos, anim.m_ActionPos2))
			m_Animations.insert(std::make_pair(name, built));
	}

	if (m_Animations.find("idle") == m_Animations.end())
	{
		CSkeletonAnim* idle = new CSkeletonAnim();
		idle->m_Name = "idle";
		idle->m_Speed = 0.f;
		idle->m_ActionPos = 0.f;
		idle->m_ActionPos2 = 0.f;
		m_Animations.insert(std::make_pair(CStr8("idle"), idle));
		model->SetAnimation(idle);
	}
	else if (!model->SetAnimation(GetRandomAnimation("idle")))
		LOGERROR(L"Failed to set idle animation in model \"%ls\"", m_ModelName.string().c_str());

	for (const auto& entry : variation.props)
	{
		const CObjectBase::Prop& prop = entry.second;
		// Not attached to the model: only the actor's name is kept. It overwrites a name taken
		// over from an earlier prop, whereas a prop's own projectile is taken over only while none
		// is set.
		if (prop.m_PropPointName == "projectile")
		{
			m_ProjectileModelName = prop.m_ModelName;
			continue;
		}
		CObjectBase* propBase = objectManager.FindObjectBase(prop.m_ModelName);
		// The flag is up for each actor on the current chain of builds. If A has prop B and B has
		// prop A, building A reaches B, which finds A flagged and leaves it out instead of
		// recursing without end.
		if (propBase && propBase->m_InWalk)
		{
			LOGERROR(L"Actor '%ls' is a prop of itself (through '%ls'); the prop is left out", propBase->m_Pathname.string().c_str(),
				m_Base->m_Pathname.string().c_str());
			continue;
		}
		// A prop that is only particles is left out quietly where they cannot
		// be shown, as its own variation is not built.
		if (propBase && !objectManager.GetParticleManager() && ShowsParticles(*propBase, selections))
			continue;
		// May run BuildVariation on another entry before it returns. The manager's cache owns the
		// result, so it must not be deleted here.
		CObjectEntry* propEntry = propBase ? objectManager.FindObjectVariation(propBase, selections) : nullptr;
		if (!propEntry)
		{
			LOGERROR(L"Failed to build prop model \"%ls\" on actor \"%ls\"", prop.m_ModelName.c_str(), m_Base->m_ShortName.c_str());
			continue;
		}
		if (m_ProjectileModelName.empty() && !propEntry->m_ProjectileModelName.empty())
			m_ProjectileModelName = propEntry->m_ProjectileModelName;

		CStr8 pointName = prop.m_PropPointName;
		// Compares the first seven characters; a shorter name simply does not match.
		// "loaded-arrow" becomes ammunition at the point "arrow".
		const bool ammo = pointName.compare(0, 7, "loaded-") == 0;
		if (ammo)
			pointName = pointName.substr(7);
		// Looked up before cloning, so a missing point leaves no clone behind to be freed.
		const SPropPoint* point = modelDef->FindPropPoint(pointName.c_str());
		if (!point)
		{
			LOGERROR(L"Failed to find matching prop point called \"%hs\" in model \"%ls\" for actor \"%ls\"", pointName.c_str(),
				m_ModelName.string().c_str(), m_Base->m_ShortName.c_str());
			continue;
		}
		// The prop's entry is shared by whatever asks for that variation, so its own model stays a
		// template and a copy is attached.
		CModelAbstract* propModel = propEntry->m_Model->Clone();
		if (ammo)
			model->AddAmmoProp(point, propModel, propEntry);
		else
			model->AddProp(point, propModel, propEntry);
		// Decals and particle emitters are no CModel and take no animation. The idle is drawn anew
		// for this clone.
		if (CModel* propCModel = propModel->ToCModel())
			propCModel->SetAnimation(propEntry->GetRandomAnimation("idle"));
	}

	if (m_Base->m_Properties.m_CastShadows)
		model->SetFlags(model->GetFlags() | MODEL_CASTS_SHADOWS);
	return true;
}
