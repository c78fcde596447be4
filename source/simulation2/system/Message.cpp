#include "simulation2/system/Message.h"

#include "scriptinterface/ScriptEngine.h"

CMessage::~CMessage()
{
}

JS::HandleValue CMessage::ToJSValCached(ScriptInterface& scriptInterface) const
{
	if (m_Cached.uninitialised())
	{
		ScriptInterface::Request rq(scriptInterface);
		JS::RootedValue value(rq.cx);
		ToJSVal(scriptInterface, &value);
		m_Cached = CScriptValRooted(rq.cx, value);
	}
	return m_Cached.get();
}
