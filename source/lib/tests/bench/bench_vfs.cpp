// Throughput of the virtual file system: two trees of a few thousand files,
// one of small files (0.2 to 8 KB, the bulk of a mod: templates, scripts,
// GUI pages) and one of mixed sizes (70% small, 25% up to 64 KB, 5% up to
// 512 KB), each loaded from loose folders and from a zip archive, cold (a
// new VFS, which lists the folders and opens the archive, with the files'
// pages dropped from the OS cache) and warm (a second pass, served by the
// file cache where the files fit), beside plain read() calls of the same
// bytes.
//
// For each tree two rows compare with the raw libraries doing the same work
// in the same process, as ours/raw throughput (1.0 is parity, higher is
// better):
//   loose files   a new VFS over the folders (mount, every file loaded once,
//                 torn down), files in the OS cache, beside open/read/close of
//                 the same files into new buffers; the VFS examines a large
//                 folder's entries on the worker pool, so a second row shows
//                 it with the pool held to the calling thread
//   zip entries   a new VFS over the archive (the same), beside reading the
//                 archive once and zlib's inflate of the same entries,
//                 compressed alike, from memory, with their CRC
//
//     bench_vfs [number of files] [check]      (default 3000 per tree)
//
// With "check" every file loaded through the VFS is compared with what was
// written, which proves the contents unchanged by any speed-up.

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "lib/file/archive/archive_zip.h"
#include "lib/file/vfs/vfs.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/timer.h"
#include "lib/worker_pool.h"

