#version 110

// The water plane of fancy water. The vertex colour carries the depth data:
// whole units below the surface (red), whole units above it (green), the
// fraction (blue) and the opacity (alpha).

uniform mat4 reflectionMatrix;
uniform mat4 refractionMatrix;
uniform mat4 losMatrix;
uniform vec2 translation;
uniform float repeatScale;

varying vec3 worldPos;
varying vec4 reflectionCoords;
varying vec4 refractionCoords;
varying vec2 normalCoords;
varying vec2 losCoords;
varying float waterDepth;
varying float opacity;

void main()
{
	worldPos = gl_Vertex.xyz;
	waterDepth = dot(gl_Color.rgb, vec3(255.0, -255.0, 1.0));
	opacity = gl_Color.a;
	reflectionCoords = reflectionMatrix * gl_Vertex;
	refractionCoords = refractionMatrix * gl_Vertex;
	normalCoords = gl_Vertex.xz * repeatScale + translation;
	losCoords = (losMatrix * gl_Vertex).xy;
	gl_Position = ftransform();
}
