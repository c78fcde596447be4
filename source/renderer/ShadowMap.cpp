/*
 * Draws the scene's depth as seen along the light into a texture and keeps the matrix that looks
 * it up from world positions. In a frame, SetupFrame fixes the light's axes and empties the bound,
 * AddShadowedBound grows it, BeginRender fits the matrices and redirects drawing, and EndRender
 * puts the state back. The order matters, since the bounds are stored in the light space that
 * SetupFrame sets up. A texture name of zero doubles as the request to build the GL objects again
 * at the next SetupFrame.
 */
#include "renderer/ShadowMap.h"

#include <algorithm>
#include <cmath>

#include "graphics/Camera.h"
#include "kt/CLogger.h"
#include "kt/Profile.h"
#include "maths/Frustum.h"
#include "renderer/Renderer.h"

namespace
{
	std::function<GLenum(GLenum)> g_FramebufferStatusHook;

	// The smallest power of two not below n: 1024 stays 1024, 1025 gives 2048, and zero gives 1.
	int RoundUpToPowerOfTwo(int n)
	{
		int p = 1;
		while (p < n)
			p *= 2;
		return p;
	}

	const char* DepthFormatName(int bits)
	{
		switch (bits)
		{
		case 16: return "DEPTH_COMPONENT16";
		case 24: return "DEPTH_COMPONENT24";
		case 32: return "DEPTH_COMPONENT32";
		default: return "DEPTH_COMPONENT";
		}
	}

	// Other values, including the initial 0, take the unsized format, which leaves the precision
	// to the driver.
	GLint DepthFormat(int bits)
	{
		switch (bits)
		{
		case 16: return GL_DEPTH_COMPONENT16;
		case 24: return GL_DEPTH_COMPONENT24;
		case 32: return GL_DEPTH_COMPONENT32;
		default: return GL_DEPTH_COMPONENT;
		}
	}
}

struct ShadowMapInternals
{
	int DepthTextureBits = 0;
	GLuint Framebuffer = 0;
	GLuint Texture = 0;
	int Width = 0;
	int Height = 0;
	// The part of the texture that is drawn into. CreateTexture makes it the whole texture, but
	// the viewport and the matrices treat it separately.
	int EffectiveWidth = 0;
	int EffectiveHeight = 0;
	CMatrix3D LightProjection;
	CMatrix3D LightTransform;
	CMatrix3D TextureMatrix;
	CMatrix3D InvLightTransform;
	// In light space. FitMatrices clips and rounds it in place, so its meaning changes at
	// BeginRender.
	CBound ShadowBound;
	CCamera LightspaceCamera;
	// Colour attachment for the framebuffer; zero when the alpha fix option is off.
	GLuint DummyTexture = 0;
	float FilterOffsets[8] = {};

	void DeleteGLObjects()
	{
		if (Texture)
			glDeleteTextures(1, &Texture);
		if (DummyTexture)
			glDeleteTextures(1, &DummyTexture);
		if (Framebuffer)
			pglDeleteFramebuffersEXT(1, &Framebuffer);
		// Zero names allow a repeated call and make SetupFrame build everything again.
		Texture = DummyTexture = Framebuffer = 0;
	}
};

ShadowMap::ShadowMap() : m(new ShadowMapInternals)
{
	m->LightProjection.SetIdentity();
	m->LightTransform.SetIdentity();
	m->TextureMatrix.SetIdentity();
	m->InvLightTransform.SetIdentity();
	m->ShadowBound.SetEmpty();
}

ShadowMap::~ShadowMap()
{
	m->DeleteGLObjects();
	delete m;
}

void ShadowMap::SetFramebufferStatusHook(const std::function<GLenum(GLenum)>& hook)
{
	g_FramebufferStatusHook = hook;
}

