/*
 * Parses actor files into groups of variants and turns selections into a concrete variation. A
 * random draw completes a set of names, a key records the variant index those names pick in each
 * group, and BuildVariation merges the variants the key points at. The steps agree because they
 * visit the groups in the same order and merge props by the same rule. The two recursive walks
 * share a flag on each actor that stops an actor from being entered inside itself.
 */
#include "graphics/ObjectBase.h"

#include <algorithm>
#include <deque>

#include <boost/random/uniform_int_distribution.hpp>

#include "graphics/ObjectManager.h"
#include "kt/CLogger.h"
#include "kt/Filesystem.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/debug.h"

namespace
{

// Marks an actor as being walked for the lifetime of the guard.
class WalkGuard
{
public:
	// The former value is restored instead of false, so a nested guard on the same actor would not
	// end the outer walk's mark.
	explicit WalkGuard(bool& inWalk) : m_InWalk(inWalk), m_Was(inWalk) { m_InWalk = true; }
	~WalkGuard() { m_InWalk = m_Was; }
private:
	bool& m_InWalk;
	bool m_Was;
};

float Clamp01(float v)
{
	return std::min(1.f, std::max(0.f, v));
}

// The index of the first variant named in the sets (earlier sets first), or 0.
u8 ChooseByName(const std::vector<CObjectBase::Variant>& group, const std::vector<CObjectBase::Selections>& selections)
{
	// The order of the sets outranks the order of the variants: for a group a, b and the sets {b},
	// {a}, the result is 1.
	for (const CObjectBase::Selections& set : selections)
		for (size_t i = 0; i < group.size(); ++i)
			if (set.count(group[i].m_VariantName))
				return (u8)i;
	return 0;
}

}	// namespace

void MergeProps(std::multimap<CStr8, CObjectBase::Prop>& props, const std::vector<CObjectBase::Prop>& variantProps)
{
	// All erasing comes before any adding. In a single pass, the second of two props that a
	// variant puts on the same point would remove the first.
	for (const CObjectBase::Prop& prop : variantProps)
		props.erase(prop.m_PropPointName);
	for (const CObjectBase::Prop& prop : variantProps)
		if (!prop.m_ModelName.empty())
			props.insert(std::make_pair(prop.m_PropPointName, prop));
}

CObjectBase::CObjectBase(CObjectManager& objectManager)
	: m_ObjectManager(objectManager), m_InWalk(false)
{
	m_Properties.m_CastShadows = true;
	m_Properties.m_FloatOnWater = false;
}

