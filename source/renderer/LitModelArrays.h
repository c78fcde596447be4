#ifndef INCLUDED_LITMODELARRAYS
#define INCLUDED_LITMODELARRAYS

/*
The arrays of the CPU-lit vertex renderers (the fixed-function one and the
polygon sorter): per model, world-space positions with lit colours, rebuilt
together; per definition, the static texture coordinates. Both set their own
GL pointers; every model vertex renderer enables the streams of a pass with
EnableModelStreams.
*/

#include <vector>

#include "renderer/VertexArray.h"

class CModel;
class CModelDef;
class CVector3D;

// The client arrays of the streams (UV0 on texture unit 0), on or off.
void EnableModelStreams(int streamflags, bool enable);

struct SLitModelArray
{
	explicit SLitModelArray(size_t numVertices);

	// Positions, normals into the scratch (grown as needed) and colours from
	// them; uploaded.
	void Build(CModel* model, std::vector<CVector3D>& scratchNormals);
	// Binds the array and sets the vertex pointer, and the colour pointer for
	// STREAM_COLOR; false (nothing set) while it has no chunk.
	bool SetPointers(int streamflags);

	VertexArray::Attribute m_Position;
	VertexArray::Attribute m_Color;
	VertexArray m_Array;
};

struct SModelUVArray
{
	// Filled, uploaded and without a CPU copy.
	explicit SModelUVArray(const CModelDef& def);

	// Binds it as unit 0's texture coordinates; nothing without a chunk.
	void SetPointer();

	VertexArray::Attribute m_UV;
	VertexArray m_Array;
};

#endif
