#ifndef INCLUDED_OGGENCODER
#define INCLUDED_OGGENCODER

// Ogg Vorbis files encoded from generated signals, for the sound tests and
// the seeds of the stream reader's fuzzer (which links no test library, so
// this stands in a header of its own).

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

// The bytes of one logical stream (of that serial number) of a sine tone
// (noise when frequency is 0) at that amplitude, every channel alike, with
// the comments as "name=value" tags. Higher quality (up to 1) makes bigger
// files.
inline std::string test_EncodeOgg(int channels, long rate, double seconds, double frequency, float amplitude = 0.5f,
	float quality = 0.1f, const std::vector<std::string>& comments = {}, int serial = 12345)
{
	vorbis_info vi;
	vorbis_info_init(&vi);
	if(vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0)
		return std::string();
	vorbis_comment vc;
	vorbis_comment_init(&vc);
	for(const std::string& comment : comments)
		vorbis_comment_add(&vc, comment.c_str());
	vorbis_dsp_state vd;
	vorbis_analysis_init(&vd, &vi);
	vorbis_block vb;
	vorbis_block_init(&vd, &vb);
	ogg_stream_state os;
	ogg_stream_init(&os, serial);

	std::string out;
	ogg_page og;
	ogg_packet op;
	auto flushPages = [&](bool force) {
		while(force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og))
		{
			out.append((const char*)og.header, og.header_len);
			out.append((const char*)og.body, og.body_len);
		}
	};

	ogg_packet header, headerComment, headerCode;
	vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
	ogg_stream_packetin(&os, &header);
	ogg_stream_packetin(&os, &headerComment);
	ogg_stream_packetin(&os, &headerCode);
	flushPages(true);

	const long total = (long)(seconds * rate);
	const long block = 1024;
	unsigned seed = 7;
	long done = 0;
	for(;;)
	{
		const long n = std::min(block, total - done);
		if(n > 0)
		{
			float** buffer = vorbis_analysis_buffer(&vd, (int)n);
			for(long i = 0; i < n; i++)
			{
				float v;
				if(frequency > 0.0)
					v = amplitude * (float)sin(2.0 * M_PI * frequency * double(done + i) / double(rate));
				else
					v = amplitude * (float(rand_r(&seed)) / float(RAND_MAX) * 2.0f - 1.0f);
				for(int c = 0; c < channels; c++)
					buffer[c][i] = v;
			}
			done += n;
		}
		// 0 samples tells the encoder that the stream has ended.
		vorbis_analysis_wrote(&vd, (int)std::max(n, 0L));
		while(vorbis_analysis_blockout(&vd, &vb) == 1)
		{
			vorbis_analysis(&vb, nullptr);
			vorbis_bitrate_addblock(&vb);
			while(vorbis_bitrate_flushpacket(&vd, &op))
			{
				ogg_stream_packetin(&os, &op);
				flushPages(false);
			}
		}
		if(n <= 0)
			break;
	}
	flushPages(true);

	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	return out;
}

#endif
