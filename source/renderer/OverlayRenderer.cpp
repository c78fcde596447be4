#include "renderer/OverlayRenderer.h"

#include <cmath>
#include <limits>

#include "graphics/Camera.h"
#include "graphics/Overlay.h"
#include "graphics/RenderableObject.h"
#include "graphics/ShaderManager.h"
#include "graphics/Terrain.h"
#include "graphics/TextureManager.h"
#include "kt/Profile.h"
#include "lib/debug.h"
#include "lib/ogl.h"
#include "renderer/RenderModifiers.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBufferManager.h"

namespace
{
	OverlayRenderer::WaterLevelQuery g_WaterLevelQuery;

	// The band's geometry in two chunks of the vertex pool; the indices are
	// absolute within the vertex buffer.
	class CTexturedLineRData : public CRenderData
	{
	public:
		CTexturedLineRData() : m_VB(nullptr), m_VBIndices(nullptr) {}
		~CTexturedLineRData() override { Release(); }

		void Update(const SOverlayTexturedLine& line);
		void Release()
		{
			if (m_VB)
				g_VBMan.Release(m_VB);
			if (m_VBIndices)
				g_VBMan.Release(m_VBIndices);
			m_VB = m_VBIndices = nullptr;
		}

		CVertexBuffer::VBChunk* m_VB;
		CVertexBuffer::VBChunk* m_VBIndices;
	};

	void CTexturedLineRData::Update(const SOverlayTexturedLine& line)
	{
		Release();

		std::vector<OverlayRenderer::SVertex> vertices;
		std::vector<u16> indices;
		OverlayRenderer::BuildTexturedLine(line, vertices, indices);
		if (vertices.empty())
			return;

		m_VB = g_VBMan.Allocate(sizeof(OverlayRenderer::SVertex), vertices.size(), GL_STATIC_DRAW, GL_ARRAY_BUFFER);
		if (!m_VB)
			return;
		m_VB->m_Owner->UpdateChunkVertices(m_VB, vertices.data());
		for (u16& index : indices)
			index = u16(index + m_VB->m_Index);
		m_VBIndices = g_VBMan.Allocate(sizeof(u16), indices.size(), GL_STATIC_DRAW, GL_ELEMENT_ARRAY_BUFFER);
		if (!m_VBIndices)
		{
			Release();
			return;
		}
		m_VBIndices->m_Owner->UpdateChunkVertices(m_VBIndices, indices.data());
	}
}

void OverlayRenderer::SetWaterLevelQuery(const WaterLevelQuery& query)
{
	g_WaterLevelQuery = query;
}

void OverlayRenderer::BuildTexturedLine(const SOverlayTexturedLine& line, std::vector<SVertex>& vertices, std::vector<u16>& indices)
{
	vertices.clear();
	indices.clear();
	const size_t n = line.m_Coords.size() / 2;
	ENSURE(n >= 1);
	if (n == 0)
		return;

	const float* coords = line.m_Coords.data();
	const float water = g_WaterLevelQuery ? g_WaterLevelQuery(coords[2 * (n - 1)], coords[2 * (n - 1) + 1])
		: -std::numeric_limits<float>::infinity();

	std::vector<CVector3D> points(n);
	std::vector<bool> underWater(n);
	for (size_t i = 0; i < n; ++i)
	{
		const float x = coords[2 * i];
		const float z = coords[2 * i + 1];
		const float ground = line.m_Terrain ? line.m_Terrain->GetExactGroundLevel(x, z) : 0.f;
		underWater[i] = ground < water;
		points[i] = CVector3D(x, std::max(ground, water), z);
	}

	vertices.reserve(2 * n);
	indices.reserve(2 * n + 2);
	for (size_t i = 0; i < n; ++i)
	{
		const CVector3D& p0 = points[(i + n - 1) % n];
		const CVector3D& p1 = points[i];
		const CVector3D& p2 = points[(i + 1) % n];

		CVector3D normal(0.f, 1.f, 0.f);
		if (!underWater[i] && line.m_Terrain)
			normal = line.m_Terrain->CalcExactNormal(p1.X, p1.Z);

		const CVector3D a = (p1 - p0).Normalized();
		const CVector3D b = (p2 - p1).Normalized();
		const CVector3D s = a + b;
		CVector3D offset = s.Cross(normal);
		const CVector3D q = b.Cross(normal);
		const float d = offset.Dot(q);
		// The mitre keeps the half-width equal to the thickness on both segments.
		if (std::fabs(d) > 0.000001f)
			offset = offset * (line.m_Thickness / d);

		const i16 v = i16(i % 2);
		const CVector3D lift = normal * 0.2f;
		const CVector3D left = p1 + offset + lift;
		const CVector3D right = p1 - offset + lift;
		vertices.push_back(SVertex{ { left.X, left.Y, left.Z }, { 0, v } });
		indices.push_back(u16(vertices.size() - 1));
		vertices.push_back(SVertex{ { right.X, right.Y, right.Z }, { 1, v } });
		indices.push_back(u16(vertices.size() - 1));
	}
	// Closed onto the first pair, even for an open path.
	indices.push_back(0);
	indices.push_back(1);
}