bool CObjectBase::Load(const Path& pathname)
{
	// Recorded before parsing, so that UsesFile matches the file even when this load fails. Files
	// of prop actors come back when a random variation next visits them.
	m_UsedFiles.clear();
	m_UsedFiles.insert(pathname);

	CZezodoziz xmb;
	if (xmb.Load(g_VFS, pathname) != KTRETURN_OK)
		return false;

// Names are resolved to this document's integer ids once, so the loops below compare integers.
#define EL(x) const int el_##x = xmb.GetElementID(#x)
#define AT(x) const int at_##x = xmb.GetAttributeID(#x)
	EL(actor); EL(castshadow); EL(float); EL(material); EL(group); EL(variant);
	EL(animations); EL(animation); EL(props); EL(prop); EL(mesh); EL(texture);
	EL(colour); EL(decal); EL(particles);
	AT(file); AT(name); AT(speed); AT(event); AT(load); AT(attachpoint); AT(actor);
	AT(frequency); AT(width); AT(depth); AT(angle); AT(offsetx); AT(offsetz);
#undef AT
#undef EL

	XMBElement root = xmb.GetRoot();
	if (root.GetNodeName() != el_actor)
	{
		LOGERROR(L"Invalid actor format (unrecognised root element '%hs')", xmb.GetElementString(root.GetNodeName()).c_str());
		return false;
	}

	// Old groups are dropped only after the file has been read and its root accepted, which is
	// what keeps them when a load fails.
	m_VariantGroups.clear();
	m_Pathname = pathname;
	m_ShortName = pathname.Basename().string();

	XMBElementList children = root.GetChildNodes();
	for (int i = 0; i < children.Count; ++i)
	{
		XMBElement child = children.Item(i);
		const int name = child.GetNodeName();
		if (name == el_castshadow)
			m_Properties.m_CastShadows = true;
		else if (name == el_float)
			m_Properties.m_FloatOnWater = true;
		else if (name == el_material)
			m_Material = Path(L"art/materials") / Path(child.GetText().FromUTF8());
		else if (name == el_group)
		{
			// The group is added even if it ends up empty, because keys address groups by
			// position.
			m_VariantGroups.emplace_back();
			std::vector<Variant>& group = m_VariantGroups.back();
			XMBElementList variants = child.GetChildNodes();
			for (int v = 0; v < variants.Count; ++v)
			{
				XMBElement variantElement = variants.Item(v);
				if (variantElement.GetNodeName() != el_variant)
				{
					LOGERROR(L"Actor '%ls' line %d: a group holds <%hs> instead of <variant>", pathname.string().c_str(),
						variantElement.GetLineNumber(), xmb.GetElementString(variantElement.GetNodeName()).c_str());
					continue;
				}
				Variant variant;
				XMBAttributeList attributes = variantElement.GetAttributes();
				// Selections are compared with this name exactly, so a selection with capitals
				// never matches.
				variant.m_VariantName = attributes.GetNamedItem(at_name).LowerCase();
				// Negative frequencies would make the draw's total meaningless.
				variant.m_Frequency = std::max(0, attributes.GetNamedItem(at_frequency).ToInt());

				XMBElementList parts = variantElement.GetChildNodes();
				for (int p = 0; p < parts.Count; ++p)
				{
					XMBElement part = parts.Item(p);
					const int partName = part.GetNodeName();
					if (partName == el_mesh)
						variant.m_ModelFilename = Path(L"art/meshes") / Path(part.GetText().FromUTF8());
					else if (partName == el_texture)
						variant.m_TextureFilename = Path(L"art/textures/skins") / Path(part.GetText().FromUTF8());
					else if (partName == el_colour)
						variant.m_Color = part.GetText();
					else if (partName == el_decal)
					{
						XMBAttributeList a = part.GetAttributes();
						variant.m_Decal.m_SizeX = a.GetNamedItem(at_width).ToFloat();
						variant.m_Decal.m_SizeZ = a.GetNamedItem(at_depth).ToFloat();
						// Degrees to radians: 90 becomes about 1.5708.
						variant.m_Decal.m_Angle = a.GetNamedItem(at_angle).ToFloat() * 0.017453292f;
						variant.m_Decal.m_OffsetX = a.GetNamedItem(at_offsetx).ToFloat();
						variant.m_Decal.m_OffsetZ = a.GetNamedItem(at_offsetz).ToFloat();
					}
					else if (partName == el_particles)
					{
						variant.m_Particles = Path(L"art/particles") / Path(part.GetAttributes().GetNamedItem(at_file).FromUTF8());
						m_UsedFiles.insert(variant.m_Particles);
					}
					else if (partName == el_animations)
					{
						XMBElementList anims = part.GetChildNodes();
						for (int a = 0; a < anims.Count; ++a)
						{
							XMBElement animElement = anims.Item(a);
							if (animElement.GetNodeName() != el_animation)
								continue;
							XMBAttributeList at = animElement.GetAttributes();
							Anim anim;
							anim.m_AnimName = at.GetNamedItem(at_name);
							const CStr8 file = at.GetNamedItem(at_file);
							if (!file.empty())
								anim.m_FileName = Path(L"art/animation") / Path(file.FromUTF8());
							// Speed is a whole percentage: 150 gives 1.5. Zero or a negative value
							// falls back to 1.
							const float speed = at.GetNamedItem(at_speed).ToInt() / 100.f;
							anim.m_Speed = speed > 0.f ? speed : 1.f;
							const CStr8 event = at.GetNamedItem(at_event);
							// A missing attribute keeps the -1 that means none. A given value is
							// clamped to 0..1, so writing -1 in the file yields 0, not none.
							if (!event.empty())
								anim.m_ActionPos = Clamp01(event.ToFloat());
							const CStr8 load = at.GetNamedItem(at_load);
							if (!load.empty())
								anim.m_ActionPos2 = Clamp01(load.ToFloat());
							variant.m_Anims.push_back(anim);
						}
					}
					else if (partName == el_props)
					{
						XMBElementList props = part.GetChildNodes();
						for (int q = 0; q < props.Count; ++q)
						{
							XMBElement propElement = props.Item(q);
							if (propElement.GetNodeName() != el_prop)
								continue;
							XMBAttributeList at = propElement.GetAttributes();
							Prop prop;
							prop.m_PropPointName = at.GetNamedItem(at_attachpoint);
							prop.m_ModelName = at.GetNamedItem(at_actor).FromUTF8();
							variant.m_Props.push_back(prop);
						}
					}
				}
				group.push_back(variant);
			}
			if (group.empty())
				LOGERROR(L"Actor group has zero variants ('%ls')", pathname.string().c_str());
			// The key holds one byte per group.
			if (group.size() > 255)
			{
				LOGERROR(L"Actor '%ls': a group has more than 255 variants; the rest are ignored", pathname.string().c_str());
				group.resize(255);
			}
		}
	}
	return true;
}

