!!ARBfp1.0
#if defined(USE_SHADOW) && defined(USE_FP_SHADOW)
OPTION ARB_fragment_program_shadow;
#endif
/* The terrain texture lit by the sun ("sunColor" times the vertex's cosine)
   and the "ambient" colour (at most full light, as on the fixed path), darkened
   by the line of sight of "losTex". With
   BLEND the mask of unit 1 fades the texture out where its alpha is high;
   with DECAL the texture keeps its alpha and is tinted by "shadingColor";
   otherwise the ground is opaque. With USE_SHADOW and USE_FP_SHADOW the sun's
   part is taken away where the shadow map of unit 3 says the ground lies in
   shadow, from four lookups around the point ("shadowOffsets1" and
   "shadowOffsets2") with USE_SHADOW_PCF. */
PARAM ambient = program.local[0];
PARAM sunColor = program.local[1];
TEMP tex;
TEMP light;
TEMP los;
TEX tex, fragment.texcoord[0], texture[0], 2D;
#if defined(USE_SHADOW) && defined(USE_FP_SHADOW)
TEMP shadow;
#ifdef USE_SHADOW_PCF
PARAM offsets1 = program.local[2];
PARAM offsets2 = program.local[3];
TEMP coord;
TEMP sample;
MOV coord, fragment.texcoord[3];
ADD coord.xy, fragment.texcoord[3], offsets1;
TEX shadow, coord, texture[3], SHADOW2D;
ADD coord.xy, fragment.texcoord[3], offsets1.zwzw;
TEX sample, coord, texture[3], SHADOW2D;
ADD shadow, shadow, sample;
ADD coord.xy, fragment.texcoord[3], offsets2;
TEX sample, coord, texture[3], SHADOW2D;
ADD shadow, shadow, sample;
ADD coord.xy, fragment.texcoord[3], offsets2.zwzw;
TEX sample, coord, texture[3], SHADOW2D;
ADD shadow, shadow, sample;
MUL shadow, shadow, 0.25;
#else
TEX shadow, fragment.texcoord[3], texture[3], SHADOW2D;
#endif
MUL light, fragment.color, shadow.x;
MAD_SAT light, light, sunColor, ambient;
#else
MAD_SAT light, fragment.color, sunColor, ambient;
#endif
MUL tex.xyz, tex, light;
#ifdef DECAL
MUL tex.xyz, tex, program.local[4];
#endif
TEX los, fragment.texcoord[2], texture[2], 2D;
MUL result.color.xyz, tex, los.w;
#ifdef BLEND
TEMP mask;
TEX mask, fragment.texcoord[1], texture[1], 2D;
SUB result.color.w, 1, mask.w;
#else
#ifdef DECAL
MOV result.color.w, tex.w;
#else
MOV result.color.w, 1;
#endif
#endif
END