void OverlayRenderer::Submit(SOverlayLine* line)
{
	ENSURE(line->m_Coords.size() % 3 == 0);
	m_Lines.push_back(line);
}

void OverlayRenderer::Submit(SOverlayTexturedLine* line)
{
	if (line->m_Coords.empty())
		return;
	ENSURE(line->m_Coords.size() % 2 == 0);
	m_TexturedLines.push_back(line);
}

void OverlayRenderer::Submit(SOverlaySprite* sprite)
{
	m_Sprites.push_back(sprite);
}

void OverlayRenderer::PrepareForRendering()
{
	PROFILE("prepare overlays");

	for (SOverlayTexturedLine* line : m_TexturedLines)
	{
		if (line->m_RenderData)
			continue;
		std::shared_ptr<CTexturedLineRData> data = std::make_shared<CTexturedLineRData>();
		data->Update(*line);
		line->m_RenderData = data;
	}
}

void OverlayRenderer::EndFrame()
{
	m_Lines.clear();
	m_TexturedLines.clear();
	m_Sprites.clear();
}

void OverlayRenderer::RenderOverlaysBeforeWater()
{
	PROFILE("render overlays (before water)");

	glDisable(GL_TEXTURE_2D);
	glEnable(GL_BLEND);
	for (const SOverlayLine* line : m_Lines)
	{
		if (line->m_Coords.empty())
			continue;
		ENSURE(line->m_Coords.size() % 3 == 0);
		glColor4f(line->m_Color.r, line->m_Color.g, line->m_Color.b, line->m_Color.a);
		glLineWidth(float(line->m_Thickness));
		glInterleavedArrays(GL_V3F, 3 * sizeof(float), line->m_Coords.data());
		glDrawArrays(GL_LINE_STRIP, 0, GLsizei(line->m_Coords.size() / 3));
	}
	glDisableClientState(GL_VERTEX_ARRAY);
	glLineWidth(1.f);
	glDisable(GL_BLEND);
}

