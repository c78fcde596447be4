/*
 * Holds the installed texture converter for the archive builder; null means none.
 */
#include "kt/TextureConversion.h"

static ITextureConversion* g_TextureConversion = nullptr;

void SetTextureConversion(ITextureConversion* conversion)
{
	g_TextureConversion = conversion;
}

ITextureConversion* GetTextureConversion()
{
	return g_TextureConversion;
}
