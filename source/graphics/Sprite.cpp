/*
 * Builds a quad's four corners from its size and draws them as a textured triangle strip. Setters
 * that alter width or height rebuild the corners at once, while translation, scale and colour take
 * effect when Render runs. Render expects the model-view to be the current matrix mode.
 */
#include "graphics/Sprite.h"

#include "lib/ogl.h"

CSprite::CSprite()
	: m_width(1.0f), m_height(1.0f), m_translation(0.0f, 0.0f, 0.0f), m_scale(1.0f, 1.0f, 1.0f)
{
	m_colour[0] = m_colour[1] = m_colour[2] = m_colour[3] = 1.0f;
	BuildCoords();
}

void CSprite::BuildCoords()
{
	const float hw = m_width / 2.0f, hh = m_height / 2.0f;
	m_coords[0] = CVector3D(-hw, -hh, 0.0f);
	m_coords[1] = CVector3D(-hw, hh, 0.0f);
	m_coords[2] = CVector3D(hw, -hh, 0.0f);
	m_coords[3] = CVector3D(hw, hh, 0.0f);
}

void CSprite::SetSize(float width, float height)
{
	m_width = width;
	m_height = height;
	BuildCoords();
}

void CSprite::SetWidth(float width)
{
	m_width = width;
	BuildCoords();
}

void CSprite::SetHeight(float height)
{
	m_height = height;
	BuildCoords();
}

void CSprite::SetColour(float r, float g, float b, float a)
{
	m_colour[0] = r;
	m_colour[1] = g;
	m_colour[2] = b;
	m_colour[3] = a;
}

void CSprite::SetColour(const float colour[4])
{
	SetColour(colour[0], colour[1], colour[2], colour[3]);
}

void CSprite::Render()
{
	glPushMatrix();
	glTranslatef(m_translation.X, m_translation.Y, m_translation.Z);
	glScalef(m_scale.X, m_scale.Y, m_scale.Z);

	BeginBillboard();

	// The strip's first triangle runs clockwise seen from +z, which GL's default front-face
	// setting counts as a back face, so culling would drop it.
	glDisable(GL_CULL_FACE);
	if(m_texture)
		m_texture->Bind(0);
	glColor4fv(m_colour);

	// Listed in the order BuildCoords fills m_coords, so index i pairs a corner with its texture
	// coordinate.
	static const float texCoords[4][2] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } };
	glBegin(GL_TRIANGLE_STRIP);
	for(int i = 0; i < 4; i++)
	{
		glTexCoord2fv(texCoords[i]);
		glVertex3f(m_coords[i].X, m_coords[i].Y, m_coords[i].Z);
	}
	glEnd();

	glEnable(GL_CULL_FACE);
	glPopMatrix();
}

void CSprite::BeginBillboard()
{
	GLfloat m[16];
	glGetFloatv(GL_MODELVIEW_MATRIX, m);
	// Column-major: the transpose of the upper-left 3x3 undoes the rotation.
	const GLfloat inverse[16] = {
		m[0], m[4], m[8], 0.0f,
		m[1], m[5], m[9], 0.0f,
		m[2], m[6], m[10], 0.0f,
		0.0f, 0.0f, 0.0f, 1.0f
	};
	// The fourth row and column are identity, so the translation already in the matrix survives.
	glMultMatrixf(inverse);
}

void CSprite::EndBillboard()
{
	glPopMatrix();
}
