#ifndef INCLUDED_OBJECTBASE
#define INCLUDED_OBJECTBASE

/*
CObjectBase: one actor file ("art/actors/..."): groups of alternative
variants (a mesh, a texture, a decal or particles, animations, props). Picking
one variant per group gives a variation:
- by names: CalculateVariationKey turns ordered selection sets into a key,
  one byte per group (empty groups included), followed by the keys of the
  prop actors, so units whose props differ get different keys;
- at random: CalculateRandomVariation draws by the variants' frequencies from
  a Mersenne twister seeded with the given seed. Groups are drawn in file
  order, then the props in attach-point order, depth first, so one seed
  always gives the same selections from the same files; a name already chosen
  decides every later group that has a variant of that name.
BuildVariation merges the chosen variants in group order: later groups
override earlier ones.

An actor may not be its own prop, directly or through other actors: the walks
over the prop tree refuse (logged) a prop actor that is already being walked.
*/

#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include <boost/random/mersenne_twister.hpp>

#include "kt/CStr.h"
#include "lib/path.h"

class CObjectManager;

class CObjectBase
{
	NONCOPYABLE(CObjectBase);
public:
	struct Anim
	{
		Anim() : m_Speed(1.f), m_ActionPos(-1.f), m_ActionPos2(-1.f) {}
		CStr8 m_AnimName;
		Path m_FileName;
		float m_Speed;
		// Fractions of the animation, -1 for none.
		float m_ActionPos;
		float m_ActionPos2;
	};

	struct Prop
	{
		CStr8 m_PropPointName;
		// Empty: removes the props at the point.
		CStrW m_ModelName;
	};

	struct Decal
	{
		Decal() : m_SizeX(0.f), m_SizeZ(0.f), m_Angle(0.f), m_OffsetX(0.f), m_OffsetZ(0.f) {}
		float m_SizeX, m_SizeZ;
		// Radians.
		float m_Angle;
		float m_OffsetX, m_OffsetZ;
	};

	struct Variant
	{
		Variant() : m_Frequency(0) {}
		// Lower case.
		CStr8 m_VariantName;
		int m_Frequency;
		Path m_ModelFilename;
		Decal m_Decal;
		Path m_Particles;
		Path m_TextureFilename;
		CStr8 m_Color;
		std::vector<Anim> m_Anims;
		std::vector<Prop> m_Props;
	};

	// Equal keys keep their insertion order.
	struct Variation
	{
		Path texture;
		Path model;
		Decal decal;
		Path particles;
		CStr8 color;
		std::multimap<CStr8, Prop> props;
		std::multimap<CStr8, Anim> anims;
	};

	typedef std::set<CStr8> Selections;

	explicit CObjectBase(CObjectManager& objectManager);

	// Reads the actor file; false (logged) when it cannot be read or is not an
	// actor, keeping the groups it had.
	bool Load(const Path& pathname);
	bool Reload();

	// Whether the file is this actor's, one of its particle files, or a file
	// of an actor its random variations used as a prop.
	bool UsesFile(const Path& pathname) const;

	std::vector<u8> CalculateVariationKey(const std::vector<Selections>& selections);

	// The initial selections plus the names drawn at random.
	Selections CalculateRandomVariation(u32 seed, const Selections& initialSelections);
	Selections CalculateRandomVariation(boost::random::mt19937& rng, const Selections& initialSelections);

	Variation BuildVariation(const std::vector<u8>& variationKey) const;

	// The variant names of every group with two or more variants, of this
	// actor and of the actors of its props.
	std::vector<std::vector<CStr8>> GetVariantGroups() const;

	const std::vector<std::vector<Variant>>& GetGroups() const { return m_VariantGroups; }
	CObjectManager& GetObjectManager() const { return m_ObjectManager; }

	Path m_Pathname;
	CStrW m_ShortName;
	struct
	{
		bool m_CastShadows;
		bool m_FloatOnWater;
	} m_Properties;
	Path m_Material;

private:
	// Prop actors that this walk may enter: loadable and not already on the
	// walk's path (an actor that is its own prop is logged and skipped).
	CObjectBase* EnterProp(const CStrW& actorName);

	std::vector<std::vector<Variant>> m_VariantGroups;
	CObjectManager& m_ObjectManager;
	std::unordered_set<Path> m_UsedFiles;
	// Set while a walk over the prop tree is inside this actor.
	bool m_InWalk;

	friend class CObjectEntry;
};

// Merges a variant's props: the points it names lose their props, then its
// props with an actor are added.
void MergeProps(std::multimap<CStr8, CObjectBase::Prop>& props, const std::vector<CObjectBase::Prop>& variantProps);

#endif
