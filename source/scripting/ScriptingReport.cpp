// How errors of the older script layer reach the log: in the same form as
// the script interface's own reports, so that every script error of the GUI
// reads alike.

#include "kt/CLogger.h"
#include "scripting/ScriptingHost.h"
#include "scripting/ScriptingInternal.h"
#include "scriptinterface/ScriptEngine.h"

void ScriptingReportPending(JSContext* cx)
{
	ScriptReportPendingException(cx);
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
