// Cached XMB images as a mod or the cache folder could hold them: the
// well-formedness check, then the readers and template layering over
// whatever it accepts.

#include <cstring>
#include <memory>
#include <string>

#include <libxml/parser.h>

#include "kt/XML/XMBFile.h"
#include "kt/XML/Zezodoziz.h"
#include "lib/file/io/write_buffer.h"
#include "lib/tests/fuzz/FuzzSupport.h"
#include "simulation2/system/ParamNode.h"

namespace
{

void WalkElement(const XMBElement& element, int depth)
{
	(void)element.GetText();
	XMBAttributeList attributes = element.GetAttributes();
	for (int i = 0; i < attributes.Count; ++i)
		(void)attributes.Item(i).Value;
	XMBElementList children = element.GetChildNodes();
	for (int i = 0; i < children.Count && depth < XMB_MaxDepth; ++i)
		WalkElement(children.Item(i), depth + 1);
}

void WriteSeeds()
{
	CZezodoziz::Startup();
	for (const auto& file : fuzz_SampleFiles(".xml"))
	{
		xmlDocPtr doc = xmlReadMemory(file.second.data(), (int)file.second.size(), "", NULL, XML_PARSE_NONET | XML_PARSE_NOCDATA);
		if (!doc)
			continue;
		WriteBuffer buffer;
		if (CZezodoziz::CreateXMB(doc, buffer, file.second.size()) == KTRETURN_OK)
			fuzz_WriteSeed(fuzz_SeedName(file.first) + ".xmb", std::string(reinterpret_cast<const char*>(buffer.Data().get()), buffer.Size()));
		xmlFreeDoc(doc);
	}
	CZezodoziz::Terminate();
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz_Init();
	fuzz_WriteSeedsIfAsked(&WriteSeeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// Readers assume nothing about alignment, but do read the image in place.
	std::unique_ptr<char[]> image(new char[size + 1]);
	memcpy(image.get(), data, size);
	if (!XMB_IsWellFormed(image.get(), size))
		return 0;
	XMBFile file;
	if (!file.Initialise(image.get()))
		return 0;
	WalkElement(file.GetRoot(), 1);
	// A template layered onto itself (a parent and its child), and onto that.
	CParamNode node;
	CParamNode::LoadXML(node, file);
	CParamNode::LoadXML(node, file);
	(void)node.ToXML();
	return 0;
}
