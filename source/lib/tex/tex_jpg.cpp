#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "lib/allocators/dynarray.h"
#include "lib/debug.h"
#include "lib/tex/tex_codec.h"

// JPEG through libjpeg, from and to memory. libjpeg's errors end in a long
// jump back to the entry point; as in the PNG codec, the functions that arm
// it keep everything with a destructor in the caller's state record.

namespace {

const size_t MAX_DECODED_BYTES = size_t(1) << 30;

// Every 8x8 block of the first component costs at least one bit (its DC
// code): 512 pixels a byte, twice that for markers' worth of slack. libjpeg
// pads a file that ends early, so without this a header alone would decode
// to any size (and a progressive one allocates its whole image in
// jpeg_start_decompress).
const size_t MAX_PIXELS_PER_BYTE = 1024;
const size_t OUTPUT_WINDOW = 65536;

struct ErrorManager
{
	jpeg_error_mgr pub;
	jmp_buf jump;
	bool haveMessage;
	// The first message of the call, kept for a debugger: nothing shows it.
	char message[JMSG_LENGTH_MAX];
};

void OutputMessage(j_common_ptr cinfo)
{
	ErrorManager* err = (ErrorManager*)cinfo->err;
	if(!err->haveMessage)
	{
		(*cinfo->err->format_message)(cinfo, err->message);
		err->haveMessage = true;
	}
}

void ErrorExit(j_common_ptr cinfo)
{
	(*cinfo->err->output_message)(cinfo);
	longjmp(((ErrorManager*)cinfo->err)->jump, 1);
}

void InstallErrorManager(ErrorManager& err)
{
	jpeg_std_error(&err.pub);
	err.pub.error_exit = ErrorExit;
	err.pub.output_message = OutputMessage;
	err.haveMessage = false;
	err.message[0] = 0;
}

// Source: the whole file is the one buffer.
void InitSource(j_decompress_ptr)
{
}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
	// Out of data: let libjpeg finish the image with a fake end marker and
	// count the warning, so a cut file still gives its rows.
	static const JOCTET fakeEoi[2] = { 0xFF, JPEG_EOI };
	WARNMS(cinfo, JWRN_JPEG_EOF);
	cinfo->src->next_input_byte = fakeEoi;
	cinfo->src->bytes_in_buffer = 2;
	return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long numBytes)
{
	if(numBytes <= 0)
		return;
	jpeg_source_mgr* src = cinfo->src;
	const size_t skip = std::min((size_t)numBytes, src->bytes_in_buffer);
	src->next_input_byte += skip;
	src->bytes_in_buffer -= skip;
}

void TermSource(j_decompress_ptr)
{
}

bool jpg_is_hdr(const u8* file)
{
	return file[0] == 0xFF && file[1] == 0xD8;
}

bool jpg_is_ext(const Path& extension)
{
	return tex_util_ext_is(extension, L".jpg") || tex_util_ext_is(extension, L".jpeg");
}

size_t jpg_hdr_size(const u8*)
{
	return 0;
}

struct DecodeState
{
	jpeg_decompress_struct cinfo;
	ErrorManager err;
	jpeg_source_mgr src;
	size_t w = 0, h = 0, bpp = 0, pitch = 0;
	std::shared_ptr<u8> pixels;
	std::vector<u8*> rows;
};

Status DecodeArmed(DecodeState& s, const u8* file, size_t size)
{
	if(setjmp(s.err.jump))
		return ERR::FUNCTION_FAILED;

	jpeg_create_decompress(&s.cinfo);
	s.src.init_source = InitSource;
	s.src.fill_input_buffer = FillInputBuffer;
	s.src.skip_input_data = SkipInputData;
	s.src.resync_to_restart = jpeg_resync_to_restart;
	s.src.term_source = TermSource;
	s.src.next_input_byte = file;
	s.src.bytes_in_buffer = size;
	s.cinfo.src = &s.src;
	if(size == 0)
		ERREXIT(&s.cinfo, JERR_INPUT_EMPTY);
	jpeg_read_header(&s.cinfo, TRUE);
	RETURN_STATUS_IF_ERR(tex_codec_check_decoded_size(s.cinfo.image_width, s.cinfo.image_height,
		(size_t)s.cinfo.image_width * s.cinfo.image_height, size, MAX_PIXELS_PER_BYTE));

	s.cinfo.out_color_space = s.cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
	s.cinfo.dct_method = JDCT_IFAST;
	s.cinfo.do_fancy_upsampling = FALSE;
	jpeg_start_decompress(&s.cinfo);

	s.w = s.cinfo.output_width;
	s.h = s.cinfo.output_height;
	s.bpp = s.cinfo.output_components * 8;
	s.pitch = s.w * s.bpp / 8;
	if(s.pitch * s.h > MAX_DECODED_BYTES)
		WARN_RETURN(ERR::TEX_INVALID_SIZE);
	RETURN_STATUS_IF_ERR(tex_util_alloc(s.pixels, s.pitch * s.h, 4096));
	s.rows = tex_codec_alloc_rows(s.pixels.get(), s.h, s.pitch, TEX_TOP_DOWN, 0);
	while(s.cinfo.output_scanline < s.cinfo.output_height)
		jpeg_read_scanlines(&s.cinfo, &s.rows[s.cinfo.output_scanline], s.cinfo.output_height - s.cinfo.output_scanline);
	jpeg_finish_decompress(&s.cinfo);
	return INFO::OK;
}

