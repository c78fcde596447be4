#version 110
// Positions by the fixed-function matrices; the colour is the fragment
// shader's uniform, so the vertex colour is not passed on.
void main()
{
	gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
