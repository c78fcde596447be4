!!ARBfp1.0
// The current colour with the texture's alpha, so that an alpha test can cut
// the transparent parts out of shadow casters and occluders.
TEMP tex;
TEX tex, fragment.texcoord[0], texture[0], 2D;
MOV result.color.xyz, fragment.color;
MOV result.color.w, tex.w;
END