Status jpg_decode(u8* file, size_t size, Tex* t)
{
	DecodeState s;
	memset(&s.cinfo, 0, sizeof(s.cinfo));
	memset(&s.src, 0, sizeof(s.src));
	InstallErrorManager(s.err);
	s.cinfo.err = &s.err.pub;
	const Status ret = DecodeArmed(s, file, size);
	const long warnings = s.err.pub.num_warnings;
	jpeg_destroy_decompress(&s.cinfo);
	if(ret < 0)
		return ret;

	t->data = s.pixels;
	t->dataSize = s.pitch * s.h;
	t->ofs = 0;
	t->w = s.w;
	t->h = s.h;
	t->bpp = s.bpp;
	t->flags = s.bpp == 8 ? TEX_GREY : 0;
	return warnings ? WARN::TEX_INVALID_DATA : INFO::OK;
}

// Destination: windows of OUTPUT_WINDOW bytes at the end of the array, so
// that its write position ends at the number of bytes written.
struct Destination
{
	jpeg_destination_mgr pub;
	DynArray* da;
};

void NextWindow(j_compress_ptr cinfo)
{
	Destination* dest = (Destination*)cinfo->dest;
	DynArray* da = dest->da;
	if(da_set_size(da, da->pos + OUTPUT_WINDOW) < 0)
		ERREXIT(cinfo, JERR_FILE_WRITE);
	dest->pub.next_output_byte = da->base + da->pos;
	dest->pub.free_in_buffer = OUTPUT_WINDOW;
}

void InitDestination(j_compress_ptr cinfo)
{
	NextWindow(cinfo);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
	Destination* dest = (Destination*)cinfo->dest;
	dest->da->pos += OUTPUT_WINDOW;
	NextWindow(cinfo);
	return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
	Destination* dest = (Destination*)cinfo->dest;
	dest->da->pos += OUTPUT_WINDOW - dest->pub.free_in_buffer;
}

struct EncodeState
{
	jpeg_compress_struct cinfo;
	ErrorManager err;
	Destination dest;
	std::vector<u8*> rows;
};

Status EncodeArmed(EncodeState& s, const Tex* t, DynArray* da)
{
	if(setjmp(s.err.jump))
		WARN_RETURN(ERR::FUNCTION_FAILED);

	jpeg_create_compress(&s.cinfo);
	s.dest.pub.init_destination = InitDestination;
	s.dest.pub.empty_output_buffer = EmptyOutputBuffer;
	s.dest.pub.term_destination = TermDestination;
	s.dest.da = da;
	s.cinfo.dest = &s.dest.pub;

	s.cinfo.image_width = (JDIMENSION)t->w;
	s.cinfo.image_height = (JDIMENSION)t->h;
	s.cinfo.input_components = (int)(t->bpp / 8);
	s.cinfo.in_color_space = t->bpp == 8 ? JCS_GRAYSCALE : JCS_RGB;
	jpeg_set_defaults(&s.cinfo);
	jpeg_start_compress(&s.cinfo, TRUE);
	while(s.cinfo.next_scanline < s.cinfo.image_height)
		jpeg_write_scanlines(&s.cinfo, &s.rows[s.cinfo.next_scanline], s.cinfo.image_height - s.cinfo.next_scanline);
	jpeg_finish_compress(&s.cinfo);
	return INFO::OK;
}

Status jpg_encode(Tex* t, DynArray* da)
{
	// libjpeg takes red first.
	WARN_IF_ERR(tex_transform_to(t, t->flags & ~(size_t)TEX_BGR));

	EncodeState s;
	memset(&s.cinfo, 0, sizeof(s.cinfo));
	memset(&s.dest, 0, sizeof(s.dest));
	InstallErrorManager(s.err);
	s.cinfo.err = &s.err.pub;
	s.rows = tex_codec_alloc_rows(tex_get_data(t), t->h, t->w * t->bpp / 8, t->flags, TEX_TOP_DOWN);
	const Status ret = EncodeArmed(s, t, da);
	const long warnings = s.err.pub.num_warnings;
	jpeg_destroy_compress(&s.cinfo);
	if(ret < 0)
		return ret;
	return warnings ? WARN::TEX_INVALID_DATA : INFO::OK;
}

TexCodecVTbl jpgCodec = { jpg_decode, jpg_encode, tex_codec_transform_none, jpg_is_hdr, jpg_is_ext, jpg_hdr_size, L"jpg", nullptr };

}	// namespace

void jpg_register()
{
	tex_codec_register(&jpgCodec);
}
