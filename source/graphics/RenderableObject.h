#ifndef INCLUDED_RENDERABLEOBJECT
#define INCLUDED_RENDERABLEOBJECT

/*
CRenderableObject: the base of everything the renderer draws (terrain patches
and the model family). It holds the world transform with its inverse, the
world-space bounds computed on demand, and the renderer's own data for the
object.

Scene changes reach the renderer only through the update flags of that data:
the scene sets them, only the renderer clears them (when it rebuilds its
vertex and index arrays). An object without render data has nothing to flag;
the renderer builds the data, fully up to date, on first use.
*/

#include "maths/Bound.h"
#include "maths/Matrix3D.h"

// Pending update flags of CRenderData::m_UpdateFlags.
enum
{
	DIRTY_VERTICES = 2,	// positions or heights changed
	DIRTY_INDICES = 4,	// tile textures or priorities changed
	DIRTY_LIGHTING = 16	// the light environment or the render path changed
};

// The renderer's per-object data; subclassed by the renderer.
class CRenderData
{
public:
	CRenderData() : m_UpdateFlags(0) {}
	virtual ~CRenderData() {}

	int m_UpdateFlags;
};

class CRenderableObject
{
public:
	// Identity transform, empty and invalid bounds, no render data.
	CRenderableObject();
	// Deletes the render data.
	virtual ~CRenderableObject();

	CRenderableObject(const CRenderableObject&) = delete;
	CRenderableObject& operator=(const CRenderableObject&) = delete;

	// A transform equal element by element to the current one changes
	// nothing; any other replaces it, recomputes the inverse, flags the render
	// data with DIRTY_VERTICES and invalidates the bounds.
	virtual void SetTransform(const CMatrix3D& transform);
	// Recomputes m_Bounds in world space.
	virtual void CalcBounds() = 0;

	const CMatrix3D& GetTransform() const { return m_Transform; }
	const CMatrix3D& GetInvTransform() const { return m_InvTransform; }

	// The world bounds, recomputed first when they are invalid.
	const CBound& GetWorldBounds()
	{
		if (!m_BoundsValid)
		{
			CalcBounds();
			m_BoundsValid = true;
		}
		return m_Bounds;
	}
	void InvalidateBounds() { m_BoundsValid = false; }

	CRenderData* GetRenderData() const { return m_RenderData; }
	// Takes ownership; any previous data is deleted.
	void SetRenderData(CRenderData* renderData);

protected:
	CBound m_Bounds;
	CMatrix3D m_Transform;
	CMatrix3D m_InvTransform;
	CRenderData* m_RenderData;

private:
	bool m_BoundsValid;
};

#endif
