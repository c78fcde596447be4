// Writes the sample mod's renderer art from code, so that the mod holds no
// art from elsewhere:
//   art/textures/skies/clear/{front,back,right,left,top}.dds
//                                   a sky set: a pale horizon fading into a
//                                   deep blue top, each side with its own
//                                   tint so that a picture shows which face
//                                   it came from
//   art/textures/skies/dusk/{front,back,right,left,top}.dds
//                                   a second set, orange horizons under a
//                                   dark violet top, for switching skies
//   art/textures/skies/default/{front,back,right,left,top}.dds
//                                   the set a map without its own sky gets:
//                                   hazy white horizons under a mid blue
//   art/textures/animated/water/default/diffuse01..60.dds
//   art/textures/animated/water/default/normal01..60.dds
//                                   one loop of rippling water: colour
//                                   frames for simple water, normal maps of
//                                   the same ripples for fancy water
//   art/textures/particles/smoke.dds
//                                   a soft round puff for the smoke: white,
//                                   its opacity falling off to the edge
//
//     rendererart <mod folder>      (make renderer-art writes binaries/data/mods/public)
//
// The files are uncompressed 32-bit DDS without mipmaps; the texture
// manager converts them like any other source.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

struct SPixel
{
	unsigned char r, g, b, a;
};

void PutLE32(std::vector<unsigned char>& out, unsigned value)
{
	for (int i = 0; i < 4; ++i)
		out.push_back((unsigned char)(value >> (8 * i)));
}

// A plain RGBA DDS: 128-byte header, then the rows top to bottom.
bool WriteDDS(const std::filesystem::path& path, int w, int h, const std::vector<SPixel>& pixels)
{
	std::vector<unsigned char> file;
	file.insert(file.end(), { 'D', 'D', 'S', ' ' });
	PutLE32(file, 124);
	PutLE32(file, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);	// caps, height, width, pitch, pixel format
	PutLE32(file, (unsigned)h);
	PutLE32(file, (unsigned)w);
	PutLE32(file, (unsigned)w * 4);
	PutLE32(file, 0);	// depth
	PutLE32(file, 0);	// mipmap count
	for (int i = 0; i < 11; ++i)
		PutLE32(file, 0);
	PutLE32(file, 32);
	PutLE32(file, 0x40 | 0x1);	// RGB with alpha
	PutLE32(file, 0);
	PutLE32(file, 32);
	PutLE32(file, 0x000000FF);
	PutLE32(file, 0x0000FF00);
	PutLE32(file, 0x00FF0000);
	PutLE32(file, 0xFF000000);
	PutLE32(file, 0x1000);	// texture
	for (int i = 0; i < 4; ++i)
		PutLE32(file, 0);
	for (const SPixel& p : pixels)
		file.insert(file.end(), { p.r, p.g, p.b, p.a });

	std::filesystem::create_directories(path.parent_path());
	std::ofstream out(path, std::ios::binary);
	out.write((const char*)file.data(), (std::streamsize)file.size());
	if (!out)
	{
		fprintf(stderr, "rendererart: cannot write %s\n", path.string().c_str());
		return false;
	}
	return true;
}

unsigned char Byte(float v)
{
	return (unsigned char)std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255.f);
}

struct SFace
{
	const char* name;
	float r, g, b;
};

// One sky set: each side fades from its horizon tint up into the top's colour.
bool WriteSky(const std::filesystem::path& folder, const char* set, const SFace (&faces)[5])
{
	const int size = 32;
	const SFace& top = faces[4];
	for (const SFace& face : faces)
	{
		std::vector<SPixel> pixels;
		const bool isTop = &face == &top;
		for (int y = 0; y < size; ++y)
			for (int x = 0; x < size; ++x)
			{
				// Row 0 is the top of the picture: up in the sky, the top's colour.
				const float t = isTop ? 0.f : (float)y / (size - 1);
				const float r = top.r + (face.r - top.r) * t;
				const float g = top.g + (face.g - top.g) * t;
				const float b = top.b + (face.b - top.b) * t;
				pixels.push_back(SPixel{ Byte(r), Byte(g), Byte(b), 255 });
			}
		if (!WriteDDS(folder / "art/textures/skies" / set / (std::string(face.name) + ".dds"), size, size, pixels))
			return false;
	}
	return true;
}

