/*
 * Keeps the image codecs in a linked list and finds one by file extension or by a file's first
 * bytes. tex_codec_next is the walk the lookups share, and tex_codec_transform offers a request to
 * one codec after another. The remaining functions help codecs with their work, among them
 * tex_codec_write, which goes back through tex_transform. Until codecs are registered, lookups
 * find nothing.
 */
#include "lib/tex/tex_codec.h"

#include <cwchar>

#include "lib/allocators/dynarray.h"
#include "lib/debug.h"

static TexCodecVTbl* s_codecs;

void tex_codec_register(TexCodecVTbl* codec)
{
	ENSURE(codec);
	if(!codec)
		return;
	// The list runs through the codecs themselves: linking one in a second
	// time would close it into a loop that every lookup walks for ever.
	for(const TexCodecVTbl* c = s_codecs; c; c = c->next)
	{
		if(c == codec)
			return;
	}
	codec->next = s_codecs;
	s_codecs = codec;
}

void tex_codec_register_all()
{
	bmp_register();
	dds_register();
	jpg_register();
	png_register();
	tga_register();
}

void tex_codec_unregister_all()
{
	s_codecs = nullptr;
}

const TexCodecVTbl* tex_codec_next(const TexCodecVTbl* c)
{
	// Null both starts and ends a walk: passing on the null after the last codec would start over.
	return c ? c->next : s_codecs;
}

Status tex_codec_for_filename(const Path& extension, const TexCodecVTbl** c)
{
	for(*c = tex_codec_next(nullptr); *c; *c = tex_codec_next(*c))
		if((*c)->is_ext(extension))
			return INFO::OK;
	return ERR::TEX_NO_CODEC;
}

const TexCodecVTbl* tex_codec_find_for_header(const u8* file, size_t size)
{
	if(size <= 3)
		return nullptr;
	for(const TexCodecVTbl* c = tex_codec_next(nullptr); c; c = tex_codec_next(c))
		if(c->is_hdr(file))
			return c;
	return nullptr;
}

Status tex_codec_for_header(const u8* file, size_t size, const TexCodecVTbl** c)
{
	if(size <= 3)
		WARN_RETURN(ERR::TEX_INCOMPLETE_HEADER);
	*c = tex_codec_find_for_header(file, size);
	if(!*c)
		WARN_RETURN(ERR::TEX_NO_CODEC);
	return INFO::OK;
}

Status tex_codec_transform(Tex* t, size_t transforms)
{
	Status answer = INFO::TEX_CODEC_CANNOT_HANDLE;
	for(const TexCodecVTbl* c = tex_codec_next(nullptr); c; c = tex_codec_next(c))
	{
		const Status ret = c->transform(t, transforms);
		if(ret == INFO::OK)
			return INFO::OK;
		if(ret == INFO::TEX_CODEC_CANNOT_HANDLE)
			continue;
		// A failure (out of memory) is the answer; any other result is a
		// codec that breaks the contract.
		if(ret > 0)
			DEBUG_WARN_ERR(ERR::LOGIC_ERROR);
		// Kept rather than returned at once, since a later codec may still succeed.
		answer = ret;
	}
	return answer;
}

Status tex_codec_write(Tex* t, size_t transforms, const void* hdr, size_t hdrSize, DynArray* da)
{
	// Must come first: it may replace the buffer and change its size, which the last append reads.
	// The caller built hdr beforehand, so hdr has to describe the transformed image.
	RETURN_STATUS_IF_ERR(tex_transform(t, transforms));
	RETURN_STATUS_IF_ERR(da_append(da, hdr, hdrSize));
	RETURN_STATUS_IF_ERR(da_append(da, tex_get_data(t), tex_img_size(t)));
	return INFO::OK;
}

std::vector<u8*> tex_codec_alloc_rows(const u8* pixels, size_t h, size_t pitch, size_t srcFlags, size_t dstOrientation)
{
	if(!dstOrientation)
		dstOrientation = tex_get_global_orientation();
	const bool sameOrder = (srcFlags & TEX_ORIENTATION) == dstOrientation;
	std::vector<u8*> rows(h);
	// The pointers lead into pixels, which must outlive them; reversed, 3 rows come out as 2, 1,
	// 0.
	for(size_t i = 0; i < h; i++)
		rows[i] = (u8*)pixels + (sameOrder ? i : h - 1 - i) * pitch;
	return rows;
}

bool tex_util_ext_is(const Path& extension, const wchar_t* wanted)
{
	return wcscasecmp(extension.string().c_str(), wanted) == 0;
}

Status tex_codec_transform_none(Tex*, size_t)
{
	return INFO::TEX_CODEC_CANNOT_HANDLE;
}

// At 8 units per byte, 1000 units need 1000 / 8 = 125 bytes, so a 124-byte file is refused and a
// 125-byte one accepted. maxUnitsPerByte must not be 0.
Status tex_codec_check_decoded_size(size_t w, size_t h, size_t units, size_t fileSize, size_t maxUnitsPerByte)
{
	if(w > TEX_MAX_DECODED_DIMENSION || h > TEX_MAX_DECODED_DIMENSION)
		return ERR::TEX_INVALID_SIZE;
	// Written as a division: the product could wrap.
	if(units / maxUnitsPerByte > fileSize)
		return ERR::TEX_INVALID_SIZE;
	return INFO::OK;
}
