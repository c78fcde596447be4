// How script errors and warnings reach the log.

#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Stack.h>

#include <string>

#include "kt/CLogger.h"
#include "scriptinterface/ScriptEngine.h"
#include "scriptinterface/ScriptThreadContext.h"
#include "scriptinterface/ScriptUnicode.h"

namespace
{
	// A null string or a failed encoding gives empty text, so callers can append the result
	// without a check.
	std::string Utf8OfString(JSContext* cx, JS::HandleString str)
	{
		if (!str)
			return std::string();
		JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
		if (!chars)
		{
			// The failed encoding may leave its own exception pending, which must not leak into
			// the engine calls that follow.
			JS_ClearPendingException(cx);
			return std::string();
		}
		return std::string(chars.get());
	}

	// Every line indented by two spaces, trailing white space removed.
	std::string IndentStack(const std::string& stack)
	{
		// Cutting here keeps a final newline from adding a line of bare indentation: "a\nb\n"
		// becomes "  a\n  b".
		size_t end = stack.find_last_not_of(" \t\r\n");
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

	// The stack of the exception: the "stack" text of an exception object,
	// else the stack the engine captured when it was thrown.
	std::string ExceptionStackText(JSContext* cx, const JS::ExceptionStack& exnStack)
	{
		JS::RootedValue exn(cx, exnStack.exception());
		if (exn.isObject())
		{
			JS::RootedObject exnObj(cx, &exn.toObject());
			JS::RootedValue stack(cx);
			// Reading the property can run a script getter, which may throw. That exception is
			// dropped below, and the captured stack is used instead, as it is when "stack" is not
			// a string.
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

	// Ends with a line break so that the message starts on its own line; empty when the report is
	// null or names no file.
	std::string Location(const JSErrorReport* report)
	{
		if (!report || !report->filename)
			return std::string();
		return std::string(report->filename) + " line " + std::to_string(report->lineno) + "\n";
	}
}

void ScriptReportPendingException(JSContext* cx)
{
	if (!JS_IsExceptionPending(cx))
		return;

	// Stealing takes the exception off the context together with its stack, so the calls below
	// start with none pending.
	JS::ExceptionStack exnStack(cx);
	if (!JS::StealPendingExceptionStack(cx, &exnStack))
	{
		JS_ClearPendingException(cx);
		LOGERROR(L"JavaScript error: (the exception could not be read)");
		return;
	}

	std::string text = "JavaScript error: ";
	{
		// The report and its strings belong to the builder, so they are copied into text before
		// this block ends.
		JS::ErrorReportBuilder builder(cx);
		// WithSideEffects allows the thrown object's own toString to run, so describing it can
		// itself fail.
		if (builder.init(cx, exnStack, JS::ErrorReportBuilder::WithSideEffects))
		{
			const JSErrorReport* report = builder.report();
			text += Location(report);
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

	const std::string stack = IndentStack(ExceptionStackText(cx, exnStack));
	if (!stack.empty())
		text += "\n" + stack;

	// Whatever ran while describing the exception must not leave one behind.
	JS_ClearPendingException(cx);
	// The text goes in as an argument, so a percent sign in a script's message is not read as a
	// format.
	LOGERROR(L"%ls", WideFromUtf8(text).c_str());
}

void ScriptReportWarning(JSContext*, JSErrorReport* report)
{
	std::string text = "JavaScript warning: " + Location(report);
	if (report && report->message())
		text += report->message().c_str();
	LOGWARNING(L"%ls", WideFromUtf8(text).c_str());
}
