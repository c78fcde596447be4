!!ARBfp1.0
// The base texture, modulated by the interpolated colour.
TEMP base;
TEX base, fragment.texcoord[0], texture[0], 2D;
MUL result.color, base, fragment.color;
END
