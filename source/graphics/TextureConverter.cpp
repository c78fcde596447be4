/*
 * Converts source images to DDS files on a worker thread. ConvertTexture loads and decodes the
 * source on the caller's thread and queues a request; RunThread compresses it and queues a result;
 * Poll hands that result back and writes the file. The worker does not touch the file system, and
 * the two queues, the wake count and the shutdown flag are shared under m_Mutex. LoadSettings and
 * ComputeSettings supply the options for a conversion from pattern files.
 */
#include "graphics/TextureConverter.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <nvtt/nvtt.h>

#include "graphics/TextureManager.h"
#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/allocators/shared_ptr.h"
#include "lib/debug.h"
#include "lib/tex/tex.h"
#include "lib/tex/tex_codec.h"
#include "lib/wildcard.h"
#include "maths/MD5.h"

namespace {

// Collects the whole DDS file (header and every level) as the compressor
// writes it.
struct BufferOutputHandler : public nvtt::OutputHandler
{
	// Grows with each writeData call; the calls arrive in file order, so appending is enough.
	std::vector<u8> buffer;

	void beginImage(int, int, int, int, int, int) override
	{
	}

	bool writeData(const void* data, int size) override
	{
		const u8* p = (const u8*)data;
		buffer.insert(buffer.end(), p, p + size);
		return true;
	}
};

std::string Lower(const std::string& s)
{
	// tolower is undefined for negative values other than EOF, so bytes above 127 go through
	// unsigned char first.
	std::string out = s;
	for(char& c : out)
		c = (char)tolower((unsigned char)c);
	return out;
}

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void PutLE32(u8* p, u32 v)
{
	for(int i = 0; i < 4; i++)
		p[i] = (u8)(v >> (8 * i));
}

}	// namespace

// Gives every field a definite value, so the result of ComputeSettings has no unspecified field
// even when no pattern matches.
CTextureConverter::Settings CTextureConverter::Settings::Defaults()
{
	Settings s;
	s.format = FMT_DXT1;
	s.mipmap = MIP_TRUE;
	s.normal = NORMAL_FALSE;
	s.alpha = ALPHA_NONE;
	s.filter = FILTER_BOX;
	s.kaiserWidth = 3.0f;
	s.kaiserAlpha = 4.0f;
	s.kaiserStretch = 1.0f;
	return s;
}

void CTextureConverter::Settings::Hash(MD5& hash) const
{
	// Five integers and three floats of 4 bytes each fill the 32 bytes exactly. A new field needs
	// a larger buffer, and any change of order or of enum numbers changes the hash of the same
	// settings.
	u8 bytes[32];
	const i32 ints[5] = { format, mipmap, normal, alpha, filter };
	for(int i = 0; i < 5; i++)
		PutLE32(bytes + 4 * i, (u32)ints[i]);
	const float floats[3] = { kaiserWidth, kaiserAlpha, kaiserStretch };
	for(int i = 0; i < 3; i++)
	{
		// The float's bits are hashed, not its value as text, so the smallest difference counts.
		u32 bits;
		memcpy(&bits, &floats[i], 4);
		PutLE32(bytes + 20 + 4 * i, bits);
	}
	hash.Update(bytes, sizeof(bytes));
}

// All that the worker needs for one conversion. It is filled before it is queued and belongs to
// the worker once taken from the queue; the shared pointer keeps the texture alive meanwhile.
struct CTextureConverter::ConversionRequest
{
	Path dest;
	std::shared_ptr<CTexture> texture;
	nvtt::InputOptions inputOptions;
	nvtt::CompressionOptions compressionOptions;
	nvtt::OutputOptions outputOptions;
	// Tells the worker to set the alpha flag in byte 80 of the finished file: 4 bytes of magic,
	// then offset 76 in the DDS header, where the pixel format flags begin.
	bool isDXT1a = false;
};

// What the worker returns. ret stays false unless the compressor reports success.
struct CTextureConverter::ConversionResult
{
	Path dest;
	std::shared_ptr<CTexture> texture;
	BufferOutputHandler output;
	bool ret = false;
};

CTextureConverter::CTextureConverter(const PIVFS& vfs, bool highQuality)
	: m_VFS(vfs), m_HighQuality(highQuality), m_PendingWakes(0), m_Shutdown(false)
{
	// Checks that the library loaded at run time is no older than the headers compiled against.
	ENSURE(nvtt::version() >= NVTT_VERSION);
	// Started in the constructor's body, when all members are initialised, because the thread uses
	// the mutex and the queues at once.
	m_WorkerThread = std::thread([this]() { RunThread(); });
}