bool WriteSkies(const std::filesystem::path& folder)
{
	// Horizon tints per side, the top last; the top of "clear" is one deep
	// blue, that of "dusk" a dark violet over orange horizons, and "default"
	// (what an empty sky set falls back to) a mid blue over hazy horizons.
	const SFace clear[5] = {
		{ "front", 0.75f, 0.85f, 1.0f }, { "back", 0.85f, 0.80f, 0.95f }, { "right", 0.70f, 0.90f, 0.95f },
		{ "left", 0.80f, 0.88f, 0.90f }, { "top", 0.20f, 0.40f, 0.85f },
	};
	const SFace dusk[5] = {
		{ "front", 0.95f, 0.60f, 0.35f }, { "back", 0.55f, 0.40f, 0.55f }, { "right", 0.85f, 0.50f, 0.40f },
		{ "left", 0.70f, 0.45f, 0.50f }, { "top", 0.20f, 0.12f, 0.35f },
	};
	const SFace hazy[5] = {
		{ "front", 0.88f, 0.90f, 0.92f }, { "back", 0.86f, 0.88f, 0.92f }, { "right", 0.90f, 0.90f, 0.88f },
		{ "left", 0.85f, 0.89f, 0.93f }, { "top", 0.35f, 0.55f, 0.85f },
	};
	return WriteSky(folder, "clear", clear) && WriteSky(folder, "dusk", dusk) && WriteSky(folder, "default", hazy);
}

// Two crossing wave trains that return to their start after one loop.
float Ripple(float u, float v, float phase)
{
	const float tau = 6.2831853f;
	return 0.5f * std::sin(tau * (u + phase)) + 0.5f * std::sin(tau * (v * 2.f - phase));
}

bool WriteWater(const std::filesystem::path& folder)
{
	const int size = 16, frames = 60;
	const std::filesystem::path water = folder / "art/textures/animated/water/default";
	for (int f = 0; f < frames; ++f)
	{
		const float phase = (float)f / frames;
		std::vector<SPixel> diffuse, normal;
		for (int y = 0; y < size; ++y)
			for (int x = 0; x < size; ++x)
			{
				const float u = (float)x / size, v = (float)y / size;
				const float hgt = Ripple(u, v, phase);
				const float shade = 0.75f + 0.125f * hgt;
				diffuse.push_back(SPixel{ Byte(shade), Byte(shade), Byte(shade), 255 });

				// Slopes by central differences; blue is up.
				const float d = 1.f / size;
				const float dx = (Ripple(u + d, v, phase) - Ripple(u - d, v, phase)) * 0.5f;
				const float dz = (Ripple(u, v + d, phase) - Ripple(u, v - d, phase)) * 0.5f;
				float nx = -dx, ny = 1.f, nz = -dz;
				const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
				nx /= len, ny /= len, nz /= len;
				normal.push_back(SPixel{ Byte(nx * 0.5f + 0.5f), Byte(nz * 0.5f + 0.5f), Byte(ny * 0.5f + 0.5f), 255 });
			}
		char name[32];
		snprintf(name, sizeof(name), "diffuse%02d.dds", f + 1);
		if (!WriteDDS(water / name, size, size, diffuse))
			return false;
		snprintf(name, sizeof(name), "normal%02d.dds", f + 1);
		if (!WriteDDS(water / name, size, size, normal))
			return false;
	}
	return true;
}

bool WriteSmoke(const std::filesystem::path& folder)
{
	const int size = 32;
	std::vector<SPixel> pixels;
	for (int y = 0; y < size; ++y)
		for (int x = 0; x < size; ++x)
		{
			const double dx = (x + 0.5) / size * 2 - 1, dy = (y + 0.5) / size * 2 - 1;
			const double fall = std::max(0.0, 1 - (dx * dx + dy * dy));
			pixels.push_back({ 255, 255, 255, (unsigned char)std::lround(255 * fall * fall) });
		}
	return WriteDDS(folder / "art/textures/particles/smoke.dds", size, size, pixels);
}

}

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		fprintf(stderr, "usage: rendererart <mod folder>\n");
		return 2;
	}
	const std::filesystem::path folder = argv[1];
	if (!WriteSkies(folder) || !WriteWater(folder) || !WriteSmoke(folder))
		return 1;
	return 0;
}
