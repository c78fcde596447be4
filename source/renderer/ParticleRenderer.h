#ifndef INCLUDED_PARTICLERENDERER
#define INCLUDED_PARTICLERENDERER

/*
ParticleRenderer: the frame's particle emitters, updated once per frame,
sorted far to near from the view camera and drawn with the particle programs
(the renderer draws them only on the shader path; the solid program draws
them flat in the current colour for the edged display).

Each frame: Submit during scene collection, PrepareForRendering once (the
programs are loaded on first use on the shader path; every emitter is
updated and sorted on any path), any number of RenderParticles, EndFrame.
Emitters stay owned by their models or the particle manager; each draws
from its own ParticleVertexArray, which the renderer makes for the emitters
of its particle manager. Main thread only.
*/

#include <memory>
#include <vector>

#include "graphics/ParticleEmitter.h"
#include "renderer/VertexArray.h"

class CShaderProgram;
class CMatrix3D;

// An emitter's vertices in a dynamic vertex array of the buffer pool: four
// attributes, added in this order: position, axis, texture coordinates,
// colour.
class ParticleVertexArray : public IParticleVertexArray
{
public:
	explicit ParticleVertexArray(size_t vertices);

	size_t GetNumVertices() const override { return m_Array.GetNumVertices(); }
	SLayout GetLayout() const override;
	u8* GetBackingStore() override { return m_Array.GetBackingStore(); }
	const u8* GetBackingStore() const override { return m_Array.GetBackingStore(); }
	void Upload() override { m_Array.Upload(); }
	bool Bind(u8*& base) override;
	void Unbind() override { CVertexBuffer::Unbind(); }

	const VertexArray& GetArray() const { return m_Array; }

	// The particle manager's factory.
	static std::unique_ptr<IParticleVertexArray> Make(size_t vertices);

private:
	VertexArray::Attribute m_Position, m_Axis, m_UV, m_Color;
	VertexArray m_Array;
};

class ParticleRenderer
{
public:
	ParticleRenderer();
	~ParticleRenderer();

	void Submit(CParticleEmitter* emitter) { m_Emitters.push_back(emitter); }
	void PrepareForRendering();
	void EndFrame() { m_Emitters.clear(); }

	// Without a program nothing is drawn, and the GL state is left as after
	// drawing.
	void RenderParticles(bool solidColor = false);
	void RenderBounds();

	// Farther emitters (the squared length of their position in view space)
	// first; equal ones keep their submission order.
	static void SortEmitters(std::vector<CParticleEmitter*>& emitters, const CMatrix3D& view);

	const std::vector<CParticleEmitter*>& GetEmitters() const { return m_Emitters; }

private:
	std::shared_ptr<CShaderProgram> m_Shader;
	std::shared_ptr<CShaderProgram> m_ShaderSolid;
	bool m_Loaded;
	std::vector<CParticleEmitter*> m_Emitters;
};

#endif
