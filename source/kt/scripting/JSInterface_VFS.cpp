#include "kt/scripting/JSInterface_VFS.h"

#include <sstream>
#include <string>
#include <vector>

#include "kt/CStr.h"
#include "kt/Filesystem.h"
#include "lib/file/vfs/vfs_util.h"
#include "lib/path.h"
#include "scripting/JSConversions.h"
#include "scripting/ScriptingHost.h"
#include "scripting/ScriptingInternal.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	// The path argument; false fails the call (the conversion's error, or a
	// missing file system, is pending).
	bool PathArgument(JSContext* cx, const JS::CallArgs& args, Path& path)
	{
		CStrW str;
		if (!ToPrimitive<CStrW>(cx, args[0], str))
		{
			if (!JS_IsExceptionPending(cx))
				JS_ReportErrorASCII(cx, "The path must be convertible to a string");
			return false;
		}
		if (!g_VFS)
		{
			JS_ReportErrorASCII(cx, "There is no virtual file system");
			return false;
		}
		path = Path(str);
		return true;
	}

	bool IsMissing(Status ret)
	{
		return ret == ERR::VFS_FILE_NOT_FOUND || ret == ERR::VFS_DIR_NOT_FOUND;
	}

	bool ReportVfsError(JSContext* cx, const char* function, const Path& path, Status ret)
	{
		const std::string name = CStrW(path.string()).ToUTF8();
		JS_ReportErrorUTF8(cx, "%s: cannot read \"%s\" (error %lld)", function, name.c_str(), (long long)ret);
		return false;
	}

	// A lookup that failed with ret: a file that does not exist gives null as
	// the call's value, any other failure the error.
	bool FailedLookup(JSContext* cx, const JS::CallArgs& args, const char* function, const Path& path, Status ret)
	{
		if (IsMissing(ret))
		{
			args.rval().setNull();
			return true;
		}
		return ReportVfsError(cx, function, path, ret);
	}

	Status AppendPathname(const Path& pathname, const FileInfo&, uintptr_t cbData)
	{
		reinterpret_cast<std::vector<std::wstring>*>(cbData)->push_back(pathname.string());
		return INFO::OK;
	}

	// The file's text with every CRLF read as LF; false with ret set when it
	// cannot be loaded.
	bool LoadText(const Path& path, std::string& text, Status& ret)
	{
		// A folder name is no file; the VFS would take it for a caller's bug.
		if (path.IsDirectory())
		{
			ret = ERR::VFS_FILE_NOT_FOUND;
			return false;
		}
		std::shared_ptr<u8> buffer;
		size_t size = 0;
		ret = g_VFS->LoadFile(path, buffer, size);
		if (ret < 0)
			return false;
		const char* bytes = reinterpret_cast<const char*>(buffer.get());
		text.clear();
		text.reserve(size);
		for (size_t i = 0; i < size; ++i)
		{
			if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
				continue;
			text += bytes[i];
		}
		return true;
	}

	void WideString(JSContext* cx, const std::string& utf8, JS::MutableHandleValue out)
	{
		ScriptInterface::ToJSVal<CStrW>(cx, out, CStr8(utf8).FromUTF8());
	}

	// A guarded native whose first argument is a path: body(args, path) runs
	// once the path is read and there is a file system.
	template<typename F>
	bool WithPath(JSContext* cx, unsigned argc, JS::Value* vp, F&& body)
	{
		return ScriptingGuardNative(cx, [&]() {
			JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
			if (argc < 1)
				return jsu_report_param_error(cx, args.rval().address());
			Path path;
			if (!PathArgument(cx, args, path))
				return false;
			return body(args, path);
		});
	}

	// A native giving a file's information: value(info, rval) sets the call's
	// value, which is null for a file that does not exist.
	template<typename F>
	bool WithFileInfo(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, F&& value)
	{
		return WithPath(cx, argc, vp, [&](JS::CallArgs& args, const Path& path) {
			// Asked quietly first: the VFS reports every failed lookup.
			FileInfo info;
			const Status ret = VfsFileExists(path) ? g_VFS->GetFileInfo(path, &info) : ERR::VFS_FILE_NOT_FOUND;
			if (ret < 0)
				return FailedLookup(cx, args, function, path, ret);
			value(info, args.rval());
			return true;
		});
	}

	// A native giving a file's text: body(args, text) sets the call's value,
	// which is null for a file that does not exist.
	template<typename F>
	bool WithText(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, F&& body)
	{
		return WithPath(cx, argc, vp, [&](JS::CallArgs& args, const Path& path) {
			std::string text;
			Status ret;
			if (!LoadText(path, text, ret))
				return FailedLookup(cx, args, function, path, ret);
			return body(args, text);
		});
	}
}

