!!ARBfp1.0
/* The terrain texture lit by the sun ("sunColor" times the vertex's cosine)
   and the "ambient" colour (at most full light, as on the fixed path), darkened
   by the line of sight of "losTex". With
   BLEND the mask of unit 1 fades the texture out where its alpha is high;
   otherwise the ground is opaque. */
PARAM ambient = program.local[0];
PARAM sunColor = program.local[1];
TEMP tex;
TEMP light;
TEMP los;
TEX tex, fragment.texcoord[0], texture[0], 2D;
MAD_SAT light, fragment.color, sunColor, ambient;
MUL tex, tex, light;
TEX los, fragment.texcoord[2], texture[2], 2D;
MUL result.color.xyz, tex, los.w;
#ifdef BLEND
TEMP mask;
TEX mask, fragment.texcoord[1], texture[1], 2D;
SUB result.color.w, 1, mask.w;
#else
MOV result.color.w, 1;
#endif
END
