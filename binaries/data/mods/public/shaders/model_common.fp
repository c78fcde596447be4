!!ARBfp1.0
// The texture lit by the vertex colour and tinted by "shadingColor". With
// USE_OBJECTCOLOR the texture's alpha says where "objectColor" (the player's
// colour) replaces the texture's own; with USE_TRANSPARENT the texture's
// alpha is kept for blending and alpha tests, otherwise the model is opaque.
TEMP tex;
TEMP color;
TEX tex, fragment.texcoord[0], texture[0], 2D;
#ifdef USE_OBJECTCOLOR
LRP color.xyz, tex.w, tex, program.local[1];
#else
MOV color.xyz, tex;
#endif
MUL color.xyz, color, fragment.color;
MUL result.color.xyz, color, program.local[2];
#ifdef USE_TRANSPARENT
MOV result.color.w, tex.w;
#else
MOV result.color.w, 1;
#endif
END
