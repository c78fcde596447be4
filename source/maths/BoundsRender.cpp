// The debug drawing of bounds and brushes, the only code of this library
// that calls OpenGL (immediate mode, in the current GL context).

#include <GL/gl.h>

#include "lib/debug.h"
#include "maths/Bound.h"
#include "maths/Brush.h"

void CBound::Render() const
{
	const CVector3D& lo = m_Data[0];
	const CVector3D& hi = m_Data[1];

	glBegin(GL_QUADS);
	// -Z
	glTexCoord2f(0, 0); glVertex3f(lo.X, lo.Y, lo.Z);
	glTexCoord2f(1, 0); glVertex3f(hi.X, lo.Y, lo.Z);
	glTexCoord2f(1, 1); glVertex3f(hi.X, hi.Y, lo.Z);
	glTexCoord2f(0, 1); glVertex3f(lo.X, hi.Y, lo.Z);
	// +Z
	glTexCoord2f(0, 0); glVertex3f(lo.X, lo.Y, hi.Z);
	glTexCoord2f(1, 0); glVertex3f(hi.X, lo.Y, hi.Z);
	glTexCoord2f(1, 1); glVertex3f(hi.X, hi.Y, hi.Z);
	glTexCoord2f(0, 1); glVertex3f(lo.X, hi.Y, hi.Z);
	// -X
	glTexCoord2f(0, 0); glVertex3f(lo.X, lo.Y, lo.Z);
	glTexCoord2f(1, 0); glVertex3f(lo.X, hi.Y, lo.Z);
	glTexCoord2f(1, 1); glVertex3f(lo.X, hi.Y, hi.Z);
	glTexCoord2f(0, 1); glVertex3f(lo.X, lo.Y, hi.Z);
	// +X
	glTexCoord2f(0, 0); glVertex3f(hi.X, lo.Y, lo.Z);
	glTexCoord2f(1, 0); glVertex3f(hi.X, hi.Y, lo.Z);
	glTexCoord2f(1, 1); glVertex3f(hi.X, hi.Y, hi.Z);
	glTexCoord2f(0, 1); glVertex3f(hi.X, lo.Y, hi.Z);
	// -Y
	glTexCoord2f(0, 0); glVertex3f(lo.X, lo.Y, lo.Z);
	glTexCoord2f(1, 0); glVertex3f(hi.X, lo.Y, lo.Z);
	glTexCoord2f(1, 1); glVertex3f(hi.X, lo.Y, hi.Z);
	glTexCoord2f(0, 1); glVertex3f(lo.X, lo.Y, hi.Z);
	// +Y
	glTexCoord2f(0, 0); glVertex3f(lo.X, hi.Y, lo.Z);
	glTexCoord2f(1, 0); glVertex3f(hi.X, hi.Y, lo.Z);
	glTexCoord2f(1, 1); glVertex3f(hi.X, hi.Y, hi.Z);
	glTexCoord2f(0, 1); glVertex3f(lo.X, hi.Y, hi.Z);
	glEnd();
}

void CBrush::Render() const
{
	size_t firstInFace = no_vertex;
	for (size_t i = 0; i < m_Faces.size(); ++i)
	{
		if (firstInFace == no_vertex)
		{
			glBegin(GL_POLYGON);
			firstInFace = m_Faces[i];
			continue;
		}

		const CVector3D& v = m_Vertices[m_Faces[i]];
		glVertex3f(v.X, v.Y, v.Z);

		if (m_Faces[i] == firstInFace)
		{
			glEnd();
			firstInFace = no_vertex;
		}
	}
	ENSURE(firstInFace == no_vertex);
	// Leave GL balanced even for an unclosed face list.
	if (firstInFace != no_vertex)
		glEnd();
}