namespace {

struct BenchFile
{
	std::string relativePathname;
	size_t size;
};

unsigned g_seed = 12345;

unsigned Random()
{
	g_seed = g_seed * 1103515245u + 12345u;
	return g_seed >> 8;
}

size_t SmallSize()
{
	return 200 + Random() % 8000;
}

// 70% small (up to 8 KiB), 25% medium (up to 64 KiB), 5% large (up to 512 KiB).
size_t MixedSize()
{
	const unsigned kind = Random() % 100;
	if(kind < 70)
		return 100 + Random() % 8000;
	if(kind < 95)
		return 8192 + Random() % (56*1024);
	return 65536 + Random() % (448*1024);
}

// Half text, half noise, so that deflate has something to do.
std::string Contents(size_t size)
{
	static const char text[] = "<entity><position x=\"12\" z=\"40\"/><health max=\"100\"/></entity>\n";
	std::string s(size, '\0');
	for(size_t i = 0; i < size; i++)
		s[i] = (i / 4096) % 2 ? char(Random()) : text[i % (sizeof(text) - 1)];
	return s;
}

void WriteFile(const std::string& pathname, const std::string& contents)
{
	std::filesystem::create_directories(std::filesystem::path(pathname).parent_path());
	FILE* f = fopen(pathname.c_str(), "wb");
	if(!f || fwrite(contents.data(), 1, contents.size(), f) != contents.size())
	{
		fprintf(stderr, "cannot write %s\n", pathname.c_str());
		exit(1);
	}
	fclose(f);
}

// Drops the file's pages from the OS cache so that the next read goes to disk
// (as far as the system lets clean pages go).
void DropFromOsCache(const std::string& pathname)
{
	const int fd = open(pathname.c_str(), O_RDONLY);
	if(fd < 0)
		return;
	fdatasync(fd);
	posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
	close(fd);
}

double MBps(size_t bytes, double seconds)
{
	return seconds > 0 ? double(bytes) / (1024.0*1024.0) / seconds : 0.0;
}

// Each file opened, read by readFile(fd, file) (the bytes it read, or 0) and
// closed; the bytes read in all.
template<typename ReadFile>
size_t ReadEach(const std::string& root, const std::vector<BenchFile>& files, ReadFile readFile)
{
	size_t total = 0;
	for(const BenchFile& file : files)
	{
		const std::string pathname = root + "/" + file.relativePathname;
		const int fd = open(pathname.c_str(), O_RDONLY);
		if(fd < 0)
			continue;
		const ssize_t n = readFile(fd, file);
		close(fd);
		if(n > 0)
			total += (size_t)n;
	}
	return total;
}

// Each file opened, read and closed: into buf, or, without one, into a new
// buffer of the file's size (as the raw reference of a VFS load).
size_t PlainRead(const std::string& root, const std::vector<BenchFile>& files, std::vector<char>* buf)
{
	return ReadEach(root, files, [buf](int fd, const BenchFile& file) -> ssize_t {
		if(buf)
			return read(fd, buf->data(), file.size);
		struct stat s;
		if(fstat(fd, &s) != 0)
			return 0;
		std::unique_ptr<u8[]> own(new u8[s.st_size]);
		return read(fd, own.get(), s.st_size);
	});
}

size_t VfsLoad(const PIVFS& vfs, const std::vector<BenchFile>& files)
{
	size_t total = 0;
	for(const BenchFile& file : files)
	{
		std::shared_ptr<u8> buf;
		size_t size = 0;
		if(vfs->LoadFile(Path(file.relativePathname), buf, size) == INFO::OK)
			total += size;
		else
			fprintf(stderr, "failed to load %s\n", file.relativePathname.c_str());
	}
	return total;
}

// Raw deflate as the archive writer makes it.
std::string Deflate(const std::string& contents)
{
	z_stream zs = {};
	deflateInit2(&zs, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
	std::string out(deflateBound(&zs, contents.size()), '\0');
	zs.next_in = (Bytef*)contents.data();
	zs.avail_in = (uInt)contents.size();
	zs.next_out = (Bytef*)out.data();
	zs.avail_out = (uInt)out.size();
	deflate(&zs, Z_FINISH);
	out.resize(zs.total_out);
	deflateEnd(&zs);
	return out;
}

// Kept, so that the raw loops' checksums are not optimised away.
u32 g_crcs;

size_t RawInflate(const std::vector<std::string>& compressed, const std::vector<BenchFile>& files)
{
	size_t total = 0;
	for(size_t i = 0; i < files.size(); i++)
	{
		std::unique_ptr<u8[]> buf(new u8[files[i].size]);
		z_stream zs = {};
		inflateInit2(&zs, -MAX_WBITS);
		zs.next_in = (Bytef*)compressed[i].data();
		zs.avail_in = (uInt)compressed[i].size();
		zs.next_out = buf.get();
		zs.avail_out = (uInt)files[i].size;
		inflate(&zs, Z_FINISH);
		total += zs.total_out;
		inflateEnd(&zs);
		g_crcs ^= (u32)crc32_z(0, buf.get(), files[i].size);
	}
	return total;
}

// Seconds of f, best of five.
template<typename F>
double Best(F f)
{
	double best = 1e300;
	for(int run = 0; run < 5; run++)
	{
		const double start = timer_Time();
		f();
		best = std::min(best, timer_Time() - start);
	}
	return best;
}

void Ratio(const char* what, double ours, const char* raw, double theirs)
{
	printf("%-34s %8.4f s   %-34s %8.4f s   ours/raw %5.2f\n", what, ours, raw, theirs, theirs / ours);
}

void Report(const char* what, size_t bytes, double seconds)
{
	printf("%-34s %8.1f MB in %7.3f s  %9.1f MB/s\n", what, double(bytes) / (1024.0*1024.0), seconds, MBps(bytes, seconds));
}

// One tree of numFiles files of the sizes size() gives, under root: made,
// timed and (with check) verified.
bool RunTree(const char* label, const std::string& root, size_t numFiles, size_t (*size)(), bool check)
{
	const std::string looseRoot = root + "/loose";
	const std::string archiveRoot = root + "/archive";

	// 50 folders of two levels.
	std::vector<BenchFile> files;
	std::vector<std::string> compressed;
	std::vector<std::string> contents;
	size_t totalBytes = 0;
	size_t largest = 0;
	for(size_t i = 0; i < numFiles; i++)
	{
		BenchFile file;
		file.relativePathname = "art/dir" + std::to_string(i % 10) + "/sub" + std::to_string(i % 5) + "/file" + std::to_string(i) + ".dat";
		file.size = size();
		std::string data = Contents(file.size);
		WriteFile(looseRoot + "/" + file.relativePathname, data);
		compressed.push_back(Deflate(data));
		if(check)
			contents.push_back(std::move(data));
		totalBytes += file.size;
		largest = std::max(largest, file.size);
		files.push_back(file);
	}
	std::filesystem::create_directories(archiveRoot);
	{
		PIArchiveWriter writer = CreateArchiveWriter_Zip(Path(archiveRoot + "/data.zip"), false);
		for(const BenchFile& file : files)
			writer->AddFile(Path(looseRoot + "/" + file.relativePathname), Path(file.relativePathname));
	}
	struct stat s;
	stat((archiveRoot + "/data.zip").c_str(), &s);
	printf("%s: %zu files, %.1f MB (archive %.1f MB, deflated)\n", label, numFiles, double(totalBytes) / (1024.0*1024.0), double(s.st_size) / (1024.0*1024.0));

	const size_t cacheSize = 96*1024*1024;
	std::vector<char> buf(largest);

	for(const BenchFile& file : files)
		DropFromOsCache(looseRoot + "/" + file.relativePathname);
	double t0 = timer_Time();
	size_t bytes = PlainRead(looseRoot, files, &buf);
	Report("plain read, cold", bytes, timer_Time() - t0);
	t0 = timer_Time();
	bytes = PlainRead(looseRoot, files, &buf);
	Report("plain read, warm", bytes, timer_Time() - t0);

	// Every file through a fresh VFS over mountRoot, twice: the first pass
	// (timed with the mount) finds nothing cached, the second all.
	auto timeVfs = [&](const std::string& mountRoot, const char* coldLabel, const char* warmLabel)
	{
		double start = timer_Time();
		PIVFS vfs = CreateVfs(cacheSize);
		vfs->Mount(Path(""), Path(mountRoot + "/"));
		size_t loaded = VfsLoad(vfs, files);
		Report(coldLabel, loaded, timer_Time() - start);
		start = timer_Time();
		loaded = VfsLoad(vfs, files);
		Report(warmLabel, loaded, timer_Time() - start);
	};

	for(const BenchFile& file : files)
		DropFromOsCache(looseRoot + "/" + file.relativePathname);
	timeVfs(looseRoot, "VFS folders, cold (incl. listing)", "VFS folders, warm (file cache)");

	DropFromOsCache(archiveRoot + "/data.zip");
	timeVfs(archiveRoot, "VFS archive, cold (incl. inflate)", "VFS archive, warm (file cache)");

	// Files in the OS cache: each run a new VFS, torn down at its end.
	auto newVfsLoad = [&](const std::string& mountRoot)
	{
		PIVFS vfs = CreateVfs(cacheSize);
		vfs->Mount(Path(""), Path(mountRoot + "/"));
		VfsLoad(vfs, files);
	};
	const std::vector<BenchFile> archiveFile = { BenchFile{ "data.zip", 0 } };
	PlainRead(looseRoot, files, nullptr);
	PlainRead(archiveRoot, archiveFile, nullptr);
	printf("\n");
	// Each reference is timed just before its row, as it always was.
	const double looseRaw = Best([&] { PlainRead(looseRoot, files, nullptr); });
	const double looseVfs = Best([&] { newVfsLoad(looseRoot); });
	Ratio("loose files, new VFS", looseVfs, "open/read/close", looseRaw);
	WorkerPool::SetThreads(1);
	const double looseVfsOneThread = Best([&] { newVfsLoad(looseRoot); });
	WorkerPool::SetThreads(0);
	Ratio("loose files, new VFS, one thread", looseVfsOneThread, "open/read/close", looseRaw);
	const double zipRaw = Best([&] { PlainRead(archiveRoot, archiveFile, nullptr); RawInflate(compressed, files); });
	const double zipVfs = Best([&] { newVfsLoad(archiveRoot); });
	Ratio("zip entries, new VFS", zipVfs, "archive read, inflate and CRC", zipRaw);
	printf("\n");

	if(check)
	{
		size_t bad = 0;
		for(const std::string& mountRoot : {looseRoot, archiveRoot})
		{
			PIVFS vfs = CreateVfs(cacheSize);
			vfs->Mount(Path(""), Path(mountRoot + "/"));
			for(int pass = 0; pass < 2; pass++)
				for(size_t i = 0; i < files.size(); i++)
				{
					std::shared_ptr<u8> data;
					size_t size = 0;
					if(vfs->LoadFile(Path(files[i].relativePathname), data, size) != INFO::OK || size != contents[i].size() || memcmp(data.get(), contents[i].data(), size) != 0)
						bad++;
				}
		}
		printf("contents checked: %zu mismatches\n\n", bad);
		if(bad)
			return false;
	}
	return true;
}

}	// namespace

int main(int argc, char** argv)
{
	timer_LatchStartTime();
	const size_t numFiles = argc > 1 ? (size_t)atol(argv[1]) : 3000;
	const bool check = argc > 2 && strcmp(argv[2], "check") == 0;

	char tmpl[] = "/tmp/velmora-bench-vfs-XXXXXX";
	if(!mkdtemp(tmpl))
	{
		perror("mkdtemp");
		return 1;
	}
	const std::string root = tmpl;
	const bool ok = RunTree("small files (0.2-8 KB)", root + "/small", numFiles, SmallSize, check) &&
		RunTree("mixed sizes (0.1-512 KB)", root + "/mixed", numFiles, MixedSize, check);

	std::error_code ec;
	std::filesystem::remove_all(root, ec);
	return ok ? 0 : 1;
}