void ShadowMap::ComputeTextureSize(int sizeSetting, int windowWidth, int windowHeight, int maxTextureSize,
	int& width, int& height)
{
	// A set size is taken as it is for both sides. With 0, a 1024x768 window gives 1024x1024, and
	// a texture limit of 512 cuts that to 512x512. A limit of zero or less means no limit.
	if (sizeSetting != 0)
		width = height = sizeSetting;
	else
	{
		width = RoundUpToPowerOfTwo(windowWidth);
		height = RoundUpToPowerOfTwo(windowHeight);
	}
	if (maxTextureSize > 0)
	{
		width = std::min(width, maxTextureSize);
		height = std::min(height, maxTextureSize);
	}
}

void ShadowMap::ComputeFilterOffsets(int width, int height, float offsets[8])
{
	const float w = (float)width, h = (float)height;
	// Four x, y pairs in texture coordinates, where 1 / w is one texel. In texels they are (-0.4,
	// 1), (-1, -0.4), (0.4, -1) and (1, 0.4), each a quarter turn from the one before.
	const float values[8] = { -0.4f / w, 1.f / h, -1.f / w, -0.4f / h, 0.4f / w, -1.f / h, 1.f / w, 0.4f / h };
	std::copy(values, values + 8, offsets);
}

// The rows of the result are the light space axes: z runs along the light and x follows the view
// direction as far as it lies across the light. The last column puts the camera at the origin.
CMatrix3D ShadowMap::ComputeLightTransform(const CCamera& camera, const CVector3D& lightDir)
{
	CVector3D z = lightDir;
	z.Normalize();
	CVector3D x = camera.m_Orientation.GetIn();
	// Removes the part of the view direction that runs along the light. With light (0, -1, 0) and
	// view (0.6, -0.8, 0) the dot product is 0.8, leaving (0.6, 0, 0), which normalizes to (1, 0,
	// 0); y then becomes (0, 0, 1).
	x -= z * z.Dot(x);
	// Looking along the light, any axis across it will do.
	if (x.Length() < 0.001f)
	{
		x = CVector3D(1.f, 0.f, 0.f);
		x -= z * z.X;
	}
	x.Normalize();
	const CVector3D y = z.Cross(x);

	const CVector3D p = camera.m_Orientation.GetTranslation();
	return CMatrix3D(
		x.X, x.Y, x.Z, -x.Dot(p),
		y.X, y.Y, y.Z, -y.Dot(p),
		z.X, z.Y, z.Z, -z.Dot(p),
		0.f, 0.f, 0.f, 1.f);
}

void ShadowMap::SetupFrame(const CCamera& camera, const CVector3D& lightDir)
{
	// Built here on demand, because RecreateTexture and SetDepthTextureBits merely delete.
	if (!m->Texture)
		CreateTexture();

	m->LightTransform = ComputeLightTransform(camera, lightDir);
	m->LightTransform.GetInverse(m->InvLightTransform);
	m->ShadowBound.SetEmpty();

	m->LightspaceCamera = camera;
	// Moves the view frustum into light space, where FitMatrices clips the bound against it. The
	// frustum has to be updated after the orientation changes.
	m->LightspaceCamera.m_Orientation = m->LightTransform * camera.m_Orientation;
	m->LightspaceCamera.UpdateFrustum();
}

void ShadowMap::AddShadowedBound(const CBound& bound)
{
	CBound lightspace;
	bound.Transform(m->LightTransform, lightspace);
	m->ShadowBound += lightspace;
}

const CBound& ShadowMap::GetShadowedBound() const
{
	return m->ShadowBound;
}

