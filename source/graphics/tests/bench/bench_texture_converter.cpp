// Texture conversion speed: fixture images of 1024x1024 (PNG in a temporary
// VFS folder) converted to DXT1 (opaque) and DXT5 (with alpha) through
// CTextureConverter at the game's and the archive builder's quality, in
// textures per second, beside nvtt called directly on the same pixels;
// ours/raw is throughput (1.0 is parity, higher is better).
//
//     bench_texture_converter [number of textures]      (default 50)
//
// Both sides must do the same work, timed the same way, or the ratio means
// nothing:
// - The direct side gives nvtt exactly the options the converter gives it and
//   collects the output in memory as the converter does. After each block,
//   untimed, every file the converter wrote is compared with nvtt's own output
//   for the same texture (byte for byte at the game's quality, and see
//   SameAsConverter for the archive's); the benchmark fails if one differs.
// - nvtt runs on one worker thread on both sides, one texture after another.
//   Where it runs matters: on the main thread, glibc's main heap gives nvtt's
//   working images (some 20 MB) back to the system after each texture and
//   faults them in again for the next, about an eighth more time per texture,
//   while a worker thread's heap keeps them. Measured on the main thread, nvtt
//   alone used to look slower than the converter that wraps it.
// - Both sides are timed on the wall clock, from the first texture handed over
//   to the last result, and each gets one untimed texture first, so that the
//   process's first growth of its heap falls on neither.
// - The textures are taken in blocks that alternate between the sides (ABBA),
//   so that a change in the machine's load weighs on both alike.
// The converter does more than nvtt alone (it loads, decodes and checks each
// image and writes each result to the VFS) but overlaps its loading and
// decoding with the compression of the texture before; so it can at best come
// close to nvtt alone, and it pays once per block for the first image, whose
// decoding nothing hides.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nvtt/nvtt.h>

#include "graphics/TextureConverter.h"
#include "graphics/TextureManager.h"
#include "lib/allocators/dynarray.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "lib/timer.h"

namespace {

const size_t SIDE = 1024;
const size_t BLOCK = 10;

// As the converter's handler: the whole file, collected in memory.
struct BufferOutput : public nvtt::OutputHandler
{
	std::vector<u8> bytes;
	void beginImage(int, int, int, int, int, int) override {}
	bool writeData(const void* data, int size) override
	{
		const u8* p = (const u8*)data;
		bytes.insert(bytes.end(), p, p + size);
		return true;
	}
};

std::vector<u8> Pixels(unsigned seed, bool alpha)
{
	std::vector<u8> v(SIDE * SIDE * 4);
	for(size_t y = 0; y < SIDE; y++)
		for(size_t x = 0; x < SIDE; x++)
		{
			u8* p = &v[(y * SIDE + x) * 4];
			p[0] = (u8)(x / 4 + seed);
			p[1] = (u8)(y / 4 + seed * 3);
			p[2] = (u8)((x + y) / 8);
			p[3] = alpha ? (u8)(x * 255 / SIDE) : 255;
		}
	return v;
}

std::string Name(bool alpha, size_t i)
{
	return std::string(alpha ? "alpha" : "opaque") + std::to_string(i);
}

// The options the converter gives nvtt for these images with the default
// settings and the format asked for: the alpha images really have alpha, so
// DXT5 stays DXT5, and the opaque ones are DXT1.
std::vector<u8> Compress(const std::vector<u8>& bgra, bool alpha, bool production)
{
	const CTextureConverter::Settings s = CTextureConverter::Settings::Defaults();
	nvtt::InputOptions in;
	in.setMipmapGeneration(true, -1);
	in.setAlphaMode(nvtt::AlphaMode_None);
	in.setMipmapFilter(nvtt::MipmapFilter_Box);
	in.setNormalMap(false);
	in.setKaiserParameters(s.kaiserWidth, s.kaiserAlpha, s.kaiserStretch);
	in.setWrapMode(nvtt::WrapMode_Mirror);
	in.setTextureLayout(nvtt::TextureType_2D, SIDE, SIDE);
	in.setMipmapData(bgra.data(), SIDE, SIDE);
	nvtt::CompressionOptions comp;
	comp.setFormat(alpha ? nvtt::Format_DXT5 : nvtt::Format_DXT1);
	comp.setQuality(production ? nvtt::Quality_Production : nvtt::Quality_Fastest);
	BufferOutput handler;
	nvtt::OutputOptions out;
	out.setOutputHandler(&handler);
	if(!nvtt::Compressor().process(in, comp, out))
		handler.bytes.clear();
	return std::move(handler.bytes);
}

// nvtt alone on textures [first, last), one after another on one worker
// thread; the outputs are kept for the comparison until the block is done.
double Direct(const std::vector<std::vector<u8>>& images, size_t first, size_t last, bool alpha, bool production, std::vector<std::vector<u8>>& outputs)
{
	const double t0 = timer_Time();
	std::thread worker([&]() {
		for(size_t i = first; i < last; i++)
			outputs[i] = Compress(images[i], alpha, production);
	});
	worker.join();
	return timer_Time() - t0;
}

// The converter on textures [first, last), fed as the texture manager feeds
// it: at most one request waits while the worker compresses.
double ThroughConverter(CTextureConverter& converter, size_t first, size_t last, bool alpha)
{
	CTextureConverter::Settings settings = CTextureConverter::Settings::Defaults();
	settings.format = alpha ? CTextureConverter::FMT_DXT5 : CTextureConverter::FMT_DXT1;
	size_t done = 0;
	auto pollOnce = [&]() {
		CTexturePtr t;
		Path dest;
		bool ok;
		if(converter.Poll(t, dest, ok))
		{
			if(!ok)
			{
				fprintf(stderr, "conversion of \"%ls\" failed\n", dest.string().c_str());
				exit(1);
			}
			done++;
		}
		else
			std::this_thread::sleep_for(std::chrono::microseconds(200));
	};
	const double t0 = timer_Time();
	for(size_t i = first; i < last; i++)
	{
		const std::string name = Name(alpha, i);
		if(!converter.ConvertTexture(CTexturePtr(), Path(name + ".png"), Path("cache/" + name + ".dds"), settings))
			exit(1);
		while(converter.IsBusy())
			pollOnce();
	}
	while(done < last - first)
		pollOnce();
	return timer_Time() - t0;
}

// The files the converter wrote for textures [first, last) against nvtt's
// output for the same pixels. At production quality nvtt 2.0 leaves a few
// blocks of its output as they were on its stack (its cluster fit sometimes
// writes nothing), so two runs on the same pixels can differ there; at that
// quality the header must match and a few 8-byte blocks may differ.
bool SameAsConverter(const PIVFS& vfs, const std::vector<std::vector<u8>>& outputs, size_t first, size_t last, bool alpha, bool production)
{
	const size_t HEADER = 128;
	for(size_t i = first; i < last; i++)
	{
		const std::string path = "cache/" + Name(alpha, i) + ".dds";
		std::shared_ptr<u8> file;
		size_t size;
		if(vfs->LoadFile(Path(path), file, size) < 0)
		{
			fprintf(stderr, "%s: not written\n", path.c_str());
			return false;
		}
		const std::vector<u8>& direct = outputs[i];
		if(size != direct.size() || size < HEADER || memcmp(file.get(), direct.data(), HEADER) != 0)
		{
			fprintf(stderr, "%s: %zu bytes, not the %zu bytes nvtt alone writes for the same pixels\n", path.c_str(), size, direct.size());
			return false;
		}
		size_t differing = 0;
		for(size_t pos = HEADER; pos < size; pos += 8)
			if(memcmp(file.get() + pos, direct.data() + pos, std::min<size_t>(8, size - pos)) != 0)
				differing++;
		const size_t allowed = production ? (size - HEADER) / 8 / 1000 : 0;
		if(differing > allowed)
		{
			fprintf(stderr, "%s: %zu blocks differ from nvtt's output for the same pixels\n", path.c_str(), differing);
			return false;
		}
	}
	return true;
}

}	// namespace

