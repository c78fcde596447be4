/*
 * The file functions of the older script layer: read access for GUI scripts
 * to the engine's virtual file system (g_VFS), registered as global functions
 * by the scripting host.
 *
 *   buildDirEntList(path [, filter [, recursive]]) -> array of the VFS paths
 *     of the files in path (filter: a wildcard on the names, without regard to
 *     case; recursive: also the files of every subfolder)
 *   getFileMTime(path) -> modification time in seconds since the epoch, or null
 *   getFileSize(path) -> size in bytes, or null
 *   readFile(path) -> the text (UTF-8 decoded, CRLF read as LF), or null
 *   readFileLines(path) -> array of the text's lines, or null
 *   archiveBuilderCancel() -> undefined; does nothing
 *
 * null means that the file does not exist. Called without an argument a
 * function reports "Invalid parameter(s) or count" and gives null. A path
 * that does not convert to a string fails the call with the conversion's
 * error; any other failure of the VFS is a script error naming the path.
 *
 * Main thread only.
 */

#ifndef INCLUDED_JSINTERFACE_VFS
#define INCLUDED_JSINTERFACE_VFS

#include "scriptinterface/ScriptTypes.h"

namespace JSI_VFS
{
	bool BuildDirEntList(JSContext* cx, unsigned argc, JS::Value* vp);
	bool GetFileMTime(JSContext* cx, unsigned argc, JS::Value* vp);
	bool GetFileSize(JSContext* cx, unsigned argc, JS::Value* vp);
	bool ReadFile(JSContext* cx, unsigned argc, JS::Value* vp);
	bool ReadFileLines(JSContext* cx, unsigned argc, JS::Value* vp);
	bool ArchiveBuilderCancel(JSContext* cx, unsigned argc, JS::Value* vp);
}

#endif // INCLUDED_JSINTERFACE_VFS
