/*
 * The rules that switch engine features off on machines that cannot carry
 * them. The engine calls RunHardwareDetection once at start-up, with what it
 * found (see the settings' keys: the graphics card, its GL limits and
 * extensions, the processor, memory and caches), before the renderer exists.
 * A feature whose setting the user chose keeps the user's choice.
 */

"use strict";

function HasExtension(settings, name)
{
	return typeof settings.GL_EXTENSIONS == "string" && settings.GL_EXTENSIONS.split(" ").indexOf(name) != -1;
}

// Rasterisers that run on the processor draw every pixel themselves: shadow
// maps and reflections cost more than they show.
function IsSoftwareRenderer(settings)
{
	var renderer = String(settings.GL_RENDERER).toLowerCase();
	return ["llvmpipe", "softpipe", "software rasterizer", "swrast"].some(name => renderer.indexOf(name) != -1);
}

function RunHardwareDetection(settings)
{
	if (IsSoftwareRenderer(settings))
	{
		Engine.SetDisableShadows(true);
		Engine.SetDisableShadowPCF(true);
		Engine.SetDisableFancyWater(true);
	}

	if (!HasExtension(settings, "GL_EXT_texture_compression_s3tc"))
		Engine.SetDisableS3TC(true);

	if (!HasExtension(settings, "GL_ARB_vertex_program") || !HasExtension(settings, "GL_ARB_fragment_program"))
		Engine.SetRenderPath("fixed");
}