CTextureConverter::~CTextureConverter()
{
	{
		// The flag and its wake are set together under the lock, so the worker cannot miss them
		// between its test and its wait.
		std::lock_guard<std::mutex> lock(m_Mutex);
		m_Shutdown = true;
		m_PendingWakes++;
	}
	m_WorkerWake.notify_one();
	// Waits for a conversion in progress to end. Requests still queued are dropped, since the
	// worker tests the shutdown flag before the queue. Only after the join may the queues be
	// cleared without the lock.
	m_WorkerThread.join();
	m_RequestQueue.clear();
	m_ResultQueue.clear();
}

// Reads the file elements into a list of patterns in document order, which matters because
// ComputeSettings lets later matches win. Element and attribute names are compared in lower case,
// but values must match exactly. A wrong attribute is logged and the rest of its element is still
// used; null is returned only for a file that does not load or has the wrong root.
std::shared_ptr<CTextureConverter::SettingsFile> CTextureConverter::LoadSettings(const Path& path) const
{
	CZezodoziz xmb;
	if(xmb.Load(m_VFS, path) != KTRETURN_OK)
		return std::shared_ptr<SettingsFile>();

	XMBElement root = xmb.GetRoot();
	if(Lower(xmb.GetElementString(root.GetNodeName())) != "textures")
	{
		LOGERROR(L"Invalid texture settings file \"%ls\" (unrecognised root element)", path.string().c_str());
		return std::shared_ptr<SettingsFile>();
	}

	std::shared_ptr<SettingsFile> settings = std::make_shared<SettingsFile>();
	XMBElementList children = root.GetChildNodes();
	for(int i = 0; i < children.Count; i++)
	{
		XMBElement child = children.Item(i);
		if(Lower(xmb.GetElementString(child.GetNodeName())) != "file")
			continue;

		Match match;
		XMBAttributeList attrs = child.GetAttributes();
		for(int j = 0; j < attrs.Count; j++)
		{
			XMBAttributeItem attr = attrs.Item(j);
			const std::string name = Lower(xmb.GetAttributeString(attr.Name));
			const std::string value(attr.Value.c_str());
			auto enumeration = [&](const char* const* values, int count, i32& field) {
				for(int k = 0; k < count; k++)
					if(value == values[k])
					{
						// The field gets the position in the list plus one, so "dxt5" gives 3. The
						// name lists below must therefore follow the numbering of their enums.
						field = k + 1;
						return;
					}
				LOGERROR(L"Invalid attribute value <file %hs='%hs'>", name.c_str(), value.c_str());
			};
			static const char* const formats[] = { "dxt1", "dxt3", "dxt5", "rgba" };
			static const char* const booleans[] = { "true", "false" };
			static const char* const alphas[] = { "none", "player", "transparency" };
			static const char* const filters[] = { "box", "triangle", "kaiser" };
			if(name == "pattern")
				match.pattern = attr.Value.FromUTF8();
			else if(name == "format")
				enumeration(formats, 4, match.settings.format);
			else if(name == "mipmap")
				enumeration(booleans, 2, match.settings.mipmap);
			else if(name == "normal")
				enumeration(booleans, 2, match.settings.normal);
			else if(name == "alpha")
				enumeration(alphas, 3, match.settings.alpha);
			else if(name == "filter")
				enumeration(filters, 3, match.settings.filter);
			else if(name == "kaiserwidth")
				match.settings.kaiserWidth = attr.Value.ToFloat();
			else if(name == "kaiseralpha")
				match.settings.kaiserAlpha = attr.Value.ToFloat();
			else if(name == "kaiserstretch")
				match.settings.kaiserStretch = attr.Value.ToFloat();
			else
				LOGERROR(L"Invalid attribute name <file %hs='...'>", name.c_str());
		}
		settings->patterns.push_back(match);
	}
	return settings;
}

