!!ARBfp1.0
#if defined(USE_SHADOW) && defined(USE_FP_SHADOW)
OPTION ARB_fragment_program_shadow;
#endif
// The texture lit by the vertex colour and tinted by "shadingColor". With
// USE_OBJECTCOLOR the texture's alpha says where "objectColor" (the player's
// colour) replaces the texture's own; with USE_TRANSPARENT the texture's
// alpha is kept for blending and alpha tests, otherwise the model is opaque.
// With USE_SHADOW and USE_FP_SHADOW the vertex colour is the sun's light,
// taken away where the shadow map of unit 1 ("shadowTex") says the point
// lies in shadow (from four lookups around it, "shadowOffsets1" and
// "shadowOffsets2", with USE_SHADOW_PCF), and "ambient" is added to it.
TEMP tex;
TEMP color;
TEX tex, fragment.texcoord[0], texture[0], 2D;
#ifdef USE_OBJECTCOLOR
LRP color.xyz, tex.w, tex, program.local[1];
#else
MOV color.xyz, tex;
#endif
#if defined(USE_SHADOW) && defined(USE_FP_SHADOW)
PARAM ambient = program.local[3];
TEMP shadow;
TEMP light;
#ifdef USE_SHADOW_PCF
PARAM offsets1 = program.local[4];
PARAM offsets2 = program.local[5];
TEMP coord;
TEMP sample;
MOV coord, fragment.texcoord[1];
ADD coord.xy, fragment.texcoord[1], offsets1;
TEX shadow, coord, texture[1], SHADOW2D;
ADD coord.xy, fragment.texcoord[1], offsets1.zwzw;
TEX sample, coord, texture[1], SHADOW2D;
ADD shadow, shadow, sample;
ADD coord.xy, fragment.texcoord[1], offsets2;
TEX sample, coord, texture[1], SHADOW2D;
ADD shadow, shadow, sample;
ADD coord.xy, fragment.texcoord[1], offsets2.zwzw;
TEX sample, coord, texture[1], SHADOW2D;
ADD shadow, shadow, sample;
MUL shadow, shadow, 0.25;
#else
TEX shadow, fragment.texcoord[1], texture[1], SHADOW2D;
#endif
MAD_SAT light, fragment.color, shadow.x, ambient;
MUL color.xyz, color, light;
#else
MUL color.xyz, color, fragment.color;
#endif
MUL result.color.xyz, color, program.local[2];
#ifdef USE_TRANSPARENT
MOV result.color.w, tex.w;
#else
MOV result.color.w, 1;
#endif
END
