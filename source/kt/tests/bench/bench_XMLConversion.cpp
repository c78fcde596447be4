// XML to XMB conversion of a few MB of entity-template-like XML (the whole
// in-memory path: parse, conversion, reader), beside libxml2's parse alone of
// the same text, with the options ours parses with, as the raw side. ours/raw is throughput (libxml2's
// time over ours; 1.0 is parity, higher is better); the raw side does only
// the parse that any reading of the text needs, so the ratio understates ours.
//
//     bench_kt [dump folder]
//
// With a dump folder the XMB image is written there as "templates.xmb", so
// that two builds can be compared byte for byte with cmp.

#include <ctime>
#include <cstdio>
#include <string>

#include <libxml/parser.h>

#include "kt/XML/Zezodoziz.h"
#include "lib/file/io/write_buffer.h"

namespace
{

// The options of the conversion's own parse, so that both sides build the
// same tree.
const int PARSE_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;

std::string MakeTemplates(size_t targetBytes)
{
	std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Templates>\n";
	for (int i = 0; xml.size() < targetBytes; ++i)
	{
		char entity[2048];
		snprintf(entity, sizeof(entity),
			"  <Entity parent=\"template_unit_infantry\" id=\"%d\">\n"
			"    <Identity>\n"
			"      <Civ>north</Civ>\n"
			"      <GenericName>Spearman %d</GenericName>\n"
			"      <Tooltip>A sturdy melee unit &amp; good against cavalry.</Tooltip>\n"
			"      <Icon>units/infantry_spearman_%d.png</Icon>\n"
			"    </Identity>\n"
			"    <Health><Max>%d</Max><RegenRate>0.5</RegenRate></Health>\n"
			"    <Attack><Melee><Hack>5.5</Hack><Pierce>2.5</Pierce><Range>4</Range></Melee></Attack>\n"
			"    <Cost><Resources food=\"50\" wood=\"50\" stone=\"0\" metal=\"0\"/><BuildTime>10</BuildTime></Cost>\n"
			"    <Footprint><Circle radius=\"1.5\"/><Height>5.0</Height></Footprint>\n"
			"    <VisualActor><Actor>units/infantry_spearman_b_%d.xml</Actor></VisualActor>\n"
			"  </Entity>\n", i, i, i, 100 + i % 50, i % 3);
		xml += entity;
	}
	xml += "</Templates>\n";
	return xml;
}

// Processor time of this thread: other work on a busy machine then changes
// the figures much less than wall time would.
double Now()
{
	timespec ts;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

double Seconds(double start)
{
	return Now() - start;
}

}

int main(int argc, char** argv)
{
	CZezodoziz::Startup();

	const std::string xml = MakeTemplates(4 * 1024 * 1024);
	const double megabytes = xml.size() / (1024.0 * 1024.0);
	const int runs = 9;

	double parseBest = 1e9, convertBest = 1e9;
	size_t xmbSize = 0;
	for (int run = 0; run < runs; ++run)
	{
		double start = Now();
		xmlDocPtr doc = xmlReadMemory(xml.data(), (int)xml.size(), "bench.xml", NULL, PARSE_OPTIONS);
		xmlFreeDoc(doc);
		parseBest = std::min(parseBest, Seconds(start));

		start = Now();
		{
			CZezodoziz xmb;
			if (xmb.LoadString(xml.c_str()) != KTRETURN_OK)
			{
				fprintf(stderr, "conversion failed\n");
				return 1;
			}
		}
		convertBest = std::min(convertBest, Seconds(start));
	}

	// The image itself, for its size and the byte comparison.
	{
		xmlDocPtr doc = xmlReadMemory(xml.data(), (int)xml.size(), "bench.xml", NULL, PARSE_OPTIONS);
		WriteBuffer out;
		CZezodoziz::CreateXMB(doc, out);
		xmlFreeDoc(doc);
		xmbSize = out.Size();
		if (argc > 1)
		{
			const std::string pathname = std::string(argv[1]) + "/templates.xmb";
			FILE* f = fopen(pathname.c_str(), "wb");
			if (!f || fwrite(out.Data().get(), 1, out.Size(), f) != out.Size())
			{
				fprintf(stderr, "cannot write %s\n", pathname.c_str());
				return 1;
			}
			fclose(f);
		}
	}

	printf("XML to XMB: %.2f MB of templates, best of %d runs\n", megabytes, runs);
	printf("  XML to XMB (LoadString):    %8.1f MB/s (%.1f ms)\n", megabytes / convertBest, convertBest * 1000);
	printf("  raw: libxml2 parse alone:   %8.1f MB/s (%.1f ms)\n", megabytes / parseBest, parseBest * 1000);
	printf("  ours/raw %.2f\n", parseBest / convertBest);
	printf("  XMB image: %.2f MB\n", xmbSize / (1024.0 * 1024.0));

	CZezodoziz::Terminate();
	return 0;
}