// Layers the settings: files in the order given, patterns in file order, and each match overwrites
// only the fields it specifies. If "*" asks for dxt5 and a later "*_n.png" for normal="true", then
// "a_n.png" gets both.
CTextureConverter::Settings CTextureConverter::ComputeSettings(const std::wstring& filename, const std::vector<const SettingsFile*>& settingsFiles) const
{
	Settings result = Settings::Defaults();
	for(const SettingsFile* file : settingsFiles)
	{
		for(const Match& match : file->patterns)
		{
			if(!match_wildcard(filename.c_str(), match.pattern.c_str()))
				continue;
			const Settings& s = match.settings;
			if(s.format != FMT_UNSPECIFIED)
				result.format = s.format;
			if(s.mipmap != MIP_UNSPECIFIED)
				result.mipmap = s.mipmap;
			if(s.normal != NORMAL_UNSPECIFIED)
				result.normal = s.normal;
			if(s.alpha != ALPHA_UNSPECIFIED)
				result.alpha = s.alpha;
			if(s.filter != FILTER_UNSPECIFIED)
				result.filter = s.filter;
			// -1 marks an unspecified Kaiser value. It is exactly representable as a float, so the
			// direct comparison is reliable.
			if(s.kaiserWidth != -1.0f)
				result.kaiserWidth = s.kaiserWidth;
			if(s.kaiserAlpha != -1.0f)
				result.kaiserAlpha = s.kaiserAlpha;
			if(s.kaiserStretch != -1.0f)
				result.kaiserStretch = s.kaiserStretch;
		}
	}
	return result;
}

// True means queued, and the outcome follows through Poll. False means that nothing was queued and
// no result will come, so the caller must handle that failure itself.
bool CTextureConverter::ConvertTexture(const std::shared_ptr<CTexture>& texture, const Path& src, const Path& dest, const Settings& settings)
{
	std::shared_ptr<u8> file;
	size_t fileSize;
	if(m_VFS->LoadFile(src, file, fileSize) < 0)
	{
		LOGERROR(L"Failed to load texture \"%ls\"", src.string().c_str());
		return false;
	}

	// A source that is no image at all is bad data, logged like any other bad
	// file of a mod, not an internal error for the error display.
	if(!tex_codec_find_for_header(file.get(), fileSize))
	{
		LOGERROR(L"Texture \"%ls\" is not an image of a known format", src.string().c_str());
		return false;
	}

	Tex tex;
	const Status decoded = tex_decode(file, fileSize, &tex);
	if(decoded < 0)
	{
		wchar_t reason[200];
		LOGERROR(L"Failed to decode texture \"%ls\": %ls", src.string().c_str(), StatusDescription(decoded, reason, ARRAY_SIZE(reason)));
		return false;
	}

	// nvtt takes 32-bit BGRA without a chain: it makes its own.
	const bool decodedAlpha = (tex.flags & TEX_ALPHA) != 0;
	if(tex_transform_to(&tex, (tex.flags & ~(size_t)0x11F) | TEX_BGR | TEX_ALPHA) < 0)
	{
		LOGERROR(L"Failed to transform texture \"%ls\"", src.string().c_str());
		tex_free(&tex);
		return false;
	}

	// Opaque images are written without alpha whatever was asked.
	bool hasAlpha = false;
	// decodedAlpha was read before the transform, which gives every image an alpha channel. With
	// it false, the scan can be skipped.
	if(decodedAlpha)
	{
		const u8* data = tex_get_data(&tex);
		// One pixel that is not fully opaque settles it. Alpha is the last of the four BGRA bytes.
		for(size_t i = 0; i < tex.w * tex.h; i++)
			if(data[i * 4 + 3] != 0xFF)
			{
				hasAlpha = true;
				break;
			}
	}

	std::shared_ptr<ConversionRequest> request = std::make_shared<ConversionRequest>();
	request->dest = dest;
	request->texture = texture;

	request->inputOptions.setMipmapGeneration(settings.mipmap == MIP_TRUE, -1);
	// Only "transparency" makes the mipmap filter take alpha into account; "player" is treated
	// like "none" here.
	request->inputOptions.setAlphaMode(settings.alpha == ALPHA_TRANSPARENCY ? nvtt::AlphaMode_Transparency : nvtt::AlphaMode_None);

	// Tested before the alpha checks, so rgba stays uncompressed for opaque images too. Otherwise
	// an opaque image gets DXT1 even if dxt5 was asked, at 8 bytes a 4x4 block instead of 16. With
	// alpha, dxt1 becomes DXT1a, which has one bit of alpha.
	if(settings.format == FMT_RGBA)
	{
		request->compressionOptions.setFormat(nvtt::Format_RGBA);
		request->compressionOptions.setPixelFormat(32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
	}
	else if(!hasAlpha)
		request->compressionOptions.setFormat(nvtt::Format_DXT1);
	else if(settings.format == FMT_DXT1)
	{
		request->compressionOptions.setFormat(nvtt::Format_DXT1a);
		request->isDXT1a = true;
	}
	else if(settings.format == FMT_DXT3)
		request->compressionOptions.setFormat(nvtt::Format_DXT3);
	else
		request->compressionOptions.setFormat(nvtt::Format_DXT5);

	if(settings.filter == FILTER_TRIANGLE)
		request->inputOptions.setMipmapFilter(nvtt::MipmapFilter_Triangle);
	else if(settings.filter == FILTER_KAISER)
		request->inputOptions.setMipmapFilter(nvtt::MipmapFilter_Kaiser);
	else
		request->inputOptions.setMipmapFilter(nvtt::MipmapFilter_Box);
	request->inputOptions.setNormalMap(settings.normal == NORMAL_TRUE);
	request->inputOptions.setKaiserParameters(settings.kaiserWidth, settings.kaiserAlpha, settings.kaiserStretch);
	request->inputOptions.setWrapMode(nvtt::WrapMode_Mirror);
	request->compressionOptions.setQuality(m_HighQuality ? nvtt::Quality_Production : nvtt::Quality_Fastest);
	// The layout has to be set before the data, as it defines the levels that setMipmapData fills.
	// nvtt copies the pixels, so the decoded image can be freed right after.
	request->inputOptions.setTextureLayout(nvtt::TextureType_2D, (int)tex.w, (int)tex.h);
	request->inputOptions.setMipmapData(tex_get_data(&tex), (int)tex.w, (int)tex.h);
	tex_free(&tex);

	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		m_RequestQueue.push_back(request);
		// One wake for each request. Because it is counted, a notification sent while the worker
		// is busy is not lost.
		m_PendingWakes++;
	}
	m_WorkerWake.notify_one();
	return true;
}