bool CObjectBase::Reload()
{
	// Load receives a reference to m_Pathname itself, so it must not clear or change that member
	// while it still needs the path.
	return Load(m_Pathname);
}

bool CObjectBase::UsesFile(const Path& pathname) const
{
	return m_UsedFiles.count(pathname) != 0;
}

CObjectBase* CObjectBase::EnterProp(const CStrW& actorName)
{
	CObjectBase* prop = m_ObjectManager.FindObjectBase(actorName);
	// The flag is set only along the current path, so one actor may still appear on several attach
	// points side by side.
	if (prop && prop->m_InWalk)
	{
		LOGERROR(L"Actor '%ls' is a prop of itself (through '%ls'); the prop is left out", prop->m_Pathname.string().c_str(),
			m_Pathname.string().c_str());
		return nullptr;
	}
	return prop;
}

std::vector<u8> CObjectBase::CalculateVariationKey(const std::vector<Selections>& selections)
{
	WalkGuard guard(m_InWalk);
	std::vector<u8> key;
	std::multimap<CStr8, Prop> chosenProps;
	for (const std::vector<Variant>& group : m_VariantGroups)
	{
		// An empty group still takes its byte, as the merge consumes one.
		const u8 choice = group.size() >= 2 ? ChooseByName(group, selections) : 0;
		key.push_back(choice);
		if (!group.empty())
			MergeProps(chosenProps, group[choice].m_Props);
	}
	// Only props that survived the merge are visited, sorted by attach point and, at one point, in
	// insertion order. That makes the order of the appended keys repeatable.
	for (const auto& entry : chosenProps)
		if (CObjectBase* prop = EnterProp(entry.second.m_ModelName))
		{
			// Nothing separates the parts. An actor with two groups and two props of one group
			// each gives four bytes: its own two, then one for each prop.
			const std::vector<u8> propKey = prop->CalculateVariationKey(selections);
			key.insert(key.end(), propKey.begin(), propKey.end());
		}
	return key;
}

CObjectBase::Selections CObjectBase::CalculateRandomVariation(u32 seed, const Selections& initialSelections)
{
	// Seeded once for the whole prop tree. The recursion uses the other overload, which carries on
	// with the same generator.
	boost::random::mt19937 rng(seed);
	return CalculateRandomVariation(rng, initialSelections);
}

CObjectBase::Selections CObjectBase::CalculateRandomVariation(boost::random::mt19937& rng, const Selections& initialSelections)
{
	WalkGuard guard(m_InWalk);
	Selections result = initialSelections;
	std::multimap<CStr8, Prop> chosenProps;
	for (const std::vector<Variant>& group : m_VariantGroups)
	{
		if (group.empty())
			continue;
		size_t choice = 0;
		if (group.size() >= 2)
		{
			bool named = false;
			// There is one set here, so when several of a group's names are selected the variant
			// listed first wins. No random number is used up in that case.
			for (size_t i = 0; i < group.size() && !named; ++i)
				if (result.count(group[i].m_VariantName))
				{
					choice = i;
					named = true;
				}
			if (!named)
			{
				int total = 0;
				for (const Variant& variant : group)
					total += variant.m_Frequency;
				// If all frequencies are zero, the variants are equally likely.
				const int n = total > 0 ? total : (int)group.size();
				int r = boost::random::uniform_int_distribution<int>(0, n - 1)(rng);
				// The group size stands for nothing picked until the loop below finds a variant.
				choice = group.size();
				for (size_t i = 0; i < group.size(); ++i)
				{
					// Frequencies 3, 0, 1 total 4, so r starts in 0..3. A start of 2 drops to -1
					// at once and picks index 0; a start of 3 goes to 0, 0, -1 and picks index 2.
					// A zero frequency is never picked while the total is positive.
					r -= total > 0 ? group[i].m_Frequency : 1;
					if (r < 0)
					{
						choice = i;
						break;
					}
				}
				ENSURE(choice < group.size());
				if (choice >= group.size())
					choice = 0;
				// Recording the name makes later groups and props follow the choice, and lets
				// CalculateVariationKey find it again. A group of one variant adds no name, since
				// its index is 0 anyway.
				result.insert(group[choice].m_VariantName);
			}
		}
		MergeProps(chosenProps, group[choice].m_Props);
	}
	for (const auto& entry : chosenProps)
		if (CObjectBase* prop = EnterProp(entry.second.m_ModelName))
		{
			// The prop sees all names chosen so far and draws from where the generator stands. Its
			// own choices are then added, so they bind the props after it. Changing this order
			// changes what a seed produces.
			const Selections propSelections = prop->CalculateRandomVariation(rng, result);
			result.insert(propSelections.begin(), propSelections.end());
			// Copied after the recursion, when the prop's set already includes the files of its
			// own props.
			m_UsedFiles.insert(prop->m_UsedFiles.begin(), prop->m_UsedFiles.end());
		}
	return result;
}

