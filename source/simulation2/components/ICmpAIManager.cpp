#include "simulation2/components/ICmpAIManager.h"

#include "kt/Filesystem.h"
#include "lib/debug.h"
#include "lib/file/vfs/vfs_util.h"
#include "simulation2/system/InterfaceScripted.h"

BEGIN_INTERFACE_WRAPPER(AIManager)
DEFINE_INTERFACE_METHOD("AddPlayer", ICmpAIManager, AddPlayer, 2)
END_INTERFACE_WRAPPER(AIManager)

namespace
{
	struct GetAIsData
	{
		ScriptInterface* scriptInterface;
		std::vector<CScriptValRooted> ais;
	};

	Status CollectAI(const Path& pathname, const FileInfo&, uintptr_t cbData)
	{
		GetAIsData* data = reinterpret_cast<GetAIsData*>(cbData);
		ScriptInterface& si = *data->scriptInterface;
		ScriptInterface::Request rq(si);

		CScriptValRooted json = si.ReadJSONFile(pathname);
		if (json.uninitialised())
			return INFO::OK;

		JS::RootedObject obj(rq.cx, JS_NewPlainObject(rq.cx));
		if (!obj)
		{
			JS_ClearPendingException(rq.cx);
			return INFO::OK;
		}
		JS::RootedValue ai(rq.cx, JS::ObjectValue(*obj));
		// The AI is named by its folder directly below the AI root, however
		// deep the description lies within it.
		const std::wstring root = L"simulation/ai/";
		std::wstring id = pathname.string().substr(root.size());
		id = id.substr(0, id.find(L'/'));
		si.SetProperty(ai, "id", id, true);
		si.SetProperty(ai, "data", json, true);
		data->ais.push_back(CScriptValRooted(rq.cx, ai));
		return INFO::OK;
	}
}

std::vector<CScriptValRooted> ICmpAIManager::GetAIs(ScriptInterface& scriptInterface)
{
	GetAIsData data;
	data.scriptInterface = &scriptInterface;
	// A missing folder just means that no AI is installed: no error to show.
	debug_SkipErrors(ERR::VFS_DIR_NOT_FOUND);
	(void)vfs::ForEachFile(g_VFS, L"simulation/ai/", CollectAI, (uintptr_t)&data, L"*.json", vfs::VFS_FOREACH_RECURSIVE);
	debug_StopSkippingErrors();
	return data.ais;
}