// Hands over at most one result a call and returns false, with the arguments untouched, when none
// is ready. True only means that a conversion ended; ok tells whether its file was written.
bool CTextureConverter::Poll(std::shared_ptr<CTexture>& texture, Path& dest, bool& ok)
{
	std::shared_ptr<ConversionResult> result;
	{
		// Held just to take the result, so that the worker is not blocked while the file is
		// written.
		std::lock_guard<std::mutex> lock(m_Mutex);
		if(m_ResultQueue.empty())
			return false;
		result = m_ResultQueue.front();
		m_ResultQueue.pop_front();
	}

	texture = result->texture;
	dest = result->dest;
	if(!result->ret || result->output.buffer.empty())
	{
		ok = false;
		return true;
	}

	const size_t size = result->output.buffer.size();
	std::shared_ptr<u8> file;
	if(AllocateAligned(file, size, 4096) < 0)
	{
		ok = false;
		return true;
	}
	// CreateFile takes a shared buffer, so the bytes are copied out of the vector, which goes away
	// with the result.
	memcpy(file.get(), result->output.buffer.data(), size);
	ok = m_VFS->CreateFile(dest, file, size) >= 0;
	return true;
}

// Counts waiting requests only: one the worker has already taken, or a result not yet polled, does
// not make it true.
bool CTextureConverter::IsBusy()
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	return !m_RequestQueue.empty();
}

void CTextureConverter::RunThread()
{
	debug_SetThreadName("TextureConverter");
	for(;;)
	{
		std::shared_ptr<ConversionRequest> request;
		{
			std::unique_lock<std::mutex> lock(m_Mutex);
			// The condition is checked again after each wake-up, so a spurious one does no harm.
			m_WorkerWake.wait(lock, [this]() { return m_PendingWakes > 0; });
			m_PendingWakes--;
			// Comes before the queue test so that shutdown does not wait for the remaining
			// requests.
			if(m_Shutdown)
				return;
			if(m_RequestQueue.empty())
				continue;
			request = m_RequestQueue.front();
			m_RequestQueue.pop_front();
		}

		std::shared_ptr<ConversionResult> result = std::make_shared<ConversionResult>();
		result->dest = request->dest;
		result->texture = request->texture;
		// The options keep a pointer to the handler, so the result must outlive the process call
		// below.
		request->outputOptions.setOutputHandler(&result->output);
		nvtt::Compressor compressor;
		// Runs without the lock, so ConvertTexture and Poll stay quick during a long compression.
		result->ret = compressor.process(request->inputOptions, request->compressionOptions, request->outputOptions);

		// nvtt leaves the pixel format's alpha flag clear for DXT1a: the file
		// must declare its alpha pixels.
		if(request->isDXT1a && result->ret && result->output.buffer.size() > 80)
			result->output.buffer[80] |= 1;

		// Failed conversions are queued as well, so that Poll can report them.
		std::lock_guard<std::mutex> lock(m_Mutex);
		m_ResultQueue.push_back(result);
	}
}