CObjectBase::Variation CObjectBase::BuildVariation(const std::vector<u8>& variationKey) const
{
	Variation variation;
	// Only this actor's leading bytes are read; the rest of a longer key belongs to its props.
	// Groups beyond the end of a shorter key contribute nothing.
	for (size_t g = 0; g < m_VariantGroups.size() && g < variationKey.size(); ++g)
	{
		const std::vector<Variant>& group = m_VariantGroups[g];
		if (group.empty())
			continue;
		if (variationKey[g] >= group.size())
		{
			LOGERROR(L"Actor '%ls': variation key names variant %d of a group of %d", m_Pathname.string().c_str(),
				(int)variationKey[g], (int)group.size());
			continue;
		}
		const Variant& variant = group[variationKey[g]];
		if (!variant.m_TextureFilename.empty())
			variation.texture = variant.m_TextureFilename;
		if (!variant.m_ModelFilename.empty())
			variation.model = variant.m_ModelFilename;
		if (!variant.m_Particles.empty())
			variation.particles = variant.m_Particles;
		if (!variant.m_Color.empty())
			variation.color = variant.m_Color;
		// A decal replaces the earlier one as a whole, and only with both sizes non-zero, so a
		// variant cannot remove a decal set by an earlier group.
		if (variant.m_Decal.m_SizeX != 0.f && variant.m_Decal.m_SizeZ != 0.f)
			variation.decal = variant.m_Decal;
		MergeProps(variation.props, variant.m_Props);
		// Names given here replace the animations of earlier groups, while several of one name
		// within this variant are all kept. As with props, erasing must come first.
		for (const Anim& anim : variant.m_Anims)
			variation.anims.erase(anim.m_AnimName);
		for (const Anim& anim : variant.m_Anims)
			variation.anims.insert(std::make_pair(anim.m_AnimName, anim));
	}
	return variation;
}

std::vector<std::vector<CStr8>> CObjectBase::GetVariantGroups() const
{
	std::vector<std::vector<CStr8>> result;
	std::deque<const CObjectBase*> queue = { this };
	// Each actor is queued at most once, so the search ends even if actors are props of each
	// other, without using the walk flag.
	std::set<const CObjectBase*> visited = { this };
	while (!queue.empty())
	{
		const CObjectBase* base = queue.front();
		queue.pop_front();
		for (const std::vector<Variant>& group : base->m_VariantGroups)
		{
			std::vector<CStr8> names;
			for (const Variant& variant : group)
				names.push_back(variant.m_VariantName);
			if (std::find(result.begin(), result.end(), names) != result.end())
				continue;
			// A group of one offers no choice and is not listed, but its props are still followed.
			if (names.size() >= 2)
				result.push_back(names);
			// Props of all variants are followed, not just those of a chosen one, because the
			// result describes what could be selected.
			for (const Variant& variant : group)
				for (const Prop& prop : variant.m_Props)
					if (!prop.m_ModelName.empty())
						if (CObjectBase* propBase = base->m_ObjectManager.FindObjectBase(prop.m_ModelName))
							if (visited.insert(propBase).second)
								queue.push_back(propBase);
		}
	}
	return result;
}
