#ifndef INCLUDED_ZEZODOZIZ
#define INCLUDED_ZEZODOZIZ

/*
CZezodoziz: how every part of the engine loads an XML file.

Load returns a ready XMB reader (XMBFile.h) for a VFS path and runs libxml2
only when no usable converted copy exists. Converted copies live in two places
(see CacheLoader.h): loose files under the VFS folder "cache/", named after the
source with a hash of its modification time, size and the format version, and
archived copies that a mod archive carries beside the source
("<source>.cached.xmb", written by the archive builder). LoadString parses XML
text in memory without any cache.

Startup and Terminate bracket all XML work of the process; all XML loading
runs on the main thread. While started, every libxml2 diagnostic is logged as
an error "CZezodoziz: Parse <warning|error>: <document>:<line>: <message>".
A document with an element of more than 256 attributes is refused as not
well-formed before libxml2 reads it (its check for repeated attributes costs
the square of their count), logged as such a parse error with the line of the
element.
*/

#include <cstdint>
#include <memory>

#include "kt/Errors.h"
#include "kt/XML/XMBFile.h"
#include "lib/file/vfs/vfs.h"
#include "lib/path.h"

class MD5;
class WriteBuffer;
typedef struct _xmlDoc xmlDoc;
typedef xmlDoc* xmlDocPtr;

// True between CZezodoziz::Startup and CZezodoziz::Terminate.
extern bool g_ZezodozizStarted;

class CZezodoziz : public XMBFile
{
public:
	// Initialises libxml2 and routes its diagnostics to the log. Once per
	// process, before any XML is read (a second call is a failed assertion).
	static void Startup();
	// Cleans libxml2 up and removes the diagnostics handler.
	static void Terminate();

	// Reads the XMB of an XML file, converting (and caching) it when needed.
	// KTRETURN_OK, KTRETURN_Zezodoziz_XMLOpenFailed (missing or unreadable
	// source) or KTRETURN_Zezodoziz_XMLParseError (not well-formed; nothing is
	// cached). On success this object reads the document.
	KTRETURN Load(const PIVFS& vfs, const Path& filename);

	// Parses NUL-terminated UTF-8 text and converts it in memory; nothing is
	// read from or written to the cache. KTRETURN_OK or
	// KTRETURN_Zezodoziz_XMLParseError.
	KTRETURN LoadString(const char* xml);

	// Converts a file and writes its XMB to "cache/" followed by its archive
	// cache path, which is returned (without "cache/"). For the archive builder.
	bool GenerateCachedXMB(const PIVFS& vfs, const Path& sourcePath, Path& archiveCachePath);

	// Appends a complete XMB image of a parsed document to out. A document
	// parsed from sourceSize bytes whose text, values and entity expansions
	// would make the image larger than MaxXMBSize(sourceSize) is refused
	// with KTRETURN_Zezodoziz_XMLParseError (out then holds an unfinished
	// image); the default sets no bound.
	static KTRETURN CreateXMB(const xmlDocPtr doc, WriteBuffer& out, size_t sourceSize = SIZE_MAX);

	// The largest XMB image of a document of sourceSize bytes: 16 MiB plus
	// 16 bytes per source byte, far above what plain markup converts to.
	static size_t MaxXMBSize(size_t sourceSize);

	// The key of XMB conversions: no key data beyond the format version 1.
	static void PrepareCacheKey(MD5& hash, u32& version);

private:
	// Parses the XML file, writes its XMB to xmbPath (unchecked: an unwritable
	// cache only costs a conversion next time) and reads the result.
	KTRETURN ConvertFile(const PIVFS& vfs, const Path& filename, const Path& xmbPath);
	// Loads an XMB file; false when it is missing, empty, unfinished or damaged.
	bool ReadXMBFile(const PIVFS& vfs, const Path& filename);
	// Keeps the image and points the reader at it.
	void Adopt(const std::shared_ptr<u8>& data);

	std::shared_ptr<u8> m_XMBBuffer;
};

#endif