void ShadowMap::FitMatrices()
{
	const float W = (float)m->EffectiveWidth, H = (float)m->EffectiveHeight;
	const float Wt = (float)m->Width, Ht = (float)m->Height;
	CBound& bound = m->ShadowBound;

	// Must be read before the clip, which can cut off the side nearest the light.
	const float minZ = bound[0].Z;
	bound.IntersectFrustumConservative(m->LightspaceCamera.GetFrustum());

	// Whole steps keep the map from swimming as the camera moves.
	bound[0].X = std::floor(bound[0].X / 16.f) * 16.f;
	// Rounding goes outwards, so the box never loses anything: a low edge of -5 becomes -16 and a
	// high edge of 37 becomes 48.
	bound[0].Y = std::floor(bound[0].Y / 16.f) * 16.f;
	bound[1].X = std::ceil(bound[1].X / 16.f) * 16.f;
	bound[1].Y = std::ceil(bound[1].Y / 16.f) * 16.f;
	// Casters between the sun and the view frustum still shadow what is in it.
	bound[0].Z = minZ - 2.f;

	const CVector3D& lo = bound[0];
	const CVector3D& hi = bound[1];
	// Scales the box to the clip range, which is 2 wide: an extent of 64 gives 0.03125. Extents
	// below 1 count as 1, so a flat box does not divide by zero.
	const float sx = 2.f / std::max(1.f, hi.X - lo.X);
	const float sy = 2.f / std::max(1.f, hi.Y - lo.Y);
	const float sz = 2.f / std::max(1.f, hi.Z - lo.Z);

	// Texel-aligned in light space, so that a moving camera does not make the
	// shadow edges crawl.
	const CVector3D translation = m->LightTransform.GetTranslation();
	// The divisor is the size of a texel in light space: an extent of 512 over 1024 texels gives
	// 0.5. Light space moves with the camera, so lo.X - translation.X is the box edge measured
	// from a fixed point. If that is 21.7, the offset is 0.2, and adding it leaves 21.5, a whole
	// number of texels, between that point and the edge.
	const float ox = (float)std::fmod((double)lo.X - translation.X, 2.0 / ((double)W * sx));
	const float oy = (float)std::fmod((double)lo.Y - translation.Y, 2.0 / ((double)H * sy));

	const float zBias = CRenderer::IsInitialised() ? g_Renderer.m_ShadowZBias : 0.02f;

	CMatrix3D& proj = m->LightProjection;
	proj.SetZero();
	proj[0] = sx;
	proj[12] = sx * (ox - (hi.X + lo.X) / 2.f);
	proj[5] = sy;
	proj[13] = sy * (oy - (hi.Y + lo.Y) / 2.f);
	proj[10] = sz;
	// The bias is in the projection but not in the lookup matrix below. Casters are thus stored
	// slightly farther from the light than they are looked up, which keeps lit surfaces from
	// shadowing themselves. Clip depth is halved when stored, so 0.02 becomes 0.01.
	proj[14] = -sz * (lo.Z + hi.Z) / 2.f + zBias;
	proj[15] = 1.f;

	CMatrix3D lightToTex;
	lightToTex.SetZero();
	// Maps the same box to 0..1 instead of -1..1, with the same offsets, so that a lookup hits the
	// texel the projection drew. W / Wt narrows this to the part of the texture in use.
	const float a = 0.5f * sx * W / Wt;
	const float b = 0.5f * sy * H / Ht;
	lightToTex[0] = a;
	lightToTex[12] = a * (ox - lo.X);
	lightToTex[5] = b;
	lightToTex[13] = b * (oy - lo.Y);
	lightToTex[10] = 0.5f * sz;
	lightToTex[14] = -lo.Z * 0.5f * sz;
	lightToTex[15] = 1.f;

	m->TextureMatrix = lightToTex * m->LightTransform;
}

