/*
 * Keeps emitter vertices in pool buffers and draws the frame's emitters in one pass. Preparation
 * loads the programs, lets each emitter refresh its vertex data and sorts the shared list by
 * distance from the view camera. Drawing then walks that list as it stands, so far particles are
 * blended first and near ones over them. It sets up the GL state the emitters share, while each
 * emitter binds its own array and issues its own draw.
 */
#include "renderer/ParticleRenderer.h"

#include <algorithm>

#include "graphics/Camera.h"
#include "graphics/ParticleEmitter.h"
#include "graphics/ShaderManager.h"
#include "kt/Profile.h"
#include "lib/ogl.h"
#include "renderer/Renderer.h"
#include "renderer/VertexBuffer.h"

ParticleVertexArray::ParticleVertexArray(size_t vertices) : m_Array(GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER)
{
	// The array gets pointers to the members, and GetLayout later reads the offsets from those
	// same members, so they must live as long as m_Array. All four are added before Layout.
	const struct
	{
		VertexArray::Attribute* attribute;
		GLenum type;
		size_t elems;
	} attributes[] = { { &m_Position, GL_FLOAT, 3 }, { &m_Axis, GL_FLOAT, 2 }, { &m_UV, GL_FLOAT, 2 }, { &m_Color, GL_UNSIGNED_BYTE, 4 } };
	for (const auto& a : attributes)
	{
		a.attribute->type = a.type;
		a.attribute->elems = a.elems;
		m_Array.AddAttribute(a.attribute);
	}
	m_Array.SetNumVertices(vertices);
	m_Array.Layout();
}

IParticleVertexArray::SLayout ParticleVertexArray::GetLayout() const
{
	return SLayout{ m_Array.GetStride(), m_Position.offset, m_Axis.offset, m_UV.offset, m_Color.offset };
}

bool ParticleVertexArray::Bind(u8*& base)
{
	// An array too large for a pool buffer got no chunk at its upload.
	if (!m_Array.GetChunk())
		return false;
	base = m_Array.Bind();
	return true;
}

std::unique_ptr<IParticleVertexArray> ParticleVertexArray::Make(size_t vertices)
{
	return std::make_unique<ParticleVertexArray>(vertices);
}

ParticleRenderer::ParticleRenderer() : m_Loaded(false)
{
}

ParticleRenderer::~ParticleRenderer()
{
}

void ParticleRenderer::SortEmitters(std::vector<CParticleEmitter*>& emitters, const CMatrix3D& view)
{
	// View space has the camera at its origin, so squared lengths compare distances without a
	// root: (0, 0, 10) and (3, 0, 4) give 100 and 25, and the first is drawn first.
	std::stable_sort(emitters.begin(), emitters.end(), [&view](const CParticleEmitter* a, const CParticleEmitter* b) {
		return view.Transform(a->GetPosition()).LengthSquared() > view.Transform(b->GetPosition()).LengthSquared();
	});
}

void ParticleRenderer::PrepareForRendering()
{
	PROFILE("prepare particles");

	// The programs only exist on the shader path; elsewhere asking would log
	// a failure every session for a pass that never draws.
	if (!m_Loaded && g_Renderer.GetRenderPath() == CRenderer::RENDERPATH_SHADER)
	{
		m_Shader = g_Renderer.GetShaderManager().LoadProgram("particle", CShaderDefines());
		m_ShaderSolid = g_Renderer.GetShaderManager().LoadProgram("particle_solid", CShaderDefines());
		// Set whether or not the programs came back, so a failed load is not tried again each
		// frame.
		m_Loaded = true;
	}

	{
		PROFILE("update emitters");
		for (CParticleEmitter* emitter : m_Emitters)
			emitter->UpdateArrayData();
	}
	{
		PROFILE("sort emitters");
		CMatrix3D view;
		g_Renderer.m_ViewCamera.m_Orientation.GetInverse(view);
		SortEmitters(m_Emitters, view);
	}
}

void ParticleRenderer::RenderParticles(bool solidColor)
{
	const std::shared_ptr<CShaderProgram>& shader = solidColor ? m_ShaderSolid : m_Shader;
	if (shader)
		shader->Bind();

	// The solid pass leaves blending and the colour array off, so the current colour covers whole
	// particles.
	if (!solidColor)
		glEnable(GL_BLEND);
	// Without depth writes a particle cannot hide another one that is drawn after it.
	glDepthMask(GL_FALSE);
	// A corner order that faces away from the camera must not hide the
	// particle: both faces of a billboard are the same.
	glDisable(GL_CULL_FACE);

	// Each emitter binds its own array's buffer (none for vertices kept in
	// client memory).
	CVertexBuffer::Unbind();
	glEnableClientState(GL_VERTEX_ARRAY);
	if (!solidColor)
		glEnableClientState(GL_COLOR_ARRAY);
	pglClientActiveTextureARB(GL_TEXTURE1);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	pglClientActiveTextureARB(GL_TEXTURE0);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);

	if (shader)
	{
		CRenderer::Stats& stats = g_Renderer.m_Stats;
		for (CParticleEmitter* emitter : m_Emitters)
		{
			emitter->Bind();
			stats.m_DrawCalls += emitter->RenderArray();
			stats.m_Particles += emitter->GetParticles().size();
		}
	}

	// Runs for both passes: disabling an array that was never enabled has no effect in GL. Unit 0
	// is left as the active one.
	pglBlendEquationEXT(GL_FUNC_ADD);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	pglClientActiveTextureARB(GL_TEXTURE1);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	pglClientActiveTextureARB(GL_TEXTURE0);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_VERTEX_ARRAY);
	glDisable(GL_BLEND);
	glDepthMask(GL_TRUE);
	glEnable(GL_CULL_FACE);

	if (shader)
		shader->Unbind();
}

void ParticleRenderer::RenderBounds()
{
	for (CParticleEmitter* emitter : m_Emitters)
	{
		const CBound bounds = emitter->m_Type->CalculateBounds(emitter->GetPosition(), emitter->GetParticleBounds());
		bounds.Render();
	}
}
