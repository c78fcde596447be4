#ifndef INCLUDED_PATCHRDATA
#define INCLUDED_PATCHRDATA

/*
CPatchRData: the renderer's data of one terrain patch, hung on the patch as
its render data: the base layer (each tile once, with its own texture), the
blend layers that soften texture borders, and the skirts that close the map
along its edges, all in chunks of the vertex pool.

Any pending update flag rebuilds everything (Update), so a texture, height or
lighting change is seen at the next submission. Base and blend indices are
absolute vertex numbers of the pool buffer, so the static draw routines can
draw every patch of one buffer after one set of vertex pointers; they batch
many patches by texture and buffer to keep binds per frame near one per
texture and buffer pair. Batches are built on the heap for each draw, so a
large map never runs out of a fixed pool inside the frame.

Main thread only.
*/

#include <map>
#include <utility>
#include <vector>

#include "graphics/Color.h"
#include "graphics/RenderableObject.h"
#include "lib/ogl.h"
#include "maths/Bound.h"
#include "maths/Vector3D.h"
#include "renderer/VertexBuffer.h"
#include "renderer/WaterSurface.h"

class CPatch;
class CTerrainTextureEntry;

class CPatchRData : public CRenderData
{
public:
	explicit CPatchRData(CPatch* patch);
	~CPatchRData() override;

	// Rebuilds everything when an update flag is set, and clears the flags.
	void Update();

	// The base layers of the patches, batched by texture and buffer.
	static void RenderBases(const std::vector<CPatchRData*>& patches);
	// The blend layers; the caller binds the composite alpha map to unit 1.
	static void RenderBlends(const std::vector<CPatchRData*>& patches);
	// Positions, and the streams asked for, of every patch (untextured).
	static void RenderStreams(const std::vector<CPatchRData*>& patches, int streamflags);

	void RenderSides();
	// The water surface over the patch, with the vertex and colour arrays
	// enabled by the caller; nothing without water.
	void RenderWater();
	void RenderOutline();
	void RenderPriorities();

	CPatch* GetPatch() { return m_Patch; }

	struct SSplat
	{
		CTerrainTextureEntry* m_Texture;
		size_t m_IndexStart;
		size_t m_IndexCount;
	};

	struct SBaseVertex
	{
		CVector3D m_Position;
		SColor4ub m_DiffuseColor;
		float m_UVs[2];
		u8 m_Padding[8];
	};

	struct SSideVertex
	{
		CVector3D m_Position;
		u8 m_Padding[4];
	};

	struct SBlendVertex
	{
		CVector3D m_Position;
		SColor4ub m_DiffuseColor;
		float m_UVs[2];
		float m_AlphaUVs[2];
	};

	// The draws of one index buffer: counts and first-index addresses.
	struct SDrawList
	{
		std::vector<GLsizei> counts;
		std::vector<u8*> addresses;
	};
	typedef std::map<CVertexBuffer*, SDrawList> IndexBufferBatches;

	// One texture's blend layers of many patches, by vertex buffer in the
	// order first met, then by index buffer.
	struct SBlendBatch
	{
		CTerrainTextureEntry* m_Texture;
		std::vector<std::pair<CVertexBuffer*, IndexBufferBatches>> m_Batches;
	};

	// The batches RenderBlends draws, in order: every patch's layers keep
	// their order while layers of one texture from many patches share one.
	static std::vector<SBlendBatch> ComputeBlendBatches(const std::vector<CPatchRData*>& patches);

	const std::vector<SSplat>& GetSplats() const { return m_Splats; }
	const std::vector<SSplat>& GetBlendSplats() const { return m_BlendSplats; }
	const CVertexBuffer::VBChunk* GetSides() const { return m_VBSides; }
	const CVertexBuffer::VBChunk* GetBlendVertices() const { return m_VBBlends; }
	const CVertexBuffer::VBChunk* GetWaterVertices() const { return m_VBWater; }
	const CVertexBuffer::VBChunk* GetWaterIndices() const { return m_VBWaterIndices; }
	// World-space bounds of the water surface; empty without water.
	const CBound& GetWaterBounds() const { return m_WaterBounds; }

	typedef ::SWaterVertex SWaterVertex;

private:
	void Build();
	void BuildVertices();
	void BuildSides();
	void BuildSide(std::vector<SSideVertex>& strip, int side);
	void BuildIndices();
	void BuildBlends();
	void BuildWater();
	void AddBlend(std::vector<SBlendVertex>& vertices, std::vector<u16>& indices, u16 i, u16 j, u8 shape);

	CPatch* m_Patch;
	CVertexBuffer::VBChunk* m_VBSides;
	CVertexBuffer::VBChunk* m_VBBase;
	CVertexBuffer::VBChunk* m_VBBaseIndices;
	CVertexBuffer::VBChunk* m_VBBlends;
	CVertexBuffer::VBChunk* m_VBBlendIndices;
	CVertexBuffer::VBChunk* m_VBWater;
	CVertexBuffer::VBChunk* m_VBWaterIndices;
	CBound m_WaterBounds;
	std::vector<SSplat> m_Splats;
	std::vector<SSplat> m_BlendSplats;
};

#endif