void ShadowMap::CreateTexture()
{
	// Also frees the framebuffer and colour texture that SetDepthTextureBits leaves behind.
	m->DeleteGLObjects();
	pglGenFramebuffersEXT(1, &m->Framebuffer);

	// Without a renderer these zeros lead to a 1x1 map.
	int windowWidth = 0, windowHeight = 0, sizeSetting = 0;
	bool alphaFix = true;
	if (CRenderer::IsInitialised())
	{
		windowWidth = g_Renderer.m_Width;
		windowHeight = g_Renderer.m_Height;
		sizeSetting = g_Renderer.m_ShadowMapSize;
		alphaFix = g_Renderer.m_Options.m_ShadowAlphaFix;
	}
	ComputeTextureSize(sizeSetting, windowWidth, windowHeight, ogl_max_tex_size, m->Width, m->Height);
	m->EffectiveWidth = m->Width;
	m->EffectiveHeight = m->Height;

	LOGMESSAGE(L"Creating shadow texture (size %dx%d) (format = %hs)", m->Width, m->Height, DepthFormatName(m->DepthTextureBits));

	// The colour texture has the size of the depth texture, as attachments of one framebuffer must
	// under this extension. Its contents do not matter, since BeginRender masks colour writes.
	if (alphaFix)
	{
		glGenTextures(1, &m->DummyTexture);
		glBindTexture(GL_TEXTURE_2D, m->DummyTexture);
		glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m->Width, m->Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	}

	pglActiveTextureARB(GL_TEXTURE0);
	glGenTextures(1, &m->Texture);
	glBindTexture(GL_TEXTURE_2D, m->Texture);
	glTexImage2D(GL_TEXTURE_2D, 0, DepthFormat(m->DepthTextureBits), m->Width, m->Height, 0,
		GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, nullptr);
	glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
	// Lookups return the result of a comparison instead of the depth: a coordinate of 0.4 against
	// a stored 0.5 passes and counts as lit.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glBindTexture(GL_TEXTURE_2D, 0);

	pglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m->Framebuffer);
	pglFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, m->Texture, 0);
	if (m->DummyTexture)
		pglFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m->DummyTexture, 0);
	else
		glDrawBuffer(GL_NONE);
	// Read and draw buffer settings belong to the bound framebuffer object, so they are made
	// before it is unbound.
	glReadBuffer(GL_NONE);

	GLenum status = pglCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
	if (g_FramebufferStatusHook)
		status = g_FramebufferStatusHook(status);
	pglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

	if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
	{
		LOGWARNING(L"Framebuffer object incomplete: %04d", (int)status);
		// An incomplete framebuffer costs the shadows, not the frame.
		if (CRenderer::IsInitialised())
			g_Renderer.SetOptionBool(CRenderer::OPTION_SHADOWS, false);
	}

	ComputeFilterOffsets(m->Width, m->Height, m->FilterOffsets);
}

// Call after the frame's last AddShadowedBound, and pair it with EndRender: two matrices are
// pushed here, and the colour mask, viewport and scissor are changed.
void ShadowMap::BeginRender()
{
	FitMatrices();

	{
		PROFILE("bind framebuffer");
		// The depth texture must not be bound for sampling while it is being drawn into.
		glBindTexture(GL_TEXTURE_2D, 0);
		pglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m->Framebuffer);
	}
	{
		PROFILE("clear depth texture");
		// Comes before the scissor is enabled, so that the border texels are cleared as well.
		glClear(GL_DEPTH_BUFFER_BIT);
		glColorMask(0, 0, 0, 0);
	}

	glViewport(0, 0, m->EffectiveWidth, m->EffectiveHeight);

	glMatrixMode(GL_PROJECTION);
	glPushMatrix();
	glLoadMatrixf(&m->LightProjection._data[0]);
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glLoadMatrixf(&m->LightTransform._data[0]);

	// A one-texel border that no caster touches keeps clamped lookups outside
	// the map unshadowed.
	glEnable(GL_SCISSOR_TEST);
	// For a width of 1024 this admits columns 1 to 1022.
	glScissor(1, 1, m->EffectiveWidth - 2, m->EffectiveHeight - 2);
}

void ShadowMap::EndRender()
{
	glDisable(GL_SCISSOR_TEST);
	{
		PROFILE("unbind framebuffer");
		pglBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	}

	const int width = CRenderer::IsInitialised() ? g_Renderer.m_Width : m->Width;
	const int height = CRenderer::IsInitialised() ? g_Renderer.m_Height : m->Height;
	// Set from the window size, not from a saved viewport; a caller that used another one must set
	// it again.
	glViewport(0, 0, width, height);
	glColorMask(1, 1, 1, 1);

	glMatrixMode(GL_MODELVIEW);
	glPopMatrix();
	glMatrixMode(GL_PROJECTION);
	glPopMatrix();
	// Leaves modelview as the current matrix mode, as the passes that follow may expect after the
	// pops.
	glMatrixMode(GL_MODELVIEW);
}

