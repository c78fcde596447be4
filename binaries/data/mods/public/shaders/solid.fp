!!ARBfp1.0
// The interpolated colour, multiplied by "tint" when USE_TINT is set.
#ifdef USE_TINT
MUL result.color, fragment.color, program.local[0];
#else
MOV result.color, fragment.color;
#endif
END
