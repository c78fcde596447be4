#version 110

uniform vec3 ambient;
uniform vec3 sunDir;
uniform vec3 sunColor;
uniform vec3 cameraPos;
uniform float shininess;
uniform float specularStrength;
uniform float waviness;
uniform float murkiness;
uniform float fullDepth;
uniform vec3 tint;
uniform vec3 reflectionTint;
uniform float reflectionTintStrength;

uniform sampler2D normalMap;
uniform sampler2D reflectionMap;
uniform sampler2D refractionMap;
uniform sampler2D losMap;

varying vec3 worldPos;
varying vec4 reflectionCoords;
varying vec4 refractionCoords;
varying vec2 normalCoords;
varying vec2 losCoords;
varying float waterDepth;
varying float opacity;

void main()
{
	// The normal maps keep up in blue.
	vec3 n = normalize(texture2D(normalMap, normalCoords).rbg * 2.0 - 1.0);
	vec3 v = normalize(cameraPos - worldPos);

	// Steep views see mostly the ground, grazing ones the mirrored world; the
	// mirror shows clearly from the game's usual views (some 30 to 50
	// degrees down).
	float fresnel = 0.35 + 0.65 * pow(1.0 - max(dot(n, v), 0.0), 2.0);

	// The reflection and refraction pictures hold the lit scene already;
	// only the water's own murk is lit here.
	vec3 light = ambient + sunColor * 0.5;
	vec2 ripple = n.xz * (waviness / 200.0);
	vec2 reflectionPos = 0.5 + 0.5 * reflectionCoords.xy / reflectionCoords.w + ripple;
	vec3 reflection = mix(texture2D(reflectionMap, reflectionPos).rgb, reflectionTint, reflectionTintStrength);

	vec2 refractionPos = 0.5 + 0.5 * refractionCoords.xy / refractionCoords.w + ripple * 0.5;
	float murk = clamp(murkiness * waterDepth / max(fullDepth, 0.001), 0.0, 1.0);
	vec3 refraction = mix(texture2D(refractionMap, refractionPos).rgb, tint * light, murk);

	vec3 h = normalize(v - normalize(sunDir));
	float specular = pow(max(dot(n, h), 0.0), shininess) * specularStrength;

	vec3 colour = mix(refraction, reflection, fresnel) + sunColor * specular;
	float los = texture2D(losMap, losCoords).a;
	// Opaque where deep; the mirror fades out over the last half unit of
	// depth, so that the shore line shows no edge.
	float shore = clamp(2.0 * waterDepth, 0.0, 1.0);
	gl_FragColor = vec4(colour * los, clamp(opacity + fresnel * shore, 0.0, 1.0));
}