void ShadowMap::RenderDebugDisplay()
{
	glDepthMask(0);
	glDisable(GL_CULL_FACE);

	glPushMatrix();
	// The shapes below are in light space; the inverse takes them to world space, so the view
	// camera must be loaded in the modelview matrix.
	glMultMatrixf(&m->InvLightTransform._data[0]);

	glEnable(GL_BLEND);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glColor4ub(0, 0, 255, 64);
	m->ShadowBound.Render();
	glDisable(GL_BLEND);

	glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
	glColor3ub(0, 0, 255);
	m->ShadowBound.Render();

	// The line starts at the light space origin, which is the camera position given to SetupFrame,
	// and runs 50 units along the light.
	glBegin(GL_LINES);
	glVertex3f(0.f, 0.f, 0.f);
	glVertex3f(0.f, 0.f, 50.f);
	glEnd();
	glBegin(GL_POLYGON);
	glVertex3f(0.f, 0.f, 50.f);
	glVertex3f(50.f, 0.f, 50.f);
	glVertex3f(0.f, 50.f, 50.f);
	glEnd();
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	glPopMatrix();

	// The depth picture itself in the top-left fifth of the screen.
	glMatrixMode(GL_PROJECTION);
	glPushMatrix();
	glLoadIdentity();
	glOrtho(0.0, 1.0, 1.0, 0.0, -1.0, 1.0);
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glLoadIdentity();
	glDisable(GL_DEPTH_TEST);

	pglActiveTextureARB(GL_TEXTURE0);
	glEnable(GL_TEXTURE_2D);
	glBindTexture(GL_TEXTURE_2D, m->Texture);
	// Comparison is switched off to show the raw depths and must be back on before shadows are
	// looked up again.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
	glColor3f(1.f, 1.f, 1.f);
	glBegin(GL_QUADS);
	glTexCoord2f(0.f, 0.f);
	glVertex2f(0.f, 0.f);
	glTexCoord2f(1.f, 0.f);
	glVertex2f(0.2f, 0.f);
	glTexCoord2f(1.f, 1.f);
	glVertex2f(0.2f, 0.2f);
	glTexCoord2f(0.f, 1.f);
	glVertex2f(0.f, 0.2f);
	glEnd();
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
	glBindTexture(GL_TEXTURE_2D, 0);
	glDisable(GL_TEXTURE_2D);

	glEnable(GL_CULL_FACE);
	glEnable(GL_DEPTH_TEST);
	glDepthMask(1);
	glMatrixMode(GL_PROJECTION);
	glPopMatrix();
	glMatrixMode(GL_MODELVIEW);
	glPopMatrix();
}

// Creates nothing itself: the next SetupFrame builds with the window size and options of that
// moment.
void ShadowMap::RecreateTexture()
{
	m->DeleteGLObjects();
}

bool ShadowMap::IsTextureRecreationPending() const
{
	return m->Texture == 0;
}

int ShadowMap::GetDepthTextureBits() const
{
	return m->DepthTextureBits;
}

void ShadowMap::SetDepthTextureBits(int bits)
{
	if (bits == m->DepthTextureBits)
		return;
	if (m->Texture)
		glDeleteTextures(1, &m->Texture);
	m->Texture = 0;
	// The size reads as zero until the texture is built again.
	m->Width = m->Height = 0;
	m->DepthTextureBits = bits;
}

GLuint ShadowMap::GetTexture() const
{
	return m->Texture;
}

int ShadowMap::GetWidth() const
{
	return m->Width;
}

int ShadowMap::GetHeight() const
{
	return m->Height;
}

// Takes world positions to texture coordinates; it belongs to the current frame once BeginRender
// has run.
const CMatrix3D& ShadowMap::GetTextureMatrix() const
{
	return m->TextureMatrix;
}

const CMatrix3D& ShadowMap::GetLightTransform() const
{
	return m->LightTransform;
}

const CMatrix3D& ShadowMap::GetLightProjection() const
{
	return m->LightProjection;
}

// Points to eight floats owned by the map, all zero until the texture is first created.
const float* ShadowMap::GetFilterOffsets() const
{
	return m->FilterOffsets;
}