int main(int argc, char** argv)
{
	timer_LatchStartTime();
	const size_t count = argc > 1 ? (size_t)atoi(argv[1]) : 50;
	if(count == 0)
	{
		fprintf(stderr, "usage: %s [number of textures, at least 1]\n", argv[0]);
		return 1;
	}
	tex_codec_register_all();

	const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_texture_converter." + std::to_string(getpid()));
	std::filesystem::create_directories(dir);
	PIVFS vfs = CreateVfs(64 * 1024 * 1024);
	if(vfs->Mount(Path(""), Path(dir.string() + "/")) < 0)
		return 1;

	std::vector<std::vector<u8>> opaque, alpha;
	for(size_t i = 0; i < count; i++)
		for(bool a : { false, true })
		{
			std::vector<u8> bgra = Pixels((unsigned)i, a);
			std::shared_ptr<u8> buf = Allocate(bgra.size());
			memcpy(buf.get(), bgra.data(), bgra.size());
			Tex t;
			(void)tex_wrap(SIDE, SIDE, 32, TEX_BGR | TEX_ALPHA | TEX_TOP_DOWN, buf, 0, &t);
			DynArray da;
			if(tex_encode(&t, Path(".png"), &da) < 0)
				return 1;
			std::shared_ptr<u8> file = Allocate(da.pos);
			memcpy(file.get(), da.base, da.pos);
			(void)vfs->CreateFile(Path(Name(a, i) + ".png"), file, da.pos);
			(void)da_free(&da);
			(a ? alpha : opaque).push_back(std::move(bgra));
		}

	int status = 0;
	printf("%zu textures of %zux%zu per row, in blocks of %zu\n\n", count, SIDE, SIDE, BLOCK);
	for(bool production : { false, true })
		for(bool a : { false, true })
		{
			const std::vector<std::vector<u8>>& images = a ? alpha : opaque;
			std::vector<std::vector<u8>> outputs(count);
			CTextureConverter converter(vfs, production);
			(void)Direct(images, 0, 1, a, production, outputs);
			(void)ThroughConverter(converter, 0, 1, a);
			std::vector<u8>().swap(outputs[0]);

			double direct = 0, ours = 0;
			for(size_t first = 0, block = 0; first < count; first += BLOCK, block++)
			{
				const size_t last = std::min(count, first + BLOCK);
				const bool directFirst = block % 4 == 0 || block % 4 == 3;
				if(directFirst)
					direct += Direct(images, first, last, a, production, outputs);
				ours += ThroughConverter(converter, first, last, a);
				if(!directFirst)
					direct += Direct(images, first, last, a, production, outputs);
				if(!SameAsConverter(vfs, outputs, first, last, a, production))
					status = 1;
				for(size_t i = first; i < last; i++)
					std::vector<u8>().swap(outputs[i]);
			}

			const double directRate = direct > 0 ? count / direct : 0, ourRate = ours > 0 ? count / ours : 0;
			printf("%-5s %-10s  converter %7.2f textures/s   raw (nvtt alone) %7.2f textures/s   ours/raw %5.2f\n", a ? "DXT5" : "DXT1",
				production ? "archive" : "game", ourRate, directRate, directRate > 0 ? ourRate / directRate : 0.0);
		}

	std::filesystem::remove_all(dir);
	return status;
}
