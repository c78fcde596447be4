// How errors of the older script layer reach the log: in the same form as
// the script interface's own reports, so that every script error of the GUI
// reads alike.

#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Stack.h>

#include <string>

#include "kt/CLogger.h"
#include "kt/CStr.h"
#include "scripting/ScriptingHost.h"
#include "scripting/ScriptingInternal.h"
#include "scriptinterface/ScriptEngine.h"

namespace
{
	std::string Utf8OfString(JSContext* cx, JS::HandleString str)
	{
		if (!str)
			return std::string();
		JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
		if (!chars)
		{
			JS_ClearPendingException(cx);
			return std::string();
		}
		return std::string(chars.get());
	}

	std::string IndentStack(const std::string& stack)
	{
		const size_t end = stack.find_last_not_of(" \t\r\n");
		if (end == std::string::npos)
			return std::string();
		std::string out = "  ";
		for (size_t i = 0; i <= end; ++i)
		{
			out += stack[i];
			if (stack[i] == '\n')
				out += "  ";
		}
		return out;
	}

	std::string StackText(JSContext* cx, const JS::ExceptionStack& exnStack)
	{
		JS::RootedValue exn(cx, exnStack.exception());
		if (exn.isObject())
		{
			JS::RootedObject exnObj(cx, &exn.toObject());
			JS::RootedValue stack(cx);
			if (JS_GetProperty(cx, exnObj, "stack", &stack) && stack.isString())
			{
				JS::RootedString str(cx, stack.toString());
				return Utf8OfString(cx, str);
			}
			JS_ClearPendingException(cx);
		}
		if (exnStack.stack())
		{
			JS::RootedObject stackObj(cx, exnStack.stack());
			JS::RootedString str(cx);
			if (JS::BuildStackString(cx, nullptr, stackObj, &str))
				return Utf8OfString(cx, str);
			JS_ClearPendingException(cx);
		}
		return std::string();
	}
}

void ScriptingReportPending(JSContext* cx)
{
	if (!JS_IsExceptionPending(cx))
		return;

	JS::ExceptionStack exnStack(cx);
	if (!JS::StealPendingExceptionStack(cx, &exnStack))
	{
		JS_ClearPendingException(cx);
		LOGERROR(L"JavaScript error: (the exception could not be read)");
		return;
	}

	std::string text = "JavaScript error: ";
	{
		JS::ErrorReportBuilder builder(cx);
		if (builder.init(cx, exnStack, JS::ErrorReportBuilder::WithSideEffects))
		{
			const JSErrorReport* report = builder.report();
			if (report && report->filename)
				text += std::string(report->filename) + " line " + std::to_string(report->lineno) + "\n";
			if (builder.toStringResult())
				text += builder.toStringResult().c_str();
			else if (report && report->message())
				text += report->message().c_str();
		}
		else
		{
			JS_ClearPendingException(cx);
			text += "(the exception could not be described)";
		}
	}

	const std::string stack = IndentStack(StackText(cx, exnStack));
	if (!stack.empty())
		text += "\n" + stack;

	JS_ClearPendingException(cx);
	LOGERROR(L"%ls", CStr8(text).FromUTF8().c_str());
}

void ScriptingReportError(JSContext* cx, const char* msg)
{
	// An exception already on its way belongs to the script; it is reported
	// where it ends, not replaced here.
	if (JS_IsExceptionPending(cx))
	{
		LOGERROR(L"JavaScript error: %hs", msg);
		return;
	}
	JS_ReportErrorUTF8(cx, "%s", msg);
	ScriptingReportPending(cx);
}

bool jsu_report_param_error(JSContext* cx, JS::Value* rval)
{
	ScriptingReportError(cx, "Invalid parameter(s) or count");
	if (rval)
		rval->setNull();
	return true;
}

bool ScriptingReportNativeException(JSContext* cx)
{
	if (!JS_IsExceptionPending(cx))
		ScriptInterfaceDetail::ReportNativeException(cx);
	return false;
}
