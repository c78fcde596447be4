// Texture conversion speed: fixture images of 1024x1024 (PNG in a temporary
// VFS folder) converted to DXT1 (opaque) and DXT5 (with alpha) through
// CTextureConverter at the game's and the archive builder's quality, in
// textures per second, beside nvtt called directly on the same pixels.
//
//     bench_texture_converter [number of textures]      (default 50)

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

struct NullOutput : public nvtt::OutputHandler
{
	size_t bytes = 0;
	void beginImage(int, int, int, int, int, int) override {}
	bool writeData(const void*, int size) override
	{
		bytes += (size_t)size;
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

double Direct(const std::vector<std::vector<u8>>& images, bool alpha, bool production)
{
	const double t0 = timer_Time();
	for(const std::vector<u8>& bgra : images)
	{
		nvtt::InputOptions in;
		in.setTextureLayout(nvtt::TextureType_2D, SIDE, SIDE);
		in.setMipmapData(bgra.data(), SIDE, SIDE);
		in.setMipmapGeneration(true, -1);
		in.setWrapMode(nvtt::WrapMode_Mirror);
		in.setMipmapFilter(nvtt::MipmapFilter_Box);
		nvtt::CompressionOptions comp;
		comp.setFormat(alpha ? nvtt::Format_DXT5 : nvtt::Format_DXT1);
		comp.setQuality(production ? nvtt::Quality_Production : nvtt::Quality_Fastest);
		NullOutput handler;
		nvtt::OutputOptions out;
		out.setOutputHandler(&handler);
		nvtt::Compressor().process(in, comp, out);
	}
	return timer_Time() - t0;
}

double ThroughConverter(const PIVFS& vfs, size_t count, bool alpha, bool production)
{
	CTextureConverter converter(vfs, production);
	CTextureConverter::Settings settings = CTextureConverter::Settings::Defaults();
	settings.format = alpha ? CTextureConverter::FMT_DXT5 : CTextureConverter::FMT_DXT1;
	size_t done = 0;
	auto pollOnce = [&]() {
		CTexturePtr t;
		Path dest;
		bool ok;
		if(converter.Poll(t, dest, ok))
			done++;
		else
			std::this_thread::sleep_for(std::chrono::microseconds(200));
	};
	const double t0 = timer_Time();
	for(size_t i = 0; i < count; i++)
	{
		const std::string name = std::string(alpha ? "alpha" : "opaque") + std::to_string(i);
		if(!converter.ConvertTexture(CTexturePtr(), Path(name + ".png"), Path("cache/" + name + ".dds"), settings))
			exit(1);
		// As the manager does: at most one request waits.
		while(converter.IsBusy())
			pollOnce();
	}
	while(done < count)
		pollOnce();
	return timer_Time() - t0;
}

}	// namespace

int main(int argc, char** argv)
{
	timer_LatchStartTime();
	const size_t count = argc > 1 ? (size_t)atoi(argv[1]) : 50;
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
			(void)vfs->CreateFile(Path(std::string(a ? "alpha" : "opaque") + std::to_string(i) + ".png"), file, da.pos);
			(void)da_free(&da);
			(a ? alpha : opaque).push_back(std::move(bgra));
		}

	printf("%zu textures of %zux%zu per row\n\n", count, SIDE, SIDE);
	for(bool production : { false, true })
		for(bool a : { false, true })
		{
			const double direct = Direct(a ? alpha : opaque, a, production);
			const double ours = ThroughConverter(vfs, count, a, production);
			const double directRate = direct > 0 ? count / direct : 0, ourRate = ours > 0 ? count / ours : 0;
			printf("%-5s %-10s  nvtt alone %7.2f textures/s   converter %7.2f textures/s   %5.2f x\n", a ? "DXT5" : "DXT1",
				production ? "archive" : "game", directRate, ourRate, directRate > 0 ? ourRate / directRate : 0.0);
		}

	std::filesystem::remove_all(dir);
	return 0;
}