void OverlayRenderer::RenderOverlaysAfterWater()
{
	if (m_TexturedLines.empty())
		return;
	PROFILE("render overlays (after water)");

	const bool shaderPath = CRenderer::IsInitialised() && g_Renderer.GetRenderPath() == CRenderer::RENDERPATH_SHADER;
	std::shared_ptr<CShaderProgram> shader;
	if (CRenderer::IsInitialised())
		shader = g_Renderer.GetShaderManager().LoadProgram(shaderPath ? "overlayline" : "fixed:overlayline", CShaderDefines());
	// Without its program the band would be drawn with whatever state is left.
	if (!shader)
		return;

	glEnable(GL_TEXTURE_2D);
	glEnable(GL_BLEND);
	glDepthMask(GL_FALSE);

	shader->Bind();
	const int streamflags = shader->GetStreamFlags();
	if (streamflags & CShaderProgram::STREAM_POS)
		glEnableClientState(GL_VERTEX_ARRAY);
	if (streamflags & CShaderProgram::STREAM_UV0)
	{
		pglClientActiveTextureARB(GL_TEXTURE0);
		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	}
	if (streamflags & CShaderProgram::STREAM_UV1)
	{
		pglClientActiveTextureARB(GL_TEXTURE1);
		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	}

	BindSceneLOS(*shader);

	const bool skip = g_Renderer.m_SkipSubmit;
	for (const SOverlayTexturedLine* line : m_TexturedLines)
	{
		const CTexturedLineRData* data = static_cast<const CTexturedLineRData*>(line->m_RenderData.get());
		if (!data || !data->m_VB || !data->m_VBIndices)
			continue;

		shader->BindTexture("baseTex", line->m_TextureBase ? line->m_TextureBase->GetHandle() : Handle(0));
		shader->BindTexture("maskTex", line->m_TextureMask ? line->m_TextureMask->GetHandle() : Handle(0));
		shader->Uniform("objectColor", line->m_Color);

		const GLsizei stride = sizeof(SVertex);
		u8* base = data->m_VB->m_Owner->Bind();
		glVertexPointer(3, GL_FLOAT, stride, base + offsetof(SVertex, m_Position));
		if (streamflags & CShaderProgram::STREAM_UV0)
		{
			pglClientActiveTextureARB(GL_TEXTURE0);
			glTexCoordPointer(2, GL_SHORT, stride, base + offsetof(SVertex, m_UVs));
		}
		if (streamflags & CShaderProgram::STREAM_UV1)
		{
			pglClientActiveTextureARB(GL_TEXTURE1);
			glTexCoordPointer(2, GL_SHORT, stride, base + offsetof(SVertex, m_UVs));
		}

		u8* indexBase = data->m_VBIndices->m_Owner->Bind();
		const GLsizei count = GLsizei(data->m_VBIndices->m_Count);
		if (!skip)
			glDrawElements(GL_QUAD_STRIP, count, GL_UNSIGNED_SHORT, indexBase + sizeof(u16) * data->m_VBIndices->m_Index);
		g_Renderer.m_Stats.m_DrawCalls++;
		g_Renderer.m_Stats.m_OverlayTris += count - 2;
	}

	shader->Unbind();
	g_Renderer.BindTexture(2, 0);
	g_Renderer.BindTexture(1, 0);
	g_Renderer.BindTexture(0, 0);
	CVertexBuffer::Unbind();
	if (streamflags & CShaderProgram::STREAM_UV1)
	{
		pglClientActiveTextureARB(GL_TEXTURE1);
		glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	}
	pglClientActiveTextureARB(GL_TEXTURE0);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glDisableClientState(GL_VERTEX_ARRAY);
	glDepthMask(GL_TRUE);
	glDisable(GL_BLEND);
}

void OverlayRenderer::RenderForegroundOverlays(const CCamera& camera)
{
	PROFILE("render overlays (fg)");

	glEnable(GL_TEXTURE_2D);
	glEnable(GL_BLEND);
	glDisable(GL_DEPTH_TEST);

	const CVector3D right = -camera.m_Orientation.GetLeft();
	const CVector3D up = camera.m_Orientation.GetUp();
	glColor4f(1.f, 1.f, 1.f, 1.f);

	for (const SOverlaySprite* sprite : m_Sprites)
	{
		if (sprite->m_Texture)
			sprite->m_Texture->Bind(0);
		const CVector3D corners[4] = {
			sprite->m_Position + right * sprite->m_X0 + up * sprite->m_Y0,
			sprite->m_Position + right * sprite->m_X1 + up * sprite->m_Y0,
			sprite->m_Position + right * sprite->m_X1 + up * sprite->m_Y1,
			sprite->m_Position + right * sprite->m_X0 + up * sprite->m_Y1
		};
		const float uvs[4][2] = { { 0.f, 0.f }, { 1.f, 0.f }, { 1.f, 1.f }, { 0.f, 1.f } };
		glBegin(GL_QUADS);
		for (int i = 0; i < 4; ++i)
		{
			glTexCoord2fv(uvs[i]);
			glVertex3f(corners[i].X, corners[i].Y, corners[i].Z);
		}
		glEnd();
	}

	glDisableClientState(GL_VERTEX_ARRAY);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glEnable(GL_DEPTH_TEST);
	glDisable(GL_BLEND);
	glDisable(GL_TEXTURE_2D);
}
