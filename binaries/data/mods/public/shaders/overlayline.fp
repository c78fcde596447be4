!!ARBfp1.0
// The mask mixes "objectColor" over the base texture; the alpha is the base's
// times the colour's; the line-of-sight texture's alpha darkens what is unseen.
TEMP base;
TEMP mask;
TEMP los;
TEMP color;
TEX base, fragment.texcoord[0], texture[0], 2D;
TEX mask, fragment.texcoord[1], texture[1], 2D;
TEX los, fragment.texcoord[2], texture[2], 2D;
LRP color.xyz, mask, program.local[3], base;
MUL result.color.xyz, color, los.w;
MUL result.color.w, base.w, program.local[3].w;
END
