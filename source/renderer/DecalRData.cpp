/*
 * Builds and draws the mesh that lays a decal over the terrain. BuildArrays samples the terrain at
 * each grid vertex in the decal's extents, writes position, lit colour and texture coordinates,
 * and then indexes two triangles per tile. The constructor builds at once, Update repeats the
 * build when update flags are set, and Render draws whatever was last uploaded. Changes to the
 * terrain, the light or the water therefore show only after a rebuild.
 */
#include "renderer/DecalRData.h"

#include <algorithm>

#include "graphics/Color.h"
#include "graphics/LightEnv.h"
#include "graphics/ModelDecal.h"
#include "graphics/ShaderProgram.h"
#include "graphics/Terrain.h"
#include "graphics/TextureManager.h"
#include "kt/Profile.h"
#include "lib/ogl.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"
#include "renderer/WaterManager.h"

// The attributes have to be registered before BuildArrays, which lays the array out and takes
// iterators from them.
CDecalRData::CDecalRData(CModelDecal* decal) : m_Decal(decal), m_Array(GL_STATIC_DRAW), m_IndexArray(GL_STATIC_DRAW)
{
	m_Position.type = GL_FLOAT;
	m_Position.elems = 3;
	m_Array.AddAttribute(&m_Position);
	m_DiffuseColor.type = GL_UNSIGNED_BYTE;
	m_DiffuseColor.elems = 4;
	m_Array.AddAttribute(&m_DiffuseColor);
	m_UV.type = GL_FLOAT;
	m_UV.elems = 2;
	m_Array.AddAttribute(&m_UV);
	BuildArrays();
}

void CDecalRData::Update()
{
	if (m_UpdateFlags == 0)
		return;
	BuildArrays();
	m_UpdateFlags = 0;
}

void CDecalRData::BuildArrays()
{
	PROFILE("decal build");

	ssize_t i0, j0, i1, j1;
	m_Decal->CalcVertexExtents(i0, j0, i1, j1);
	const CTerrain& terrain = *m_Decal->m_Terrain;
	const SDecal& decal = m_Decal->m_Decal;
	const WaterManager* water = CRenderer::IsInitialised() ? g_Renderer.m_WaterManager : nullptr;
	const bool onWater = decal.m_Floating && water && water->m_RenderWater;
	const bool shaderPath = CRenderer::IsInitialised() && g_Renderer.GetRenderPath() == CRenderer::RENDERPATH_SHADER;
	// Without a renderer a default light is used. The reference keeps the resulting temporary
	// alive until the method returns.
	const CLightEnv& light = CRenderer::IsInitialised() ? g_Renderer.GetLightEnv() : CLightEnv();
	const CMatrix3D& toLocal = m_Decal->GetInvTransform();

	// The extents are inclusive vertex indices, hence the + 1; the tile counts below go without
	// it.
	m_Array.SetNumVertices((i1 - i0 + 1) * (j1 - j0 + 1));
	m_Array.Layout();
	VertexArrayIterator<CVector3D> position = m_Position.GetIterator<CVector3D>();
	VertexArrayIterator<SColor4ub> colour = m_DiffuseColor.GetIterator<SColor4ub>();
	VertexArrayIterator<float[2]> uv = m_UV.GetIterator<float[2]>();
	for (ssize_t j = j0; j <= j1; ++j)
		for (ssize_t i = i0; i <= i1; ++i, ++position, ++colour, ++uv)
		{
			CVector3D pos;
			terrain.CalcPosition(i, j, pos);
			if (onWater)
				pos.Y = std::max(pos.Y, water->m_WaterHeight);
			*position = pos;

			CVector3D normal;
			terrain.CalcNormal(i, j, normal);
			*colour = light.EvaluateDiffuse(normal, !shaderPath);

			// Moves the point into the decal's frame to get its texture coordinates. With size 8
			// and no offset, local X from -4 to 4 gives u from 0 to 1, while local Z from -4 to 4
			// gives v from 1 down to 0.
			const CVector3D local = toLocal.Transform(pos);
			(*uv)[0] = (local.X - decal.m_OffsetX) / decal.m_SizeX + 0.5f;
			(*uv)[1] = 0.5f - (local.Z - decal.m_OffsetZ) / decal.m_SizeZ;
		}
	m_Array.Upload();
	m_Array.FreeBackingStore();

	const ssize_t w = i1 - i0 + 1;
	m_IndexArray.SetNumVertices((i1 - i0) * (j1 - j0) * 6);
	m_IndexArray.Layout();
	VertexArrayIterator<u16> index = m_IndexArray.GetIterator();
	for (ssize_t r = 0; r < j1 - j0; ++r)
		for (ssize_t c = 0; c < i1 - i0; ++c)
		{
			// The corners of one tile, numbered row by row from the array's own first vertex. For
			// example, w = 4, r = 1, c = 2 gives a = 6, b = 7, cc = 10 and d = 11.
			const u16 a = u16(r * w + c), b = u16(a + 1), cc = u16(a + w), d = u16(a + w + 1);
			// The first order splits the tile along a-d, the second along b-cc. The choice has to
			// follow the terrain's own diagonal, or the decal would cut into uneven ground or
			// float above it.
			const u16 quad[2][6] = { { a, b, d, d, cc, a }, { a, b, cc, b, d, cc } };
			for (u16 k : quad[terrain.GetTriangulationDir(i0 + c, j0 + r)])
				*index++ = k;
		}
	m_IndexArray.Upload();
	m_IndexArray.FreeBackingStore();
}

void CDecalRData::Render(const std::shared_ptr<CShaderProgram>& shader)
{
	if (m_Decal->m_Decal.m_Texture)
		m_Decal->m_Decal.m_Texture->Bind(0);
	u8* base = m_Array.Bind();
	u8* indices = m_IndexArray.Bind();
	if (!m_Array.GetChunk() || !m_IndexArray.GetChunk())
		return;

	const CColor shading = m_Decal->GetShadingColor();
	if (shader)
		shader->Uniform("shadingColor", shading);
	else
		glColor3f(shading.r, shading.g, shading.b);

	const GLsizei stride = GLsizei(m_Array.GetStride());
	// The pointers start at this array's place in the bound buffer, which is why the indices can
	// count from 0.
	glVertexPointer(3, GL_FLOAT, stride, OffsetAddress(base, m_Position.offset));
	glColorPointer(4, GL_UNSIGNED_BYTE, stride, OffsetAddress(base, m_DiffuseColor.offset));
	glTexCoordPointer(2, GL_FLOAT, stride, OffsetAddress(base, m_UV.offset));

	const size_t count = m_IndexArray.GetNumVertices();
	// m_SkipSubmit leaves out only the GL draw; the state is still set and the statistics still
	// count it.
	if (!g_Renderer.m_SkipSubmit)
		glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_SHORT, indices);
	g_Renderer.m_Stats.m_DrawCalls++;
	g_Renderer.m_Stats.m_TerrainTris += count / 3;
	CVertexBuffer::Unbind();
}