bool JSI_VFS::BuildDirEntList(JSContext* cx, unsigned argc, JS::Value* vp)
{
	return WithPath(cx, argc, vp, [&](JS::CallArgs& args, const Path& path) {
		CStrW filter;
		if (argc >= 2 && !ToPrimitive<CStrW>(cx, args[1], filter))
			return false;
		bool recursive = false;
		if (argc >= 3 && !ToPrimitive<bool>(cx, args[2], recursive))
			return false;

		std::vector<std::wstring> pathnames;
		// The walk's own result does not matter: whatever it found is listed.
		(void)vfs::ForEachFile(g_VFS, path, AppendPathname, reinterpret_cast<uintptr_t>(&pathnames),
			filter.empty() ? nullptr : filter.c_str(), recursive ? vfs::VFS_FOREACH_RECURSIVE : 0);

		JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
		if (!array)
			return false;
		JS::RootedValue element(cx);
		for (size_t i = 0; i < pathnames.size(); ++i)
		{
			ScriptInterface::ToJSVal<std::wstring>(cx, &element, pathnames[i]);
			if (!JS_DefineElement(cx, array, (uint32_t)i, element, JSPROP_ENUMERATE))
				return false;
		}
		args.rval().setObject(*array);
		return true;
	});
}

bool JSI_VFS::GetFileMTime(JSContext* cx, unsigned argc, JS::Value* vp)
{
	return WithFileInfo(cx, argc, vp, "getFileMTime", [](const FileInfo& info, JS::MutableHandleValue rval) {
		rval.setDouble((double)info.MTime());
	});
}

bool JSI_VFS::GetFileSize(JSContext* cx, unsigned argc, JS::Value* vp)
{
	return WithFileInfo(cx, argc, vp, "getFileSize", [](const FileInfo& info, JS::MutableHandleValue rval) {
		rval.setNumber((uint32_t)info.Size());
	});
}

bool JSI_VFS::ReadFile(JSContext* cx, unsigned argc, JS::Value* vp)
{
	return WithText(cx, argc, vp, "readFile", [&](JS::CallArgs& args, const std::string& text) {
		WideString(cx, text, args.rval());
		return true;
	});
}

bool JSI_VFS::ReadFileLines(JSContext* cx, unsigned argc, JS::Value* vp)
{
	return WithText(cx, argc, vp, "readFileLines", [&](JS::CallArgs& args, const std::string& text) {
		JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
		if (!array)
			return false;
		// The standard line reader: a final line feed ends the last line
		// rather than starting an empty one.
		std::istringstream lines(text);
		std::string line;
		JS::RootedValue element(cx);
		for (uint32_t i = 0; std::getline(lines, line); ++i)
		{
			WideString(cx, line, &element);
			if (!JS_DefineElement(cx, array, i, element, JSPROP_ENUMERATE))
				return false;
		}
		args.rval().setObject(*array);
		return true;
	});
}

bool JSI_VFS::ArchiveBuilderCancel(JSContext*, unsigned argc, JS::Value* vp)
{
	JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
	args.rval().setUndefined();
	return true;
}
