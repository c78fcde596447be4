#ifndef INCLUDED_MODELABSTRACT
#define INCLUDED_MODELABSTRACT

/*
CModelAbstract: the base of every drawable that a unit can be made of (models,
decals, particle emitters). Besides the renderable object it knows the model it
is propped onto, whether its position is up to date, its player and its
shading colour.

Positions are brought up to date lazily: the simulation invalidates them when
an entity moves, and ValidatePosition recomputes the object (its parent first)
just before it is drawn or its bounds are read.
*/

#include <string>

#include "graphics/RenderableObject.h"
#include "kt/Overlay.h"

class CModel;
class CModelDecal;
class CModelParticleEmitter;

class CModelAbstract : public CRenderableObject
{
public:
	// No parent, position invalid, no player (-1), white shading.
	CModelAbstract();
	~CModelAbstract() override;

	void CalcBounds() override = 0;

	// A new object of the same kind and definition.
	virtual CModelAbstract* Clone() const = 0;

	// Each subclass returns itself from its own cast; the others give null.
	virtual CModel* ToCModel() { return nullptr; }
	virtual CModelDecal* ToCModelDecal() { return nullptr; }
	virtual CModelParticleEmitter* ToCModelParticleEmitter() { return nullptr; }

	// Flags the render data of this object and of all its props.
	virtual void SetDirtyRec(int flags) = 0;
	// The bounds of this object and its props; here just its own.
	virtual const CBound& GetBoundsRec() { return GetWorldBounds(); }
	// The terrain changed within the vertex rectangle (i0, j0)-(i1, j1).
	virtual void SetTerrainDirty(ssize_t i0, ssize_t j0, ssize_t i1, ssize_t j1) = 0;
	// A named value of the owning entity (such as its health) changed.
	virtual void SetEntityVariable(const std::string& name, float value);

	virtual void ValidatePosition() = 0;
	virtual void InvalidatePosition() = 0;

	virtual void SetPlayerID(int id) { m_PlayerID = id; }
	virtual int GetPlayerID() const { return m_PlayerID; }
	virtual void SetShadingColor(const CColor& colour) { m_ShadingColor = colour; }
	virtual CColor GetShadingColor() const { return m_ShadingColor; }

	// The model this object is attached to as a prop, or null.
	CModelAbstract* m_Parent;
	// Whether the position has been brought up to date.
	bool m_PositionValid;

protected:
	// The common start of ValidatePosition: true when nothing is left to do,
	// because the position is valid or the stale parent (validating its props,
	// this one among them) did it.
	bool ValidateThroughParent();

	int m_PlayerID;
	CColor m_ShadingColor;
};

#endif
