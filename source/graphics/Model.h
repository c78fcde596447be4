#ifndef INCLUDED_MODEL
#define INCLUDED_MODEL

/*
CModel: one drawable instance of a model definition, with its texture,
material, optional skeletal animation and its props (models, decals or
particle emitters attached at the definition's prop points, recursively; the
model owns them).

Two lazy states: the position (bone matrices and the props' transforms) is
recomputed by ValidatePosition after SetTransform or UpdateTo invalidated it,
and the world bounds by CalcBounds when they were invalidated. A prop's
position is only ever valid together with its parent's.

An animation plays only on a model whose skeleton has exactly as many bones as
the animation has keys: the bone matrices are sized for the model, so any
other animation is refused (logged) and the model shows its bind pose.
*/

#include <memory>
#include <vector>

#include "graphics/Material.h"
#include "graphics/ModelAbstract.h"

class CModelDef;
class CObjectEntry;
class CSkeletonAnim;
class CSkeletonAnimManager;
class CTexture;
struct SPropPoint;
typedef std::shared_ptr<CModelDef> CModelDefPtr;
typedef std::shared_ptr<CTexture> CTexturePtr;

// Model flags.
enum
{
	MODEL_CASTS_SHADOWS = 1,
	// The animation plays once and holds its last frame.
	MODEL_NOLOOPANIM = 2,
	MODEL_SILHOUETTE_DISPLAY = 4,
	MODEL_SILHOUETTE_OCCLUDER = 8,
	// Set or cleared by the renderer's last model filter.
	MODEL_PASSED_FILTER = 16
};

class CModel : public CModelAbstract
{
	NONCOPYABLE(CModel);
public:
	struct Prop
	{
		Prop() : m_Point(nullptr), m_Model(nullptr), m_ObjectEntry(nullptr), m_Hidden(false) {}

		const SPropPoint* m_Point;
		CModelAbstract* m_Model;
		// The actor variation the prop was made from (not owned).
		CObjectEntry* m_ObjectEntry;
		bool m_Hidden;
	};

	explicit CModel(CSkeletonAnimManager& skeletonAnimManager);
	~CModel() override;

	CModel* ToCModel() override { return this; }

	// Releases everything and takes the definition; a skinned one gets its
	// bone matrices (identity) and inverse bind matrices.
	bool InitModel(const CModelDefPtr& modelDef);
	// Deletes the matrices and every prop, drops the definition and texture.
	void ReleaseData();

	void CalcBounds() override;
	CModelAbstract* Clone() const override;
	void SetDirtyRec(int flags) override;
	const CBound& GetBoundsRec() override;
	void SetTerrainDirty(ssize_t i0, ssize_t j0, ssize_t i1, ssize_t j1) override;
	void SetEntityVariable(const std::string& name, float value) override;
	void ValidatePosition() override;
	void InvalidatePosition() override;
	void SetPlayerID(int id) override;
	void SetShadingColor(const CColor& colour) override;
	// Always invalidates the position, also for an unchanged transform.
	void SetTransform(const CMatrix3D& transform) override;

	void SetTexture(const CTexturePtr& texture) { m_Texture = texture; }
	const CTexturePtr& GetTexture() const { return m_Texture; }
	void SetMaterial(const CMaterial& material) { m_Material = material; }
	CMaterial& GetMaterial() { return m_Material; }
	int GetFlags() const { return m_Flags; }
	void SetFlags(int flags) { m_Flags = flags; }
	// ORs the flags into this model and every model below it.
	void AddFlagsRec(int flags);
	const CModelDefPtr& GetModelDef() const { return m_pModelDef; }
	CSkeletonAnim* GetAnimation() const { return m_Anim; }
	float GetAnimTime() const { return m_AnimTime; }
	const std::vector<Prop>& GetProps() const { return m_Props; }
	std::vector<Prop>& GetProps() { return m_Props; }
	const CBound& GetObjectBounds() const { return m_ObjectBounds; }
	// B + D skinning matrices (null for a static model); valid only while the
	// position is.
	const CMatrix3D* GetAnimatedBoneMatrices() const;

	// A new animation record (owned by the caller) for the file, or null when
	// it cannot be loaded. actionPos and loadPos are fractions of the
	// animation, or -1 for none.
	CSkeletonAnim* BuildAnimation(const Path& fileName, const CStr8& name, float speed, float actionPos, float loadPos);
	// Whether anim was accepted; a refused one leaves the model without
	// animation. once: play once and hold the last frame.
	bool SetAnimation(CSkeletonAnim* anim, bool once = false);
	// Takes the source's animation and time (when the skeletons match, else
	// none) and its shadow flag.
	void CopyAnimationFrom(CModel* source);
	// Sets the animation time in milliseconds.
	void UpdateTo(float time);

	// Attaches model (owned from now on) at the point.
	void AddProp(const SPropPoint* point, CModelAbstract* model, CObjectEntry* objectEntry);
	// As AddProp, hidden, remembered as the ammunition prop.
	void AddAmmoProp(const SPropPoint* point, CModelAbstract* model, CObjectEntry* objectEntry);
	// At the ammunition point: show the ammunition prop and hide the others,
	// or the reverse.
	void ShowAmmoProp();
	void HideAmmoProp();
	// This model's ammunition prop, or the first one found depth first.
	CModelAbstract* FindFirstAmmoProp();

private:
	// Whether the animation's skeleton fits this model's; logs when not.
	bool AnimationFits(const CSkeletonAnim* anim) const;
	void CalcAnimatedObjectBounds(CBound& result);

	int m_Flags;
	CTexturePtr m_Texture;
	CMaterial m_Material;
	CModelDefPtr m_pModelDef;
	CBound m_ObjectBounds;
	CSkeletonAnim* m_Anim;
	float m_AnimTime;
	CMatrix3D* m_BoneMatrices;
	CMatrix3D* m_InverseBindBoneMatrices;
	std::vector<Prop> m_Props;
	const SPropPoint* m_AmmoPropPoint;
	size_t m_AmmoLoadedProp;
	CSkeletonAnimManager& m_SkeletonAnimManager;
	CBound m_BoundsRec;
};

#endif
