!!ARBfp1.0
// The flat colour of the model's player.
MOV result.color, program.local[0];
END
